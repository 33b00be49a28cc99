#include "samba/programming_thread.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/text_encoding_win32.h"
#include "samba/programming_errors.h"
#include "app/window_messages.h"
#include "samba/progress_page_messages.h"
#include "samba/programming_procedure.h"
#include "samba/win32_programming_platform.h"

namespace castorel {
namespace {

// Device names cross the boot library as narrow text in the thread's ANSI code page.
std::string ToThreadAnsi(const wchar_t* text) {
  std::optional<std::string> narrow = ThreadAnsiFromWide(text);
  if (!narrow)
    throw ProgrammingFailure(ProgrammingResult::kDeviceNameUnconvertible,
                             "device name does not convert to the ANSI code page");
  return std::move(*narrow);
}

// Questions go to the page by a blocking send, answered on the user-interface thread;
// notices are posted so the run never waits for the page.
class PageHost final : public ProgrammingHost {
 public:
  explicit PageHost(HWND page) : m_page(page) {}

  std::optional<std::string> AskDeviceName() override {
    const auto* name = reinterpret_cast<const wchar_t*>(SendMessageW(m_page, GET_DEVICE_NAME, 0, 0));
    if (name == nullptr) return std::nullopt;
    return ToThreadAnsi(name);
  }
  const FirmwareView* AskFirmware() override {
    return reinterpret_cast<const FirmwareView*>(SendMessageW(m_page, GET_FIRMWARE, 0, 0));
  }
  void ProgramStep(std::uint32_t bytesWritten, std::uint32_t imageCount) override {
    PostMessageW(m_page, PROGRAM_STEP, bytesWritten, static_cast<LPARAM>(imageCount));
  }
  // The register as read, revision included: the page's chip field is for the user, who may
  // need to tell one silicon revision from another.
  void ChipIdentified(std::uint32_t raw, std::uint32_t /*masked*/) override {
    PostMessageW(m_page, SET_CHIP_ID, raw, 0);
  }
  void ProgrammingDone(std::int32_t result, HResult lastHr) override {
    m_done = true;
    PostMessageW(m_page, PROGRAMMING_DONE, static_cast<std::uint32_t>(result),
                 static_cast<LPARAM>(static_cast<std::uint32_t>(lastHr)));
  }

  bool Done() const { return m_done; }

 private:
  HWND m_page;
  bool m_done = false;
};

}  // namespace
}  // namespace castorel

DWORD WINAPI ProgrammingThreadProc(LPVOID pageWindow) {
  castorel::PageHost host(static_cast<HWND>(pageWindow));
  try {
    castorel::Win32ProgrammingPlatform platform;
    return static_cast<DWORD>(castorel::RunProgramming(platform, host));
  } catch (...) {
    // Nothing may leave a thread procedure, and the page waits for exactly one completion.
    const std::int32_t result = castorel::ProgrammingResult::kInternalFailure;
    if (!host.Done()) host.ProgrammingDone(result, castorel::kEFail);
    return static_cast<DWORD>(result);
  }
}
