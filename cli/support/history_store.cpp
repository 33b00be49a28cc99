#include "cli/support/history_store.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/platform/platform_path.h"
#include "cli/platform/self_helper.h"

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

std::string ReadAll(const std::filesystem::path& file) {
  HistoryContents contents = ReadHistory(file);
  nlohmann::json records = nlohmann::json::array();
  for (const UpdateRecord& record : contents.records) records.push_back(ToJson(record));
  return Dump({{"problem", contents.problem},
               {"skipped_long", contents.skippedLong},
               {"skipped_damaged", contents.skippedDamaged},
               {"records", records}});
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

ReadOutcome ReadThroughHelper(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  ReadOutcome out;
  const HelperReply reply = AskSelfHelper({kHistoryArea, "read", Utf8Path(file)}, {}, limit);
  if (!reply.started) {
    out.answered = true;
    out.contents = ReadHistory(file);
    return out;
  }
  if (!reply.answered) return out;
  out.answered = true;
  const nlohmann::json json = nlohmann::json::parse(reply.reply, nullptr, false);
  try {
    out.contents.problem = json.at("problem").get<std::string>();
    out.contents.skippedLong = json.at("skipped_long").get<std::size_t>();
    out.contents.skippedDamaged = json.at("skipped_damaged").get<std::size_t>();
    for (const nlohmann::json& record : json.at("records")) out.contents.records.push_back(FromJson(record));
  } catch (const std::exception&) {
    out.contents = {};
    out.contents.problem = "the helper that reads it gave no readable answer";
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
    WriteHelperReply(arguments[4], ReadAll(file));
  } else {
    return 2;
  }
  return 0;
}

}  // namespace castorel::cli
