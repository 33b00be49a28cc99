/*
 * Checks how update records become JSON lines and come back, and how those lines are appended to a
 * history file and read again, whole or from the end. The JSON tests stay in memory with ToJson
 * and FromJson. The file tests go through AppendHistory and ReadHistory, or write raw bytes first
 * to plant damaged lines. They start from one sample record and work in a temporary folder of
 * their own, so no test depends on another. The last tests cover the digest, time and version
 * texts.
 */
#include "history/update_history.h"

#include "history/history_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <string>

namespace castorel {
namespace {

namespace fs = std::filesystem;

// Leaves the backup, restart and device check fields at their defaults. Tests rely on that: they
// compare records read from older lines, which lack such fields, with this one, and count the JSON
// keys it gives. The accented path and the backslashes in the device name make text encoding and
// escaping part of each round trip.
UpdateRecord SampleRecord() {
  UpdateRecord record;
  record.time = "2026-12-16T02:45:07Z";
  record.tool = "castorel";
  record.toolVersion = "3.0.0.0";
  record.model = "VI680";
  record.imageFile = "/home/user/Fírmware/VI680_3_1_2.bin";
  record.imageSize = 0x80001;
  record.imageSha256 = std::string(64, 'a');
  record.imageVersion = "3.1.2";
  record.appletFile = "/usr/lib/castorel/applets/applet-flash-at91sam7s512.bin";
  record.appletSha256 = std::string(64, 'b');
  record.deviceName = "\\usb\\ARM0";
  record.chipId = 0x27080940;
  record.result = -1;
  // The top bit is set, so a signed 32-bit type holds this as a negative number; the field test
  // expects the unsigned value in the JSON.
  record.lastHr = static_cast<HResult>(0x80040154);
  record.explanation = "The boot library is not registered.";
  record.durationSeconds = 12.5;
  return record;
}

// Owns a folder for one test and removes it with its contents at the end of the scope. The name is
// kept apart from others only by its random number, since create_directories accepts a folder that
// already exists.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    m_path = fs::temp_directory_path() / ("castorel-history-" + std::to_string(random()));
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the whole test program.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// Binary mode keeps line ends as stored, so newlines can be counted. A file that can't be opened
// gives an empty string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes through dumped text and a fresh parse rather than the JSON object alone, so number and
// string forms are tested as a file would hold them. The second record also swaps the negative
// result for a large positive one.
TEST(UpdateRecordJson, RoundTripsWithAndWithoutChipIdAndBackup) {
  UpdateRecord withChip = SampleRecord();
  UpdateRecord withoutChip = SampleRecord();
  withoutChip.chipId.reset();
  withoutChip.result = 0xF003;
  withoutChip.lastHr = kSOk;
  UpdateRecord withBackup = SampleRecord();
  withBackup.backupFile = "/home/user/backups/20270102T164507Z-dev_ttyACM0.bin";
  withBackup.backupSha256 = std::string(64, 'a');
  for (const UpdateRecord& record : {withChip, withoutChip, withBackup}) {
    const auto text = ToJson(record).dump();
    EXPECT_EQ(FromJson(nlohmann::json::parse(text)), record) << text;
  }
}

// A round trip would still pass if ToJson and FromJson changed a key together, yet lines already
// on disk would stop reading. That is why the names are spelled out here.
TEST(UpdateRecordJson, FieldsHaveTheDocumentedNamesAndForms) {
  const nlohmann::json json = ToJson(SampleRecord());
  EXPECT_EQ(json.at("tool_version"), "3.0.0.0");
  EXPECT_EQ(json.at("image_file"), "/home/user/Fírmware/VI680_3_1_2.bin");
  EXPECT_EQ(json.at("image_size"), 0x80001);
  EXPECT_EQ(json.at("device"), "\\usb\\ARM0");
  EXPECT_EQ(json.at("chip_id"), 0x27080940u);
  EXPECT_EQ(json.at("result"), -1);
  EXPECT_EQ(json.at("last_hresult"), 0x80040154u);  // unsigned, as the messages print it
  EXPECT_EQ(json.at("duration_s"), 12.5);
  EXPECT_EQ(json.at("applet_file"), "/usr/lib/castorel/applets/applet-flash-at91sam7s512.bin");
  EXPECT_EQ(json.at("applet_sha256"), std::string(64, 'b'));
  // From here on come fields the sample never sets: they are still written, with null for a value
  // that is absent. Only the backup keys are left out altogether, which the key count below holds
  // fixed.
  EXPECT_EQ(json.at("restart"), "not checked");
  EXPECT_TRUE(json.at("restart_s").is_null());
  EXPECT_TRUE(json.at("restart_model").is_null());
  EXPECT_EQ(json.at("device_check"), "not done");
  EXPECT_TRUE(json.at("image_crc32").is_null());
  EXPECT_TRUE(json.at("device_crc32").is_null());
  EXPECT_EQ(json.at("chunks_skipped"), 0);
  EXPECT_EQ(json.size(), 23u) << "no backup fields without a backup, as in older records";

  UpdateRecord noChip = SampleRecord();
  noChip.chipId.reset();
  EXPECT_TRUE(ToJson(noChip).at("chip_id").is_null());
}

// Lines written before the restart check have no restart fields: they read as not checked. A
// checked run's fields come back as written.
TEST(UpdateRecordJson, RestartFieldsRoundTripAndMayBeAbsent) {
  UpdateRecord restarted = SampleRecord();
  restarted.restart = "confirmed";
  restarted.restartSeconds = 2.4;
  restarted.restartModel = "VI680";
  EXPECT_EQ(FromJson(nlohmann::json::parse(ToJson(restarted).dump())), restarted);

  nlohmann::json older = ToJson(SampleRecord());
  for (const char* field : {"restart", "restart_s", "restart_model"}) older.erase(field);
  const UpdateRecord read = FromJson(older);
  EXPECT_EQ(read.restart, "not checked");
  EXPECT_FALSE(read.restartSeconds);
  EXPECT_EQ(read, SampleRecord());

  // A missing key is tolerated, but one that is present with the wrong type still rejects the
  // record.
  nlohmann::json mistyped = ToJson(restarted);
  mistyped["restart_s"] = "soon";
  EXPECT_THROW(FromJson(mistyped), nlohmann::json::exception);
}

// Lines written before the device's check have none of its fields: they read as not done. A
// failed check's checksums come back as written.
TEST(UpdateRecordJson, DeviceCheckFieldsRoundTripAndMayBeAbsent) {
  UpdateRecord checked = SampleRecord();
  checked.deviceCheck = "differs";
  checked.imageCrc32 = 0xCBF43926;
  checked.deviceCrc32 = 0x12345678;
  checked.chunksSkipped = 3;
  const nlohmann::json json = ToJson(checked);
  // This value is above 0x7FFFFFFF, so it would show as negative if the checksum passed through a
  // signed 32-bit type.
  EXPECT_EQ(json.at("image_crc32"), 0xCBF43926u);
  EXPECT_EQ(FromJson(nlohmann::json::parse(json.dump())), checked);

  nlohmann::json older = ToJson(SampleRecord());
  for (const char* field : {"device_check", "image_crc32", "device_crc32", "chunks_skipped"}) older.erase(field);
  EXPECT_EQ(FromJson(older), SampleRecord());

  nlohmann::json mistyped = json;
  mistyped["device_crc32"] = "0x12345678";
  EXPECT_THROW(FromJson(mistyped), nlohmann::json::exception);
}

// These keys must be present, even chip_id, whose value may be null: a record without a chip ID
// writes null instead of dropping the key. An empty array is the wrong type for every field
// listed.
TEST(UpdateRecordJson, MissingOrMistypedFieldsAreRejected) {
  for (const char* field : {"time", "result", "image_sha256", "chip_id", "duration_s"}) {
    SCOPED_TRACE(field);
    nlohmann::json missing = ToJson(SampleRecord());
    missing.erase(field);
    EXPECT_THROW(FromJson(missing), nlohmann::json::exception);
    nlohmann::json mistyped = ToJson(SampleRecord());
    mistyped[field] = nlohmann::json::array();
    EXPECT_THROW(FromJson(mistyped), nlohmann::json::exception);
  }
}

TEST(UpdateRecordJson, ARecordFromBeforeTheAppletFieldsStillReads) {
  nlohmann::json older = ToJson(SampleRecord());
  older.erase("applet_file");
  older.erase("applet_sha256");
  UpdateRecord expected = SampleRecord();
  expected.appletFile.clear();
  expected.appletSha256.clear();
  EXPECT_EQ(FromJson(older), expected);
  nlohmann::json mistyped = ToJson(SampleRecord());
  mistyped["applet_sha256"] = 7;
  EXPECT_THROW(FromJson(mistyped), nlohmann::json::exception);
}

// Two folder levels are missing before the first append. The second append must add to the file,
// not replace it, and each record must take exactly one newline.
TEST(History, AppendsLinesInOrderAndCreatesTheFolder) {
  TempFolder folder;
  const fs::path file = folder.Path() / "deeper" / "state" / "history.jsonl";
  UpdateRecord first = SampleRecord();
  UpdateRecord second = SampleRecord();
  second.result = 0;
  second.chipId.reset();
  ASSERT_TRUE(AppendHistory(file, first));
  ASSERT_TRUE(AppendHistory(file, second));

  const std::string text = ReadAll(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  const auto records = ReadHistory(file).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], first);
  EXPECT_EQ(records[1], second);
}

// Of the six lines planted, the fifth is a whole record despite its carriage return. The plain
// text, the array, the object without a device and the cut line make the four damaged ones; the
// blank line counts as neither.
TEST(History, SkipsLinesThatAreNotWholeRecords) {
  TempFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  nlohmann::json partial = ToJson(SampleRecord());
  partial.erase("device");
  {
    std::ofstream out(file, std::ios::binary);
    out << "not json at all\n"
        << "\n"
        << "[1, 2, 3]\n"
        << partial.dump() << "\n"
        << ToJson(SampleRecord()).dump() << "\r\n"       // a line written by hand on Windows
        << ToJson(SampleRecord()).dump().substr(0, 40);  // cut short by a crash
  }
  // The next record starts on a line of its own instead of joining the cut one.
  UpdateRecord after = SampleRecord();
  after.result = 3;
  ASSERT_TRUE(AppendHistory(file, after));

  const HistoryContents contents = ReadHistory(file);
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[0], SampleRecord());
  EXPECT_EQ(contents.records[1], after);
  EXPECT_EQ(contents.skippedDamaged, 4u) << "the blank line is no damage";
  EXPECT_EQ(contents.skippedLong, 0u);
}

