#pragma once
// A folder to run Castorel.exe from: the program's files beside it and the data folders
// (firmware/, updates/) that a test fills. The program reads its data relative to the
// current directory and loads its drive library from its own folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace castorel::ui {

enum class DriveLibrary {
  Installed,      // the real GetNuvraDrives.dll
  Missing,        // none beside the program
  WithoutExport,  // a GetNuvraDrives.dll that lacks GetNuvraDriveLetter
};

class FixtureFolder {
 public:
  // Replaces <current directory>/fixtures/<name> with a fresh folder holding the program.
  FixtureFolder(const std::string& name, DriveLibrary library = DriveLibrary::Installed);

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path Exe() const { return m_path / L"Castorel.exe"; }

  // Writes a file below the folder, creating its folders.
  void Write(const std::filesystem::path& relative, const std::vector<std::uint8_t>& bytes) const;
  void Write(const std::filesystem::path& relative, const std::string& text) const;

 private:
  std::filesystem::path m_path;
};

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);

// Windows form of the folders the build made, from their Linux paths.
std::filesystem::path ProgramFolder();
std::filesystem::path LibraryWithoutExport();

}  // namespace castorel::ui
