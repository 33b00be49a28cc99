// The session recording format: what the writer writes, the reader reads back, and a file cut
// short anywhere still reads up to its last whole line.
#include "common/session_recording.h"

#include <gtest/gtest.h>

#include <sstream>

namespace castorel::recording {
namespace {

std::string WrittenSession() {
  std::string text;
  RecordingWriter writer([&](std::string_view line) {
    text += line;
    return true;
  });
  writer.Header({{"tool", "castorel 9"}, {"port", "COM3"}});
  writer.Piece(Direction::kToDevice, std::vector<std::uint8_t>{'V', '#'});
  writer.Piece(Direction::kToHost, std::vector<std::uint8_t>{0x0A, 0x0D, 0xFF});
  writer.Event("close");
  writer.ChipId(0x270B0940);
  writer.End(0x18);
  writer.End(0);  // the trailer stays the last line
  return text;
}

std::optional<Recording> Read(const std::string& text, std::string* problem) {
  std::istringstream in(text);
  return ReadRecording(in, problem);
}

TEST(SessionRecording, WhatIsWrittenReadsBack) {
  std::string problem;
  const std::optional<Recording> recording = Read(WrittenSession(), &problem);
  ASSERT_TRUE(recording) << problem;
  EXPECT_EQ(recording->header["tool"], "castorel 9");
  EXPECT_EQ(recording->header["format"], kFormatVersion);
  ASSERT_EQ(recording->pieces.size(), 2u);
  EXPECT_EQ(recording->Stream(Direction::kToDevice), (std::vector<std::uint8_t>{'V', '#'}));
  EXPECT_EQ(recording->Stream(Direction::kToHost), (std::vector<std::uint8_t>{0x0A, 0x0D, 0xFF}));
  EXPECT_LE(recording->pieces[0].micros, recording->pieces[1].micros);
  EXPECT_EQ(recording->chipId, 0x270B0940u);
  EXPECT_TRUE(recording->ended);
  EXPECT_EQ(recording->result, 0x18);
}

TEST(SessionRecording, CutAnywhereReadsUpToItsLastWholeLine) {
  const std::string whole = WrittenSession();
  const std::size_t headerEnd = whole.find('\n') + 1;
  for (std::size_t cut = headerEnd; cut < whole.size(); ++cut) {
    std::string problem;
    const std::optional<Recording> recording = Read(whole.substr(0, cut), &problem);
    ASSERT_TRUE(recording) << "cut at " << cut << ": " << problem;
    EXPECT_FALSE(recording->ended) << "cut at " << cut;
    std::size_t wholeLines = 0;
    for (std::size_t i = 0; i < cut; ++i) wholeLines += whole[i] == '\n';
    // Lines: header, two pieces, an event, the chip.
    EXPECT_EQ(recording->pieces.size(), std::min<std::size_t>(wholeLines > 0 ? wholeLines - 1 : 0, 2))
        << "cut at " << cut;
  }
}

TEST(SessionRecording, WhatIsNoRecordingIsSaid) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"", "no whole first line"},
      {"{\"type\":\"header\",\"format\":1}", "no whole first line"},
      {"{\"type\":\"data\",\"t\":0,\"dir\":\"h2d\",\"hex\":\"00\"}\n", "first line is no header"},
      {"not json\n", "first line is no header"},
      {"{\"type\":\"header\",\"format\":2}\n", "format 2"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(Read(c.text, &problem)) << c.text;
    EXPECT_NE(problem.find(c.said), std::string::npos) << c.text << " -> " << problem;
  }
}

TEST(SessionRecording, ALineThatCannotBeReadEndsTheRecordingThere) {
  const std::string text =
      "{\"type\":\"header\",\"format\":1}\n"
      "{\"type\":\"data\",\"t\":5,\"dir\":\"h2d\",\"hex\":\"4e23\"}\n"
      "{\"type\":\"data\",\"t\":6,\"dir\":\"h2d\",\"hex\":\"4e2\"}\n"
      "{\"type\":\"data\",\"t\":7,\"dir\":\"d2h\",\"hex\":\"0a0d\"}\n"
      "{\"type\":\"end\",\"t\":8,\"result\":0}\n";
  std::string problem;
  const std::optional<Recording> recording = Read(text, &problem);
  ASSERT_TRUE(recording) << problem;
  EXPECT_EQ(recording->pieces.size(), 1u);
  EXPECT_FALSE(recording->ended);
}

TEST(SessionRecording, AFailedWriteStopsTheWriter) {
  int calls = 0;
  RecordingWriter writer([&](std::string_view) { return ++calls < 2; });
  writer.Header({});
  writer.Piece(Direction::kToDevice, std::vector<std::uint8_t>{1});
  writer.Piece(Direction::kToDevice, std::vector<std::uint8_t>{2});
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace castorel::recording
