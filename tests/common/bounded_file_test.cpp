// The bounded read of input files, on this build's platform: a disk file whole, anything else
// refused at once, and nothing allocated for a file longer than the bound.

#include "common/bounded_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace castorel {
namespace {

namespace fs = std::filesystem;

class BoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of its own: several builds may run these tests at once (the package checks do).
    m_folder = fs::temp_directory_path() / ("bounded-file-" + std::to_string(std::random_device{}()) + "-" +
                                            std::to_string(std::random_device{}()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = m_folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path m_folder;
};

TEST_F(BoundedFileTest, ReadsADiskFileWholeUpToTheBound) {
  const std::string bytes("\x00\x01\xFFzz", 5);
  const BoundedFile file = ReadBoundedFile(Write("image.bin", bytes), 5);
  ASSERT_TRUE(file.Ok()) << file.why;
  EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), bytes);
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(file.resolved.is_absolute());

  const BoundedFile empty = ReadBoundedFile(Write("empty.bin", ""), 5);
  EXPECT_TRUE(empty.Ok());
  EXPECT_TRUE(empty.bytes.empty());
}

TEST_F(BoundedFileTest, RefusesWhatItShouldNotRead) {
  // Sparse: the length is there without the bytes, and none of it may be allocated.
  const fs::path huge = Write("huge.bin", "");
  fs::resize_file(huge, (std::uintmax_t{1} << 32) + 1);
  struct Case {
    const char* name;
    fs::path path;
    std::uint64_t bound;
    FileReadStatus status;
  };
  const Case cases[] = {
      {"one byte over the bound", Write("six.bin", "123456"), 5, FileReadStatus::kTooLarge},
      {"over 4 GB", huge, 0x7FFFFFFF, FileReadStatus::kTooLarge},
      {"a folder", m_folder, 100, FileReadStatus::kNotDiskFile},
      {"missing", m_folder / "missing.bin", 100, FileReadStatus::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundedFile file = ReadBoundedFile(c.path, c.bound);
    EXPECT_EQ(file.status, c.status) << file.why;
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_FALSE(file.why.empty());
  }
  EXPECT_EQ(CheckDiskFile(huge), FileReadStatus::kOk);
  EXPECT_EQ(CheckDiskFile(m_folder), FileReadStatus::kNotDiskFile);
}

}  // namespace
}  // namespace castorel
