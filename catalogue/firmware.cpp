#include "catalogue/firmware.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace castorel {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Leading blanks, an optional sign, then the leading digits; no digits gives 0. Values beyond
// 32 bits stop at the nearest limit.
std::int32_t LeadingNumber(std::wstring_view token) {
  std::size_t i = 0;
  while (i < token.size() && IsBlank(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == L'+' || token[i] == L'-')) {
    negative = token[i] == L'-';
    ++i;
  }
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < token.size() && IsDigit(token[i]); ++i) {
    value = value * 10 + (token[i] - L'0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > kLimit - 1 ? kLimit - 1 : value);
}

// The next run of characters that are not in separators, starting at *pos; empty at the end.
// *pos is left just after the token.
std::wstring_view NextToken(std::wstring_view text, std::size_t* pos, std::wstring_view separators) {
  const std::size_t start = text.find_first_not_of(separators, *pos);
  if (start == std::wstring_view::npos) {
    *pos = text.size();
    return {};
  }
  std::size_t end = text.find_first_of(separators, start);
  if (end == std::wstring_view::npos) end = text.size();
  *pos = end;
  return text.substr(start, end - start);
}

// The text after the name's prefix, up to the next dot, with "_" shown as ".".
std::wstring RawVersionText(std::wstring_view fname) {
  std::size_t pos = 0;
  if (NextToken(fname, &pos, L"_.").empty()) return {};
  if (pos < fname.size()) ++pos;  // the separator that ended the prefix
  const std::wstring_view raw = NextToken(fname, &pos, L".");
  std::wstring text(raw);
  for (wchar_t& c : text) {
    if (c == L'_') c = L'.';
  }
  return text;
}

}  // namespace

VersionNumbers ParseVersion(std::wstring_view fname) {
  VersionNumbers version;
  std::int32_t* const fields[] = {&version.major, &version.minor, &version.build};
  std::size_t pos = 0;
  if (NextToken(fname, &pos, L"_").empty()) return version;
  for (std::int32_t* field : fields) {
    const std::wstring_view token = NextToken(fname, &pos, L"_");
    if (token.empty()) break;
    *field = LeadingNumber(token);
  }
  return version;
}

Firmware MakeFirmware(const SplitPath& file) {
  const VersionNumbers version = ParseVersion(file.fname);
  return Firmware{file, version.major, version.minor, version.build};
}

std::int32_t VersionKey(const Firmware& record) {
  // Unsigned so that the unmasked shifts and overlaps are defined; the bits are the same.
  const std::uint32_t key =
      ((static_cast<std::uint32_t>(record.major) << 8 | static_cast<std::uint32_t>(record.minor)) << 8) |
      static_cast<std::uint32_t>(record.build);
  return static_cast<std::int32_t>(key);
}

std::int32_t CompareFirmware(const Firmware& a, const Firmware& b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(VersionKey(b)) -
                                   static_cast<std::uint32_t>(VersionKey(a)));
}

void SortNewestFirst(std::vector<Firmware>& list) {
  // A wrapping difference is no consistent ordering once keys lie 2^31 apart, and std::sort may
  // then run past the ends. This merge sort only ever reads inside its runs, whatever the
  // comparison says.
  std::vector<Firmware> buffer(list.size());
  for (std::size_t width = 1; width < list.size(); width *= 2) {
    for (std::size_t left = 0; left < list.size(); left += 2 * width) {
      const std::size_t middle = std::min(left + width, list.size());
      const std::size_t right = std::min(left + 2 * width, list.size());
      std::size_t i = left, j = middle, out = left;
      while (i < middle && j < right) {
        if (CompareFirmware(list[j], list[i]) < 0) {
          buffer[out++] = std::move(list[j++]);
        } else {
          buffer[out++] = std::move(list[i++]);
        }
      }
      while (i < middle) buffer[out++] = std::move(list[i++]);
      while (j < right) buffer[out++] = std::move(list[j++]);
    }
    list.swap(buffer);
  }
}

std::wstring ImageVersionText(const Firmware& record) { return RawVersionText(record.file.fname); }

std::wstring UpdateVersionText(const Firmware& record) {
  const std::wstring text = RawVersionText(record.file.fname);
  const std::size_t lastDot = text.rfind(L'.');
  if (lastDot == std::wstring::npos) return {};
  return text.substr(0, lastDot);
}

}  // namespace castorel
