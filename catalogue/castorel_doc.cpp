/*
 * Builds the state of a new document: device model, firmware catalogue, image bytes, title and
 * drive letter. OnNewDocument runs the steps in order, each leaving its result in members that
 * later ones read; the model and the catalogue together select the current image. A missing image
 * is reported and tolerated, whereas a missing drive library or export makes the new document
 * fail.
 */
#include "catalogue/castorel_doc.h"

#include <filesystem>
#include <new>
#include <stdexcept>

#include "catalogue/ask_nuvra_type_dlg.h"
#include "catalogue/device_identification_win32.h"
#include "common/bounded_file.h"
#include "common/module_path_win32.h"
#include "framework/win_app.h"

namespace {
constexpr wchar_t kDriveLibraryFile[] = L"GetNuvraDrives.dll";
// The image's byte count is a 32-bit signed number: a longer file cannot be held at all. Any
// shorter one is read whole; the run, not the document, turns away an image too large.
constexpr std::uint64_t kLargestHeldImage = 0x7FFFFFFF;
constexpr wchar_t kCannotOpenFirmware[] = L"Cannot open firmware file\n";
}  // namespace

// The view is rebuilt after each change because it points into m_bytes. Empty input gives count 0
// and a null pointer. The count fits 32 signed bits because LoadFirmwareImage caps the file size.
void CFirmwareImage::Assign(std::vector<std::uint8_t> bytes) {
  m_bytes = std::move(bytes);
  m_view.count = static_cast<std::int32_t>(m_bytes.size());
  m_view.bytes = m_bytes.empty() ? nullptr : m_bytes.data();
}

castorel::DeviceType AskDeviceTypeWithDialog() {
  CAskNuvraTypeDlg dialog;
  dialog.m_type = 0;
  // The result is not needed, as the dialog can only end by OK; if it fails to open, m_type stays
  // 0 and the answer is the VI640.
  dialog.DoModal();
  return dialog.m_type == 0 ? castorel::kDeviceVI640 : castorel::kDeviceVI680;
}

std::wstring ProgramFolder() { return castorel::FolderOf(castorel::ModulePath()); }

CCastorelDoc::CCastorelDoc()
    : m_deviceSource(std::make_shared<castorel::RawInputDeviceSource>()),
      m_vendorId(castorel::ConfiguredVendorId()),
      m_askDeviceType(&AskDeviceTypeWithDialog),
      m_libraryFolder(ProgramFolder()) {}

// A null source is allowed: FindDevice then finds nothing and the model question decides.
void CCastorelDoc::SetDeviceSource(std::shared_ptr<const castorel::HidDeviceSource> source, std::uint16_t vendorId) {
  m_deviceSource = std::move(source);
  m_vendorId = vendorId;
}

void CCastorelDoc::SetAskDeviceType(castorel::DeviceType (*ask)()) { m_askDeviceType = ask; }

// The drive library and its function pointer are left alone, since they serve the next document as
// well.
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
  // FindDevice writes the model only on a match, so an old value would otherwise pass for a fresh
  // find.
  m_deviceType = castorel::kDeviceUnknown;
  FindDevice();
  if (m_deviceType == castorel::kDeviceUnknown) m_deviceType = m_askDeviceType();
  // The catalogue has to be filled before the image and the title, which are both looked up in it
  // by model.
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
  // Checked first so that a missing record surfaces as an exception the caller can catch.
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
  // Only the low byte counts: 0x145 becomes 0x45 and gives "E:\", while 0x100 becomes 0 and means
  // no drive, leaving m_drive as it was.
  const auto letter = static_cast<signed char>(m_getDriveLetter() & 0xFF);
  if (letter == 0) return 0;
  // Going through unsigned char avoids sign extension: 0xC5 widens to 0x00C5, not 0xFFC5.
  m_drive = std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(letter))) + L":\\";
  return 1;
}

std::wstring CCastorelDoc::CurrentImagePath() const {
  const castorel::Firmware* image = m_catalogue.CurrentImage(m_deviceType);
  if (!image) return {};
  std::error_code ec;
  // The error_code form does not throw on a file system error; the path as stored in the catalogue
  // is then used instead.
  const std::filesystem::path full = std::filesystem::absolute(image->file.FullPath(), ec);
  return ec ? image->file.FullPath() : full.wstring();
}

void CCastorelDoc::LoadFirmwareImage() {
  // Nothing of an earlier image may stay behind under a new title.
  m_firmwareImage.RemoveAll();
  const std::wstring path = CurrentImagePath();
  castorel::BoundedFile file;
  if (!path.empty()) {
    try {
      file = castorel::ReadBoundedFile(path, kLargestHeldImage);
    } catch (const std::bad_alloc&) {
      // Running out of memory is handled like a file that cannot be opened, as is an empty path,
      // which skips the read.
      file = {};
    }
  }
  if (!file.Ok()) {
    AppMessageBox(kCannotOpenFirmware, MB_OK | MB_ICONERROR);
    return;
  }
  m_firmwareImage.Assign(std::move(file.bytes));
}

void CCastorelDoc::UpdateTitle() {
  // Both texts come from the catalogue and the model, not from the loaded bytes, so they are set
  // even when the image could not be read.
  m_fwVersion = castorel::CurrentImageVersionText(m_catalogue, m_deviceType);
  SetTitle(castorel::ComposeTitle(m_catalogue, m_deviceType));
}

BOOL CCastorelDoc::LoadDriveLibrary() {
  // A module loaded for an earlier document is reused; after a failure the handle is still null,
  // so the next document tries again.
  if (!m_driveLibrary) {
    // Only the copy next to the program: a library of the same name planted in the
    // current folder (a download folder, say) must never be loaded.
    const std::wstring path = m_libraryFolder + kDriveLibraryFile;
    // The folder needs its trailing backslash, as the file name is simply appended. An empty
    // folder counts as a failure because a bare name would send Windows along its search path. The
    // flag makes the library's own dependencies be looked up beside it.
    m_driveLibrary =
        m_libraryFolder.empty() ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_driveLibrary) {
      AppMessageBox(L"Cannot find library GetNuvraDrives.DLL", MB_OK | MB_ICONERROR);
      return FALSE;
    }
  }
  // Looked up for each document; if the export is missing the pointer becomes null, which
  // QueryDriveLetter answers with 0.
  m_getDriveLetter = reinterpret_cast<GetNuvraDriveLetterFunction>(
      reinterpret_cast<void*>(::GetProcAddress(m_driveLibrary, "GetNuvraDriveLetter")));
  if (!m_getDriveLetter) {
    AppMessageBox(L"Cannot find entrypoint \"GetNuvraDriveLetter\" \r in GetNuvraDrives.DLL", MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}
