/*
 * Turns the session's environment variables into Windows paths and a drive letter, and changes the
 * drive through the folder behind it. Unplugging renames that folder to a parked name beside it,
 * and a flag records whether the rename still has to be undone.
 */
#include "tests/wine/wine_session.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace castorel::testing {

std::wstring EnvironmentText(const wchar_t* name) {
  // The first call counts the terminating null and the second does not: "abc" gives 4, then 3.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> text(size);
  DWORD length = GetEnvironmentVariableW(name, text.data(), size);
  return std::wstring(text.data(), length);
}

std::wstring WindowsPathOfLinux(const std::wstring& linuxPath) {
  // An unset variable stays empty here instead of becoming a bare "Z:".
  if (linuxPath.empty() || linuxPath.front() != L'/') return linuxPath;
  std::wstring path = L"Z:" + linuxPath;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

WineSession WineSession::FromEnvironment() {
  WineSession session;
  session.usbDir = WindowsPathOfLinux(EnvironmentText(L"CASTOREL_USB_DIR"));
  std::wstring drive = EnvironmentText(L"CASTOREL_USB_DRIVE");
  session.usbDrive = drive.empty() ? 0 : drive.front();
  session.usbLabel = EnvironmentText(L"CASTOREL_USB_LABEL");
  session.com9Link = WindowsPathOfLinux(EnvironmentText(L"CASTOREL_COM9_LINK"));
  return session;
}

UnpluggedDrive::UnpluggedDrive(const WineSession& session)
    : m_folder(session.usbDir), m_parked(session.usbDir + L".unplugged") {
  // The session puts a parked folder back at its next start; never park over one.
  if (std::filesystem::exists(m_parked)) {
    throw std::runtime_error("a parked drive folder is in the way");
  }
  std::filesystem::rename(m_folder, m_parked);
  m_unplugged = true;
}

UnpluggedDrive::~UnpluggedDrive() {
  std::error_code ignored;
  // Does nothing after Replug, and a failed rename must not throw from a destructor.
  if (m_unplugged) std::filesystem::rename(m_parked, m_folder, ignored);
}

void UnpluggedDrive::Replug() {
  if (!m_unplugged) return;
  std::filesystem::rename(m_parked, m_folder);
  // Cleared only after the rename, so if that throws the destructor tries again.
  m_unplugged = false;
}

void ClearDriveFolder(const WineSession& session) {
  for (const auto& entry : std::filesystem::directory_iterator(session.usbDir)) {
    std::wstring name = entry.path().filename().wstring();
    if (name == L".windows-label" || name == L".windows-serial") continue;
    std::filesystem::remove_all(entry.path());
  }
}

}  // namespace castorel::testing
