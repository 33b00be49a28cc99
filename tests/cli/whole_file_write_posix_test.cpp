// Files written whole on file systems that differ in what they offer: an ordinary one, one that
// refuses hard links (FAT, exFAT, many SMB mounts), and one that refuses renameat2's
// RENAME_NOREPLACE as well. The last two are a FUSE fixture; they need /dev/fuse and the right
// to mount (root, as in CI), and say why they skip without them.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cli/platform/whole_file_write.h"
#include "tests/support/child_process.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool MountedAt(const fs::path& mountpoint) {
  struct stat inner {
  }, outer{};
  return ::stat(mountpoint.c_str(), &inner) == 0 && ::stat(mountpoint.parent_path().c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

// The fixture mounted over a backing folder for the life of the object; `skip` says why not.
class LinklessMount {
 public:
  LinklessMount(const fs::path& root, bool refuseNoReplace) : m_mountpoint(root / "mount") {
    fs::create_directories(root / "backing");
    fs::create_directories(m_mountpoint);
#ifndef CASTOREL_LINKLESS_FS_PATH
    skip = "the FUSE fixture was not built (no libfuse3-dev; scripts/setup installs it)";
    (void)refuseNoReplace;
#else
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      skip = std::string("/dev/fuse cannot be opened here: ") + std::strerror(errno);
      return;
    }
    ::close(fuse);
    std::vector<std::string> argv{CASTOREL_LINKLESS_FS_PATH};
    if (refuseNoReplace) argv.push_back("--no-noreplace");
    argv.push_back((root / "backing").string());
    argv.push_back(m_mountpoint.string());
    m_fixture = std::make_unique<testing::Child>(argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!MountedAt(m_mountpoint) && std::chrono::steady_clock::now() < deadline && m_fixture->Running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!MountedAt(m_mountpoint)) skip = "the FUSE fixture could not mount (not root?): " + m_fixture->Err();
#endif
  }
  ~LinklessMount() {
    if (MountedAt(m_mountpoint)) ::umount2(m_mountpoint.c_str(), MNT_DETACH);
  }
  const fs::path& Folder() const { return m_mountpoint; }
  std::string skip;

 private:
  fs::path m_mountpoint;
  std::unique_ptr<testing::Child> m_fixture;
};

struct FileSystemCase {
  const char* name;
  bool fuse;
  bool refuseNoReplace;
};

class WholeFileWriteOn : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(WholeFileWriteOn, WritesANewFileWholeAndReplacesOnlyWhenAsked) {
  const FileSystemCase& c = GetParam();
  const fs::path root = fs::path(::testing::TempDir()) / (std::string("castorel-whole-") + c.name);
  fs::remove_all(root);
  fs::create_directories(root);
  std::optional<LinklessMount> mount;
  fs::path folder = root;
  if (c.fuse) {
    mount.emplace(root, c.refuseNoReplace);
    if (!mount->skip.empty()) GTEST_SKIP() << mount->skip;
    folder = mount->Folder();
    ASSERT_NE(::link("/dev/null", (folder / "probe").c_str()), 0) << "the fixture refuses links";
  }
  const fs::path file = folder / "backup.bin";
  Bytes big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);

  EXPECT_EQ(WriteWholeFile(file, big, false), "");
  EXPECT_EQ(Contents(file), big);
  // Never replaced without being asked, and the file that was there keeps every byte.
  const std::string refused = WriteWholeFile(file, Bytes{4}, false);
  EXPECT_NE(refused.find("cannot name the file " + file.string()), std::string::npos) << refused;
  EXPECT_EQ(Contents(file), big);
  EXPECT_EQ(WriteWholeFile(file, Bytes{4, 5}, true), "");
  EXPECT_EQ(Contents(file), (Bytes{4, 5}));

  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++entries;
    EXPECT_FALSE(IsTemporaryNameFor(file, entry.path())) << entry.path();
  }
  EXPECT_EQ(entries, 1u) << "only the file itself";
  mount.reset();
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WholeFileWriteOn,
                         ::testing::Values(FileSystemCase{"ordinary", false, false},
                                           FileSystemCase{"no_links", true, false},
                                           FileSystemCase{"no_links_no_noreplace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace castorel::cli
