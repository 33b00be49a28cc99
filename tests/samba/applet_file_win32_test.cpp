// The applet file as the program reads it: only a file on disk of at most SRAM above the
// applet's load address; folders, pipes and devices named like it are refused without a read.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/chip_map.h"
#include "samba/win32_programming_platform.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

// Puts files, folders, a pipe and a device in front of ReadAppletFile and compares what comes
// back: the exact bytes, or no value for a refusal. The fixture gives the running test an empty
// folder under the temp directory and deletes it afterwards. WriteFile creates the input there,
// and Read builds a fresh platform object for the path, so no state passes from one read to the
// next.
class AppletFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps two test programs running at the same time out of each other's folder.
    m_folder = fs::temp_directory_path() / ("castorel-applet-" + std::to_string(::GetCurrentProcessId()));
    // Clears what a run that ended before TearDown may have left under the same process ID; a
    // missing folder is no error here.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  fs::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = m_folder / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::optional<std::vector<std::uint8_t>> Read(const fs::path& path) {
    return Win32ProgrammingPlatform(path.wstring()).ReadAppletFile();
  }

  fs::path m_folder;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Starts 3, 10, 17 and repeats after 256 bytes, because 7 is odd; a shifted or shortened read
  // therefore compares unequal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_F(AppletFile, SizesUpToSramAboveTheLoadAddressAreReadWhole) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{1500}, std::size_t{chip::kAppletMaxBytes}}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes = Pattern(size);
    EXPECT_EQ(Read(WriteFile("applet-" + std::to_string(size) + ".bin", bytes)), bytes);
  }
}

TEST_F(AppletFile, EmptyOversizedAndMissingFilesAreRefused) {
  EXPECT_EQ(Read(WriteFile("empty.bin", {})), std::nullopt);
  EXPECT_EQ(Read(WriteFile("oversized.bin", Pattern(chip::kAppletMaxBytes + 1))), std::nullopt);
  EXPECT_EQ(Read(WriteFile("huge.bin", Pattern(4 * 1024 * 1024))), std::nullopt);
  EXPECT_EQ(Read(m_folder / "missing.bin"), std::nullopt);
}

TEST_F(AppletFile, AFolderNamedLikeTheAppletIsRefused) {
  const fs::path folder = m_folder / "applet-flash-at91sam7s512.bin";
  fs::create_directory(folder);
  EXPECT_EQ(Read(folder), std::nullopt);
}

// A pipe that nobody writes to would block a read for ever.
TEST_F(AppletFile, ANamedPipeIsRefusedWithoutWaiting) {
  const std::wstring name = L"\\\\.\\pipe\\castorel-applet-" + std::to_wstring(::GetCurrentProcessId());
  // The server end stays open during the read, so the name exists and a client could open it, but
  // no byte is ever sent.
  const HANDLE server =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Read(name), std::nullopt);
  ::CloseHandle(server);
}

TEST_F(AppletFile, ADeviceIsRefused) {
  EXPECT_EQ(Read(L"\\\\.\\NUL"), std::nullopt);
  EXPECT_EQ(Read(L"NUL"), std::nullopt);
}

}  // namespace
}  // namespace castorel
