#include <windows.h>

#include <algorithm>
#include <random>

#include "cli/platform/whole_file_write.h"
#include "cli/platform/platform_path.h"
#include "common/kernel_handle_win32.h"
#include "common/system_error_text_win32.h"

namespace castorel::cli {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + SystemErrorText(GetLastError()); }

}  // namespace

std::string ReservedNameProblem(const std::filesystem::path& path) {
  // The part before the first dot, without trailing spaces, decides: "nul.txt" and "aux .bin" too.
  std::wstring base = path.filename().wstring();
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(),
                 [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; });
  bool reserved =
      base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" || base == L"CONOUT$";
  if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
    const wchar_t digit = base[3];
    reserved = (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
  }
  if (!reserved) return {};
  return "'" + Utf8Path(path) + "' names a Windows device (as NUL, CON, AUX, COM1 and LPT1 do), not a file";
}

std::string WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::filesystem::path temporary;
  std::random_device random;
  KernelHandle file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temporary = folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(random()) + L".tmp");
    file = KernelHandle(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) {
      return SystemError("cannot create a file in " + Utf8Path(folder));
    }
  }
  if (!file) return "cannot create a temporary file in " + Utf8Path(folder);
  std::string why;
  for (std::size_t done = 0; why.empty() && done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      why = SystemError("cannot write " + Utf8Path(temporary));
    }
    done += written;
  }
  if (why.empty() && !FlushFileBuffers(file.Get())) why = SystemError("cannot write " + Utf8Path(temporary));
  if (!file.Close() && why.empty()) why = SystemError("cannot write " + Utf8Path(temporary));
  if (why.empty()) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(temporary.c_str(), path.c_str(), flags))
      why = SystemError("cannot name the file " + Utf8Path(path));
  }
  if (!why.empty()) DeleteFileW(temporary.c_str());
  return why;
}

}  // namespace castorel::cli
