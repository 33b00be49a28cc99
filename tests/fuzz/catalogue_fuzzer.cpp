// The catalogue's readings of file names: text conversion, the path split, the version rules,
// the sort and the wildcard match, each against what must hold for any name.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue/firmware.h"
#include "catalogue/split_path.h"
#include "common/text_encoding.h"
#include "catalogue/wildcard_match.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using castorel::Firmware;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Only a to z change, so the checks do not depend on the case rules of a locale.
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The lower bound matters where wchar_t is signed.
bool IsAscii(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

void CheckTextConversion(const std::string& bytes) {
  // Any byte string, valid UTF-8 or not, survives the trip through wide text.
  FUZZ_CHECK(castorel::Utf8FromWide(castorel::WideFromUtf8(bytes)) == bytes);
}

void CheckSplit(const std::wstring& path) {
  const std::optional<castorel::SplitPath> parts = castorel::SplitFullPath(path);
  // Refusing a path is a valid answer; the rules below bind only a split that was made.
  if (!parts) return;
  // Nothing may be lost or normalised: C:\fw\a.b.bin splits into "C:", "\fw\", "a.b" and ".bin",
  // and joining them gives the same text.
  FUZZ_CHECK(parts->FullPath() == path);
  FUZZ_CHECK(parts->drive.empty() || (parts->drive.size() == 2 && parts->drive[1] == L':'));
  FUZZ_CHECK(parts->dir.empty() || IsSeparator(parts->dir.back()));
  FUZZ_CHECK(std::none_of(parts->fname.begin(), parts->fname.end(), IsSeparator));
  FUZZ_CHECK(parts->ext.empty() || parts->ext.front() == L'.');
  // The search starts behind the leading dot, so any further dot belongs in fname. For an empty
  // ext it finds nothing and passes.
  FUZZ_CHECK(parts->ext.find(L'.', 1) == std::wstring::npos);
  FUZZ_CHECK(std::none_of(parts->ext.begin(), parts->ext.end(), IsSeparator));
  FUZZ_CHECK(parts->dir.size() <= castorel::SplitPath::kDirCapacity);
  FUZZ_CHECK(parts->fname.size() <= castorel::SplitPath::kFnameCapacity);
  FUZZ_CHECK(parts->ext.size() <= castorel::SplitPath::kExtCapacity);
}

void CheckVersionTexts(const std::wstring& fname) {
  Firmware record;
  record.file.fname = fname;
  const std::wstring image = castorel::ImageVersionText(record);
  const std::wstring update = castorel::UpdateVersionText(record);
  // The text is a piece of the name with "_" shown as "."; the update text drops its last part.
  FUZZ_CHECK(image.size() <= fname.size());
  FUZZ_CHECK(image.find(L'_') == std::wstring::npos);
  // The update text must be a prefix of the image text, as "1.2" is of "1.2.3". For an empty image
  // text this also forces the update text to be empty.
  FUZZ_CHECK(image.compare(0, update.size(), update) == 0);
  FUZZ_CHECK(update.size() < image.size() || image.empty());
}

void CheckSort(std::vector<Firmware> list) {
  std::vector<Firmware> sorted = list;
  castorel::SortNewestFirst(sorted);
  // Compares all four fields, so both copies end up in one order however the sort under test
  // placed records with equal keys. Equal lists then mean the same records, duplicates included.
  const auto byFields = [](const Firmware& a, const Firmware& b) {
    return std::tie(a.major, a.minor, a.build, a.file.fname) < std::tie(b.major, b.minor, b.build, b.file.fname);
  };
  std::vector<Firmware> before = list;
  std::vector<Firmware> after = sorted;
  std::sort(before.begin(), before.end(), byFields);
  std::sort(after.begin(), after.end(), byFields);
  FUZZ_CHECK(before == after);  // nothing lost, nothing made up

  // Keys less than 2^31 apart compare consistently, and then the order is by key, highest first.
  std::int64_t low = std::numeric_limits<std::int64_t>::max();
  // The bounds start inverted so that the first record sets both.
  std::int64_t high = std::numeric_limits<std::int64_t>::min();
  for (const Firmware& record : list) {
    low = std::min<std::int64_t>(low, castorel::VersionKey(record));
    high = std::max<std::int64_t>(high, castorel::VersionKey(record));
  }
  // The empty test has to come first: with no records the bounds are still inverted and high - low
  // would overflow. Lists whose keys lie further apart are checked only for their contents.
  if (list.empty() || high - low > std::numeric_limits<std::int32_t>::max()) return;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    FUZZ_CHECK(castorel::VersionKey(sorted[i - 1]) >= castorel::VersionKey(sorted[i]));
}

void CheckCompare(const Firmware& a, const Firmware& b) {
  FUZZ_CHECK(castorel::CompareFirmware(a, a) == 0);
  const std::int32_t ab = castorel::CompareFirmware(a, b);
  // The lowest 32-bit value has no positive counterpart, so negating it would overflow; that one
  // result is skipped.
  if (ab != std::numeric_limits<std::int32_t>::min()) FUZZ_CHECK(castorel::CompareFirmware(b, a) == -ab);
}

void CheckWildcard(const std::wstring& name, const std::wstring& pattern) {
  const bool matches = castorel::MatchesWildcard(name, pattern);
  FUZZ_CHECK(castorel::MatchesWildcard(name, L"*"));
  // This pattern has to match names without a dot too. The widening check at the end leaves it
  // out, since with another "*" added it is no longer the same pattern.
  FUZZ_CHECK(castorel::MatchesWildcard(name, L"*.*"));
  const bool plain = name.find_first_of(L"*?") == std::wstring::npos;
  if (plain) FUZZ_CHECK(castorel::MatchesWildcard(name, name));
  // Without wildcards a match means equality regardless of case, "FW.BIN" and "fw.bin" for
  // instance. Other than ASCII is left out because AsciiUpper folds nothing there.
  if (pattern.find_first_of(L"*?") == std::wstring::npos && IsAscii(name) && IsAscii(pattern)) {
    const bool same = name.size() == pattern.size() &&
                      std::equal(name.begin(), name.end(), pattern.begin(),
                                 [](wchar_t x, wchar_t y) { return AsciiUpper(x) == AsciiUpper(y); });
    FUZZ_CHECK(matches == same);
  }
  // Changing the case of the pattern must not change the answer, with wildcards or without.
  std::wstring upper = pattern;
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  FUZZ_CHECK(castorel::MatchesWildcard(name, upper) == matches);
  // A "*" added at the end can only widen the match.
  if (matches && pattern != L"*" && pattern != L"*.*") FUZZ_CHECK(castorel::MatchesWildcard(name, pattern + L"*"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Bytes are taken in a fixed order: two strings of at most 512 characters, then the records.
  // Changing that order gives saved inputs another meaning.
  const std::string first = input.ConsumeRandomLengthString(512);
  const std::string second = input.ConsumeRandomLengthString(512);
  const std::wstring name = castorel::WideFromUtf8(first);
  const std::wstring other = castorel::WideFromUtf8(second);

  CheckTextConversion(first);
  CheckSplit(name);
  CheckVersionTexts(name);
  CheckWildcard(name, other);

  std::vector<Firmware> list;
  // Each round uses up input, so the loop ends; 64 records bound the cost of one run.
  while (input.remaining_bytes() > 0 && list.size() < 64) {
    Firmware record;
    record.file.fname = castorel::WideFromUtf8(input.ConsumeRandomLengthString(40));
    const castorel::VersionNumbers version = castorel::ParseVersion(record.file.fname);
    record.major = version.major;
    record.minor = version.minor;
    record.build = version.build;
    // The record assembled by hand from ParseVersion must equal the one MakeFirmware builds from
    // the same file.
    FUZZ_CHECK(castorel::MakeFirmware(record.file) == record);
    list.push_back(record);
  }
  // Has to precede the sort check, which takes the list over by move.
  if (list.size() >= 2) CheckCompare(list[0], list[1]);
  CheckSort(std::move(list));
  return 0;
}
