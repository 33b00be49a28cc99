#include "catalogue/castorel_doc.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "catalogue/ask_nuvra_type_dlg.h"
#include "catalogue/device_identification_win32.h"
#include "framework/win_app.h"

namespace {
constexpr wchar_t kDriveLibraryFile[] = L"GetNuvraDrives.dll";
}  // namespace

void CFirmwareImage::Assign(std::vector<std::uint8_t> bytes) {
  m_bytes = std::move(bytes);
  m_view.count = static_cast<std::int32_t>(m_bytes.size());
  m_view.bytes = m_bytes.empty() ? nullptr : m_bytes.data();
}

castorel::DeviceType AskDeviceTypeWithDialog() {
  CAskNuvraTypeDlg dialog;
  dialog.m_type = 0;
  dialog.DoModal();
  return dialog.m_type == 0 ? castorel::kDeviceVI640 : castorel::kDeviceVI680;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

CCastorelDoc::CCastorelDoc()
    : m_deviceSource(std::make_shared<castorel::RawInputDeviceSource>()),
      m_vendorId(castorel::ConfiguredVendorId()),
      m_askDeviceType(&AskDeviceTypeWithDialog),
      m_libraryFolder(ProgramFolder()) {}

void CCastorelDoc::SetDeviceSource(std::shared_ptr<const castorel::HidDeviceSource> source, std::uint16_t vendorId) {
  m_deviceSource = std::move(source);
  m_vendorId = vendorId;
}

void CCastorelDoc::SetAskDeviceType(castorel::DeviceType (*ask)()) { m_askDeviceType = ask; }

void CCastorelDoc::DeleteContents() {
  m_drive.clear();
  m_deviceType = castorel::kDeviceUnknown;
  m_deviceName.clear();
  m_firmwareImage.RemoveAll();
  m_fwVersion.clear();
  m_catalogue = castorel::FirmwareCatalogue{};
}

BOOL CCastorelDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  m_deviceType = castorel::kDeviceUnknown;
  FindDevice();
  if (m_deviceType == castorel::kDeviceUnknown) m_deviceType = m_askDeviceType();
  ScanCatalogue();
  LoadFirmwareImage();
  UpdateTitle();
  if (!LoadDriveLibrary()) return FALSE;
  QueryDriveLetter();
  return TRUE;
}

void CCastorelDoc::ScanCatalogue() { m_catalogue.ScanCatalogue(); }

castorel::SplitPath CCastorelDoc::GetFirmware(std::int32_t index) const {
  return m_catalogue.GetFirmware(m_deviceType, index);
}

std::wstring CCastorelDoc::GetCurrentDfuPath() const {
  if (!m_catalogue.CurrentDfu()) throw std::out_of_range("no current DFU file");
  return m_catalogue.GetCurrentDfuPath();
}

std::wstring CCastorelDoc::GetCurrentFpuPath() const {
  if (!m_catalogue.CurrentFpu()) throw std::out_of_range("no current FPU file");
  return m_catalogue.GetCurrentFpuPath();
}

void CCastorelDoc::FindDevice() {
  if (!m_deviceSource) return;
  if (auto found = castorel::FindDeviceType(m_deviceSource->Devices(), m_vendorId)) m_deviceType = *found;
}

int CCastorelDoc::QueryDriveLetter() {
  if (!m_getDriveLetter) return 0;
  const auto letter = static_cast<signed char>(m_getDriveLetter() & 0xFF);
  if (letter == 0) return 0;
  m_drive = std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(letter))) + L":\\";
  return 1;
}

void CCastorelDoc::LoadFirmwareImage() {
  // Nothing of an earlier image may stay behind under a new title.
  m_firmwareImage.RemoveAll();
  const castorel::Firmware* image = m_catalogue.CurrentImage(m_deviceType);
  const std::wstring path = image ? image->file.FullPath() : std::wstring();
  std::ifstream file;
  if (!path.empty()) file.open(std::filesystem::path(path), std::ios::binary | std::ios::ate);
  const std::streamoff length = file.is_open() ? static_cast<std::streamoff>(file.tellg()) : -1;
  // The image's count is 32-bit: a longer file cannot be held, and a wrapped count would
  // hand the run a piece of it as if it were the whole image.
  if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) {
    AppMessageBox(L"Cannot open firmware file\n", MB_OK | MB_ICONERROR);
    return;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  file.seekg(0);
  if (length > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), length)) {
    AppMessageBox(L"Cannot open firmware file\n", MB_OK | MB_ICONERROR);
    return;
  }
  m_firmwareImage.Assign(std::move(bytes));
}

void CCastorelDoc::UpdateTitle() {
  m_fwVersion = castorel::CurrentImageVersionText(m_catalogue, m_deviceType);
  SetTitle(castorel::ComposeTitle(m_catalogue, m_deviceType));
}

BOOL CCastorelDoc::LoadDriveLibrary() {
  if (!m_driveLibrary) {
    // Only the copy next to the program: a library of the same name planted in the
    // current folder (a download folder, say) must never be loaded.
    const std::wstring path = m_libraryFolder + kDriveLibraryFile;
    m_driveLibrary = m_libraryFolder.empty() ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_driveLibrary) {
      AppMessageBox(L"Cannot find library GetNuvraDrives.DLL", MB_OK | MB_ICONERROR);
      return FALSE;
    }
  }
  m_getDriveLetter = reinterpret_cast<GetNuvraDriveLetterFunction>(
      reinterpret_cast<void*>(::GetProcAddress(m_driveLibrary, "GetNuvraDriveLetter")));
  if (!m_getDriveLetter) {
    AppMessageBox(L"Cannot find entrypoint \"GetNuvraDriveLetter\" \r in GetNuvraDrives.DLL", MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}
