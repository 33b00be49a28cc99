#pragma once
// One catalogue record and the rules that read a version out of its file name.
//
// Two readings of a name exist side by side and differ on purpose: the numbers that order the
// records split at "_" only, the texts shown to the user end the prefix at "_" or "." and keep
// everything up to the next dot. "VI640_3.1.bin" therefore sorts as 3.0.0 and shows "3".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/split_path.h"

namespace castorel {

struct Firmware {
  SplitPath file;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t build = 0;

  bool operator==(const Firmware&) const = default;
};

struct VersionNumbers {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t build = 0;

  bool operator==(const VersionNumbers&) const = default;
};

// The three numbers after the name's prefix, tokens split at runs of "_"; 0 where missing.
VersionNumbers ParseVersion(std::wstring_view fname);

// A record for a found path, with its version read from the base name.
Firmware MakeFirmware(const SplitPath& file);

// major << 16 | minor << 8 | build in 32-bit arithmetic, unmasked: a minor or build above 255
// spills into the number before it.
std::int32_t VersionKey(const Firmware& record);

// key(b) - key(a), wrapping in 32 bits: negative when a belongs before b.
std::int32_t CompareFirmware(const Firmware& a, const Firmware& b);

// Orders a list by CompareFirmware, highest key first.
void SortNewestFirst(std::vector<Firmware>& list);

// Version texts shown for an image ("VI640_3_1_2" -> "3.1.2") and for an update file
// ("BT_1_2_3" -> "1.2"). A name without a prefix token gives an empty text.
std::wstring ImageVersionText(const Firmware& record);
std::wstring UpdateVersionText(const Firmware& record);

}  // namespace castorel