// A line beyond the limit is dropped as it is read, counted, and the records around it kept;
// the limit itself is still a line.
TEST(History, LinesLongerThanTheLimitAreSkippedAndCounted) {
  TempFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  const std::string record = ToJson(SampleRecord()).dump();
  {
    std::ofstream out(file, std::ios::binary);
    // The limit passed below is record.size(), so the first and third lines sit exactly on it and
    // the second is one byte over. The last is three times the limit with no newline and must
    // count as one long line, not three.
    out << record << "\n"
        << std::string(record.size() + 1, 'x') << "\n"
        << record << "\n"
        << std::string(3 * record.size(), '{');  // no end at all
  }
  const HistoryContents contents = ReadHistory(file, record.size());
  EXPECT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.skippedLong, 2u);
  EXPECT_EQ(contents.skippedDamaged, 0u);
  EXPECT_TRUE(contents.problem.empty()) << contents.problem;
}

// --last N reads from the end: the same records as the whole read's last N, lines that are no
// record passed over by looking further back, and a missing file still empty.
TEST(History, TheLastRecordsAreReadFromTheEnd) {
  TempFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 3000; ++i) {
      UpdateRecord record = SampleRecord();
      record.result = i;
      out << ToJson(record).dump() << "\n";
      // Puts damage after each of the last nine records. To find even one record, the read from
      // the end must pass the cut line, a blank line and a damaged line before it reaches result
      // 2999.
      if (i > 2990) out << "damaged line\n\n";
    }
    out << ToJson(SampleRecord()).dump().substr(0, 40);  // cut short by a crash
  }
  const HistoryContents whole = ReadHistory(file);
  // Runs from a single record, through exactly as many as exist, to more than exist; 5000 must
  // give all 3000 without a problem.
  for (const std::size_t last :
       {std::size_t{1}, std::size_t{5}, std::size_t{40}, std::size_t{3000}, std::size_t{5000}}) {
    SCOPED_TRACE(last);
    const HistoryContents tail = ReadHistory(file, kHistoryLineLimit, last);
    ASSERT_EQ(tail.records.size(), std::min<std::size_t>(last, 3000));
    EXPECT_TRUE(std::equal(tail.records.begin(), tail.records.end(), whole.records.end() - tail.records.size()));
    EXPECT_TRUE(tail.problem.empty()) << tail.problem;
  }
  EXPECT_TRUE(ReadHistory(folder.Path() / "absent.jsonl", kHistoryLineLimit, 3).records.empty());
}

