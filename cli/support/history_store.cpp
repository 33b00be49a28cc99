#include "cli/support/history_store.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/platform/platform_path.h"
#include "cli/platform/self_helper.h"
#include "history/history_file.h"

namespace castorel::cli {
namespace {

constexpr char kHistoryArea[] = "history";

std::string Dump(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// For tests: a file system that answers only after this many seconds, in the helper.
void StallWhenAsked() {
  if (const char* stall = std::getenv("CASTOREL_TEST_HISTORY_STALL_S"); stall != nullptr) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(stall)));
  }
}

std::string AppendAll(const std::filesystem::path& file, const std::string& request) {
  nlohmann::json problems = nlohmann::json::array();
  std::size_t start = 0;
  while (start < request.size()) {
    std::size_t end = request.find('\n', start);
    if (end == std::string::npos) end = request.size();
    const std::string line = request.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string why;
    try {
      if (!AppendHistory(file, FromJson(nlohmann::json::parse(line)), &why) && why.empty()) why = "unknown failure";
    } catch (const std::exception& error) {
      why = std::string("no record: ") + error.what();
    }
    problems.push_back(why);
  }
  return Dump(problems);
}

// The reply to a read: one record a line as they are found (the file's own lines, or the last
// records), then a line of what else is to be known. Written in parts, so that a long history
// keeps the tool's limit, which is for each part, from running out.
void ReplyWithRecords(const std::filesystem::path& file, std::size_t last, HelperReplyStream& reply) {
  std::string part;
  const auto flush = [&](std::size_t above) {
    if (part.size() <= above) return;
    reply.Write(part);
    part.clear();
  };
  std::string problem;
  std::size_t skippedLong = 0, skippedDamaged = 0;
  if (last == 0) {
    // The file's lines pass as they are; the tool reads them as records.
    const BoundedLines read = ReadBoundedLines(file, kHistoryLineLimit, [&](std::vector<std::string>& lines) {
      for (const std::string& line : lines) {
        if (IsBlankHistoryLine(line)) continue;
        part += line;
        part += '\n';
      }
      lines.clear();
      flush(1u << 20);
    });
    problem = read.problem;
    skippedLong = read.tooLong;
  } else {
    const HistoryContents contents = ReadHistory(file, kHistoryLineLimit, last);
    for (const UpdateRecord& record : contents.records) part += Dump(ToJson(record)) + "\n";
    problem = contents.problem;
    skippedLong = contents.skippedLong;
    skippedDamaged = contents.skippedDamaged;
  }
  part += Dump({{"problem", problem}, {"skipped_long", skippedLong}, {"skipped_damaged", skippedDamaged}});
  flush(0);
}

}  // namespace

AppendOutcome AppendThroughHelper(const std::filesystem::path& file, const std::vector<UpdateRecord>& records,
                                  std::chrono::milliseconds limit) {
  AppendOutcome out;
  std::string request;
  for (const UpdateRecord& record : records) request += Dump(ToJson(record)) + "\n";
  const HelperReply reply = AskSelfHelper({kHistoryArea, "append", Utf8Path(file)}, request, limit);
  if (!reply.started) {
    // No helper to be had: written here rather than lost.
    for (const UpdateRecord& record : records) {
      std::string why;
      out.problems.push_back(AppendHistory(file, record, &why) ? std::string() : why.empty() ? reply.problem : why);
    }
    out.answered = true;
    return out;
  }
  if (!reply.answered) return out;
  out.answered = true;
  const nlohmann::json problems = nlohmann::json::parse(reply.reply, nullptr, false);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool told = problems.is_array() && i < problems.size() && problems[i].is_string();
    out.problems.push_back(told ? problems[i].get<std::string>() : "the helper gave no answer for it");
  }
  return out;
}

ReadOutcome ReadThroughHelper(const std::filesystem::path& file, std::size_t last, std::chrono::milliseconds limit) {
  ReadOutcome out;
  const HelperReply reply = AskSelfHelper({kHistoryArea, "read", Utf8Path(file)}, std::to_string(last), limit);
  if (!reply.started) {
    out.answered = true;
    out.contents = ReadHistory(file, kHistoryLineLimit, last);
    return out;
  }
  if (!reply.answered) return out;
  out.answered = true;
  // Every line but the last is a record; the last tells the rest.
  const std::size_t end = reply.reply.rfind('\n');
  const std::string trailer = end == std::string::npos ? reply.reply : reply.reply.substr(end + 1);
  const nlohmann::json json = nlohmann::json::parse(trailer, nullptr, false);
  try {
    out.contents.problem = json.at("problem").get<std::string>();
    out.contents.skippedLong = json.at("skipped_long").get<std::size_t>();
    out.contents.skippedDamaged = json.at("skipped_damaged").get<std::size_t>();
  } catch (const std::exception&) {
    out.contents = {};
    out.contents.problem = "the helper that reads it gave no readable answer";
    return out;
  }
  for (std::size_t start = 0; end != std::string::npos && start < end;) {
    const std::size_t stop = reply.reply.find('\n', start);
    if (std::optional<UpdateRecord> record = RecordOfLine(reply.reply.substr(start, stop - start))) {
      out.contents.records.push_back(std::move(*record));
    } else {
      ++out.contents.skippedDamaged;
    }
    start = stop + 1;
  }
  return out;
}

int RunHistoryHelper(const std::vector<std::string>& arguments) {
  // history append|read FILE IN OUT
  if (arguments.size() != 5 || arguments[0] != kHistoryArea) return 2;
  const std::string& action = arguments[1];
  const std::filesystem::path file = PathFromUtf8(arguments[2]);
  const std::optional<std::string> request = ReadHelperRequest(arguments[3]);
  if (!request) return 1;
  StallWhenAsked();
  if (action == "append") {
    WriteHelperReply(arguments[4], AppendAll(file, *request));
  } else if (action == "read") {
    // The request is how many of the last records to read; 0 or nothing: all.
    HelperReplyStream reply(arguments[4]);
    ReplyWithRecords(file, static_cast<std::size_t>(std::strtoull(request->c_str(), nullptr, 10)), reply);
  } else {
    return 2;
  }
  return 0;
}

}  // namespace castorel::cli
