#pragma once
// What a Windows test learns about the Wine session it runs in (scripts/wine-session):
// the device's USB drive (a Linux folder mounted as a removable drive) and the COM9 link.
#include <filesystem>
#include <string>

namespace castorel::testing {

// The value of an environment variable, empty when it is not set.
std::wstring EnvironmentText(const wchar_t* name);

// "/a/b" -> "Z:\a\b": how Wine shows a Linux path.
std::wstring WindowsPathOfLinux(const std::wstring& linuxPath);

struct WineSession {
  std::wstring usbDir;    // Windows form of the folder behind the drive
  wchar_t usbDrive = 0;   // its letter
  std::wstring usbLabel;  // its volume label
  std::wstring com9Link;  // Windows form of the link COM9 resolves through

  // Empty fields when the test runs outside a session.
  static WineSession FromEnvironment();
  bool HasUsbDrive() const { return usbDrive != 0 && !usbDir.empty(); }
  std::wstring UsbRoot() const { return std::wstring{usbDrive, L':', L'\\'}; }
};

// Takes the device's drive away for its lifetime (the folder is renamed, as Wine
// sees an unplugged stick) and puts it back afterwards.
class UnpluggedDrive {
 public:
  explicit UnpluggedDrive(const WineSession& session);
  ~UnpluggedDrive();
  UnpluggedDrive(const UnpluggedDrive&) = delete;
  UnpluggedDrive& operator=(const UnpluggedDrive&) = delete;

  // Plugs the drive back in before the end of the scope.
  void Replug();

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_parked;
  bool m_unplugged = false;
};

// Empties the drive's folder except Wine's own label files.
void ClearDriveFolder(const WineSession& session);

}  // namespace castorel::testing
