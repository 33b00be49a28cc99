// Serial port over a Win32 COM port (usbser.sys, or a Wine COM port on a pty). Reads loop on
// ReadFile with finite total timeouts; no WaitCommEvent and no modem-line call is relied on,
// since both fail on Wine's pty ports.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/kernel_handle_win32.h"
#include "common/text_encoding_win32.h"
#include "monitor/serial_port.h"

namespace castorel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kInitialWriteLimit = 2000;

DWORD ClampMilliseconds(std::chrono::milliseconds ms) {
  if (ms.count() <= 0) return 0;
  return ms.count() > 600'000 ? 600'000 : static_cast<DWORD>(ms.count());
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(KernelHandle handle, KernelHandle portLock)
      : m_portLock(std::move(portLock)), m_handle(std::move(handle)) {}

  // One deadline for the whole call: a device that takes a few bytes at a time must not
  // stretch it by restarting the limit with every partial write.
  PortStatus Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return PortStatus::kTimeout;
      if (!SetTimeouts(m_currentReadLimit, ClampMilliseconds(left))) return PortStatus::kLost;
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(m_handle.Get(), bytes.data() + done, chunk, &written, nullptr)) {
        return PortStatus::kLost;
      }
      // A write cut short by the write timeout: the device takes no data.
      if (written == 0) return PortStatus::kTimeout;
      done += written;
    }
    return PortStatus::kOk;
  }

  PortRead Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
    PortRead result;
    // The quiet check before each query: asking the queue avoids switching the time limits.
    if (timeout.count() <= 0) {
      DWORD errors = 0;
      COMSTAT status{};
      if (::ClearCommError(m_handle.Get(), &errors, &status) && status.cbInQue == 0) {
        result.status = buffer.empty() ? PortStatus::kOk : PortStatus::kTimeout;
        return result;
      }
    }
    const auto deadline = Clock::now() + timeout;
    bool first = true;
    while (result.count < buffer.size()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      // A zero limit only takes what is queued; after the first pass it means time is up.
      if (left.count() <= 0 && !first) {
        result.status = PortStatus::kTimeout;
        return result;
      }
      const DWORD limit = ClampMilliseconds(left);
      if (!SetTimeouts(limit == 0 ? kReadNow : limit, m_currentWriteLimit)) {
        result.status = PortStatus::kLost;
        return result;
      }
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - result.count, 1u << 20));
      if (!::ReadFile(m_handle.Get(), buffer.data() + result.count, want, &got, nullptr)) {
        result.status = PortStatus::kLost;
        return result;
      }
      result.count += got;
      if (limit == 0) {
        if (result.count < buffer.size()) result.status = PortStatus::kTimeout;
        return result;
      }
      first = false;
    }
    return result;
  }

 private:
  static constexpr DWORD kReadNow = MAXDWORD;

  // Total timeouts only: ReadFile returns when the request is full or the limit has run out.
  // The values are kept, so the common case sets them once.
  bool SetTimeouts(DWORD readLimit, DWORD writeLimit) {
    if (readLimit == m_currentReadLimit && writeLimit == m_currentWriteLimit) return true;
    COMMTIMEOUTS t{};
    if (readLimit == kReadNow) {
      t.ReadIntervalTimeout = MAXDWORD;  // with both others zero: return at once
    } else {
      t.ReadTotalTimeoutConstant = readLimit;
    }
    t.WriteTotalTimeoutConstant = writeLimit == 0 ? 1 : writeLimit;
    if (!::SetCommTimeouts(m_handle.Get(), &t)) return false;
    m_currentReadLimit = readLimit;
    m_currentWriteLimit = writeLimit;
    return true;
  }

  KernelHandle m_portLock;  // declared first, so closed after the port
  KernelHandle m_handle;
  // As OpenSerialPort leaves them.
  DWORD m_currentReadLimit = kReadNow;
  DWORD m_currentWriteLimit = kInitialWriteLimit;
};

// "COM9" -> "\\.\COM9" (needed from COM10 on, harmless below); device paths stay as given.
std::wstring DevicePath(const std::string& name) {
  std::wstring wide = WideFromThreadAnsi(name).value_or(std::wstring());
  if (wide.rfind(L"\\\\", 0) == 0) return wide;
  return L"\\\\.\\" + wide;
}

// The name of a port's lock, one for every spelling of the port: "COM9" and "\\.\com9" ->
// "Global\Castorel.Port.COM9". Global, so that programs of other sessions see it too.
std::wstring PortLockName(const std::string& path) {
  std::wstring port = WideFromThreadAnsi(path).value_or(std::wstring());
  if (port.rfind(L"\\\\.\\", 0) == 0 || port.rfind(L"\\\\?\\", 0) == 0) port.erase(0, 4);
  for (wchar_t& c : port) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c == L'\\') c = L'/';  // no backslash in an object's name
  }
  return L"Global\\Castorel.Port." + port;
}

std::nullptr_t Fail(PortOpenFailure* failure, const std::string& reason, bool busy = false) {
  if (failure) *failure = {busy, reason};
  return nullptr;
}

std::string ErrorText(const char* what, DWORD error) {
  return std::string(what) + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, PortOpenFailure* failure) {
  if (path.empty()) return Fail(failure, "no port name");
  // One port, one program, also where the system lets a second opener in (Wine does, for COM
  // ports): every Castorel program takes the port's lock first, before anything touches the
  // port. The lock is a named mutex that exists while a handle to it is open; it is never
  // waited on, since ownership would belong to the opening thread, not to the open port.
  ::SetLastError(ERROR_SUCCESS);
  KernelHandle portLock(::CreateMutexW(nullptr, FALSE, PortLockName(path).c_str()));
  const DWORD lockError = ::GetLastError();
  // ERROR_ACCESS_DENIED: a program of another user or elevation made it.
  if (lockError == ERROR_ALREADY_EXISTS || (!portLock && lockError == ERROR_ACCESS_DENIED)) {
    return Fail(failure, path + ": in use by another program", true);
  }
  if (!portLock) return Fail(failure, path + ": " + ErrorText("cannot take the port's lock", lockError));
  // Share mode 0: the port is ours alone until closed; a second opener is refused.
  KernelHandle handle(
      ::CreateFileW(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!handle) {
    const DWORD error = ::GetLastError();
    // A COM port that another program holds answers with one of these.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return Fail(failure, path + ": in use by another program", true);
    }
    // Windows names a port that is not there as a missing file.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Fail(failure,
                  path + ": no such port on this computer; the device is not plugged in, or not in its boot monitor");
    }
    return Fail(failure, path + ": " + ErrorText("cannot open", error));
  }
  if (::GetFileType(handle.Get()) != FILE_TYPE_CHAR) return Fail(failure, path + ": not a serial port");

  // 115200 8N1, binary, no flow control. A CDC port ignores the rate, and a port that
  // refuses the settings may still carry the data, so a failure here is not fatal.
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (::GetCommState(handle.Get(), &dcb)) {
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ::SetCommState(handle.Get(), &dcb);
  }
  // Without finite timeouts a silent device would block ReadFile for good; that one is fatal.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = kInitialWriteLimit;
  if (!::SetCommTimeouts(handle.Get(), &timeouts)) {
    return Fail(failure, path + ": " + ErrorText("cannot set time limits", ::GetLastError()));
  }
  ::PurgeComm(handle.Get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::make_unique<Win32SerialPort>(std::move(handle), std::move(portLock));
}

}  // namespace castorel
