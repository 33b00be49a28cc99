#include "common/text_encoding_win32.h"

#include <windows.h>

namespace castorel {

std::optional<std::wstring> WideFromThreadAnsi(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, wide.data(), length) != length) return std::nullopt;
  return wide;
}

std::optional<std::string> ThreadAnsiFromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr) != bytes) {
    return std::nullopt;
  }
  return narrow;
}

}  // namespace castorel
