#include <windows.h>

#include "cli/platform/platform_path.h"
#include "cli/platform/session_file.h"
#include "common/kernel_handle_win32.h"
#include "common/system_error_text_win32.h"

namespace castorel::cli {
namespace {

class Win32SessionFile final : public SessionFile {
 public:
  explicit Win32SessionFile(KernelHandle file) : m_file(std::move(file)) {}

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(m_file.Get(), bytes.data(), piece, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  KernelHandle m_file;
};

}  // namespace

std::unique_ptr<SessionFile> CreateSessionFile(const std::filesystem::path& path, std::string* problem) {
  KernelHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *problem = "cannot create " + Utf8Path(path) + ": " + SystemErrorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32SessionFile>(std::move(file));
}

const char* SystemName() { return "windows"; }

}  // namespace castorel::cli
