#include <windows.h>

#include <algorithm>
#include <random>

#include "cli/platform/whole_file_write.h"
#include "cli/platform/platform_path.h"

namespace castorel::cli {
namespace {

std::string SystemError(const std::string& what) {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return what + ": " + Utf8Path(std::filesystem::path(message));
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return m_handle; }
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!Valid()) return true;
    const bool closed = CloseHandle(m_handle) != 0;
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE m_handle;
};

}  // namespace

std::string WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::filesystem::path temporary;
  std::random_device random;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(random()) + L".tmp");
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return SystemError("cannot create a file in " + Utf8Path(folder));
    }
  }
  FileHandle file(handle);
  if (!file.Valid()) return "cannot create a temporary file in " + Utf8Path(folder);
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
