// The history on POSIX: FIFOs and devices where the file should be.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "history/update_history.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

UpdateRecord SomeRecord() {
  UpdateRecord record;
  record.tool = "castorel";
  record.deviceName = "/dev/ttyACM0";
  return record;
}

// Neither reading nor appending waits on a FIFO without a peer or reads a device; both say why.
TEST(History, OnlyARegularFileIsReadOrWritten) {
  std::string pattern = (fs::temp_directory_path() / "castorel-history-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path fifo = folder / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = folder / "zero.jsonl";
  fs::create_symlink("/dev/zero", zero);
  struct Case {
    fs::path file;
    const char* why;
  };
  for (const Case& c :
       {Case{fifo, "not a regular file (a FIFO)"}, Case{zero, "not a regular file (a character device)"},
        Case{"/dev/null", "not a regular file (a character device)"}}) {
    SCOPED_TRACE(c.file);
    const HistoryContents contents = ReadHistory(c.file);
    EXPECT_TRUE(contents.records.empty());
    EXPECT_EQ(contents.problem, c.why);
    std::string why;
    EXPECT_FALSE(AppendHistory(c.file, SomeRecord(), &why));
    EXPECT_EQ(why, c.why);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace castorel
