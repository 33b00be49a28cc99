/*
 * Builds a private folder for a test to run the program from, and reads and writes the files in
 * it. The constructor copies the executable, its libraries and the applets from the build's
 * program folder, then adds the drive library variant the test asked for. Write fills in data
 * files afterwards, and ReadBytes fetches results for comparison.
 */
#include "tests/app/driver/fixture_folder.h"

#include "tests/wine/wine_session.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace castorel::ui {

namespace fs = std::filesystem;

fs::path ProgramFolder() { return testing::WindowsPathOfLinux(CASTOREL_PROGRAM_DIR_LINUX); }

fs::path LibraryWithoutExport() { return testing::WindowsPathOfLinux(CASTOREL_LIBRARY_WITHOUT_EXPORT_LINUX); }

FixtureFolder::FixtureFolder(const std::string& name, DriveLibrary library)
    : m_path(fs::current_path() / L"fixtures" / fs::path(name)) {
  // Clears what an earlier run left under this name. Two tests running at once must not share a
  // name, or one would delete the other's folder.
  fs::remove_all(m_path);
  fs::create_directories(m_path);
  const fs::path program = ProgramFolder();
  if (!fs::exists(program / L"Castorel.exe")) {
    throw std::runtime_error("Castorel.exe is not built in the program folder");
  }
  for (const auto& entry : fs::directory_iterator(program)) {
    const fs::path file = entry.path().filename();
    const std::wstring extension = file.extension().wstring();
    // Left out of the general copy so that the switch below alone decides which one is there.
    // Copied here as well, it would make the later copy_file throw, since that does not overwrite.
    // The comparison ignores case, as Windows file names do.
    const bool isDriveLibrary = _wcsicmp(file.c_str(), L"GetNuvraDrives.dll") == 0;
    if (entry.is_regular_file() &&
        (_wcsicmp(extension.c_str(), L".exe") == 0 || (_wcsicmp(extension.c_str(), L".dll") == 0 && !isDriveLibrary))) {
      fs::copy_file(entry.path(), m_path / file);
    }
  }
  if (fs::exists(program / L"applets")) {
    fs::copy(program / L"applets", m_path / L"applets", fs::copy_options::recursive);
  }
  switch (library) {
    case DriveLibrary::Installed: fs::copy_file(program / L"GetNuvraDrives.dll", m_path / L"GetNuvraDrives.dll"); break;
    case DriveLibrary::WithoutExport: fs::copy_file(LibraryWithoutExport(), m_path / L"GetNuvraDrives.dll"); break;
    case DriveLibrary::Missing: break;
  }
}

void FixtureFolder::Write(const fs::path& relative, const std::vector<std::uint8_t>& bytes) const {
  const fs::path file = m_path / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write a fixture file");
}

void FixtureFolder::Write(const fs::path& relative, const std::string& text) const {
  Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A missing file and an empty one look the same here.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace castorel::ui