// The tail of a large file costs what it shows: only the blocks at its end are read.
TEST(History, ATailReadsOnlyTheBlocksAtTheEnd) {
  // Stands for a file of 100,000,000 bytes without creating one: the callback works out each byte
  // from its offset, modulo the line length of 1000, and adds up what it was asked for.
  const std::string line = std::string(999, 'r') + "\n";
  const std::uint64_t size = 100000 * line.size();
  std::uint64_t bytesRead = 0;
  BoundedLines out;
  SplitLastLines(
      size, kHistoryLineLimit, 3,
      [&](std::uint64_t offset, char* bytes, std::size_t n) {
        bytesRead += n;
        for (std::size_t i = 0; i < n; ++i) bytes[i] = line[(offset + i) % line.size()];
        return true;
      },
      out);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2], line.substr(0, 999));
  EXPECT_FALSE(out.fromStart);
  // Three lines take 3000 bytes, well inside the 65,536 allowed.
  EXPECT_LE(bytesRead, 64u * 1024) << "one block holds the last three lines";
}

// A first run has no file yet, so this must not be reported as a problem, unlike a FIFO or a
// device in its place.
TEST(History, AMissingFileIsAnEmptyHistory) {
  TempFolder folder;
  const HistoryContents contents = ReadHistory(folder.Path() / "none.jsonl");
  EXPECT_TRUE(contents.records.empty());
  EXPECT_TRUE(contents.problem.empty()) << contents.problem;
}

