#pragma once
// CCastorelDoc: everything the program knows about the attached device and the firmware to
// write: model and drive, the catalogue, the bytes of the current image and its version
// text, and the SAM-BA device name the wizard found.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/device_identification.h"
#include "catalogue/firmware_catalogue.h"
#include "common/firmware_view.h"
#include "framework/document.h"

// The bytes of the loaded image. View() is what the programming run borrows: its count and
// pointer always describe the bytes held here.
class CFirmwareImage {
 public:
  void Assign(std::vector<std::uint8_t> bytes);
  void RemoveAll() { Assign({}); }
  std::int32_t GetSize() const { return m_view.count; }
  const castorel::FirmwareView* View() const { return &m_view; }

 private:
  std::vector<std::uint8_t> m_bytes;
  castorel::FirmwareView m_view;
};

// The maker's drive-letter export: an 8-bit letter in the low bits, 0 while not mounted.
using GetNuvraDriveLetterFunction = int(__cdecl*)();

class CCastorelDoc : public CDocument {
 public:
  CCastorelDoc();

  std::wstring m_drive;
  castorel::DeviceType m_deviceType = castorel::kDeviceUnknown;
  std::wstring m_deviceName;
  CFirmwareImage m_firmwareImage;
  GetNuvraDriveLetterFunction m_getDriveLetter = nullptr;
  HMODULE m_driveLibrary = nullptr;  // kept until the process ends
  std::wstring m_fwVersion;
  castorel::FirmwareCatalogue m_catalogue;

  // Identifies the model, builds the catalogue, loads the current image, composes the title,
  // loads the drive library and asks it once for the drive. FALSE when the library or its
  // export is missing (after its message).
  BOOL OnNewDocument() override;
  // A new document starts from nothing: lists, image, texts and drive.
  void DeleteContents() override;

  void ScanCatalogue();
  castorel::SplitPath GetFirmware(std::int32_t index) const;
  // The current update files; throws std::out_of_range when the list has no current record.
  std::wstring GetCurrentDfuPath() const;
  std::wstring GetCurrentFpuPath() const;

  void FindDevice();
  // 1 when the library reported a drive (m_drive now holds it), else 0.
  int QueryDriveLetter();
  // Loads the current image of the model's list; an image that cannot be opened is
  // reported and leaves the image empty.
  void LoadFirmwareImage();
  // The full path of the model's current image; empty when the list has none.
  std::wstring CurrentImagePath() const;
  void UpdateTitle();

  // Where the device search looks and which vendor it matches; tests replace them.
  void SetDeviceSource(std::shared_ptr<const castorel::HidDeviceSource> source, std::uint16_t vendorId);
  // The model question when no device was found; tests replace it.
  void SetAskDeviceType(castorel::DeviceType (*ask)());
  // The folder the drive library is loaded from (default: the program's own folder).
  void SetLibraryFolder(const std::wstring& folder) { m_libraryFolder = folder; }

 private:
  BOOL LoadDriveLibrary();

  std::shared_ptr<const castorel::HidDeviceSource> m_deviceSource;
  std::uint16_t m_vendorId;
  castorel::DeviceType (*m_askDeviceType)();
  std::wstring m_libraryFolder;
};

// Dialog 106: 0x640 for the first button, 0x680 for the second.
castorel::DeviceType AskDeviceTypeWithDialog();

// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();