TEST(History, AFailedWriteReportsFalseWithoutThrowing) {
  TempFolder folder;
  const fs::path blocker = folder.Path() / "a-file";
  // The temporary stream closes at the end of this statement, so the byte is in the file before
  // the appends are tried.
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(AppendHistory(blocker / "history.jsonl", SampleRecord()));  // parent is a file
  EXPECT_FALSE(AppendHistory(folder.Path(), SampleRecord()));              // a folder
  EXPECT_FALSE(AppendHistory({}, SampleRecord()));
  EXPECT_EQ(ReadAll(blocker), "x");
}

// The byte 0xFF can't occur in UTF-8, and the JSON library's default dump throws on it. The record
// must be kept with U+FFFD, the bytes EF BF BD, in its place, while the valid accented path stays
// unchanged.
TEST(History, TextThatIsNotUtf8StillGivesARecord) {
  TempFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  UpdateRecord record = SampleRecord();
  record.deviceName = "COM\xff";
  ASSERT_TRUE(AppendHistory(file, record));
  const auto records = ReadHistory(file).records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].imageFile, record.imageFile);
  EXPECT_EQ(records[0].deviceName, "COM\xEF\xBF\xBD");
}

// The lengths matter: 56 bytes leave too little room in the 64-byte block for the padding and
// length, forcing a second one, and a million bytes fill 15,625 blocks exactly.
TEST(Sha256Hex, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Traces the length, as the text itself may be a million characters.
    SCOPED_TRACE(c.input.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(Sha256Hex({bytes, c.input.size()}), c.digest);
  }
}

TEST(UtcNowText, IsTodaysUtcTimeInIsoForm) {
  const std::string text = UtcNowText();
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << text;
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(today.year()),
                static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
  EXPECT_EQ(text.substr(0, 10), date);  // may differ only in the second around midnight
}

// The 900 ms are dropped, not rounded up to second 29.
TEST(UtcText, IsIso8601ToTheSecond) {
  using namespace std::chrono;
  EXPECT_EQ(UtcText(sys_days{2027y / January / 2} + 16h + 20min + 28s + 900ms), "2027-01-02T16:20:28Z");
}

// regex_match needs the whole text to fit, so a suffix after the fourth number fails.
TEST(ToolVersionText, IsTheProjectsFourPartVersion) {
  EXPECT_TRUE(std::regex_match(ToolVersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ToolVersionText();
}

}  // namespace
}  // namespace castorel
