// castorel history: this tool's own update history, oldest first. Castorel.exe keeps none.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/support/history_store.h"
#include "cli/platform/platform_path.h"
#include "cli/output/record_json.h"
#include "cli/output/text_format.h"
#include "history/update_history.h"

namespace castorel::cli {
namespace {

struct HistoryOptions {
  bool json = false;
  std::size_t last = 0;  // 0: every record
};

std::string ChipText(const std::optional<std::uint32_t>& chipId) { return chipId ? ChipIdText(*chipId) : "-"; }

// "confirmed (VI640)", "not seen", "not checked": what the explanation alone leaves out.
std::string RestartText(const UpdateRecord& record) {
  return record.restartModel.empty() ? record.restart : record.restart + " (" + record.restartModel + ")";
}

int RunHistory(const HistoryOptions& options) {
  const std::filesystem::path file = DefaultHistoryPath();
  if (file.empty()) {
    std::fprintf(stderr, "castorel history: no folder for the history (set XDG_STATE_HOME or HOME)\n");
    return ExitCode::kFailed;
  }
  ReadOutcome read = ReadThroughHelper(file, options.last);
  if (!read.answered) {
    std::fprintf(stderr, "castorel history: %s did not answer within %lld s: its file system does not respond\n",
                 Utf8Path(file).c_str(), static_cast<long long>(kHistoryLimit.count()));
    return ExitCode::kFailed;
  }
  HistoryContents& contents = read.contents;
  if (!contents.problem.empty()) {
    std::fprintf(stderr, "castorel history: cannot read %s: %s\n", Utf8Path(file).c_str(), contents.problem.c_str());
    return ExitCode::kFailed;
  }
  if (contents.skippedLong + contents.skippedDamaged > 0) {
    std::fprintf(stderr, "castorel history: %zu lines of %s skipped (%zu longer than %zu bytes, %zu not a record)\n",
                 contents.skippedLong + contents.skippedDamaged, Utf8Path(file).c_str(), contents.skippedLong,
                 kHistoryLineLimit, contents.skippedDamaged);
  }
  std::vector<UpdateRecord>& records = contents.records;
  if (options.last != 0 && records.size() > options.last) {
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(options.last));
  }
  if (options.json) {
    Json list = Json::array();
    for (const UpdateRecord& record : records) list.push_back(RecordJson(record));
    Json out = JsonEnvelope();
    out["file"] = Utf8Path(file);
    out["records"] = std::move(list);
    std::fputs(JsonLine(out).c_str(), stdout);
  } else if (records.empty()) {
    std::printf("No update recorded yet (%s).\n", Utf8Path(file).c_str());
  } else {
    std::printf("Update history (%s):\n", Utf8Path(file).c_str());
    for (const UpdateRecord& record : records) {
      const std::string version = record.imageVersion.empty() ? "" : " " + record.imageVersion;
      std::printf("%s  %s %s  %s  %s  chip %s  result 0x%X  %.1fs  restart %s  %s%s\n    %s\n", record.time.c_str(),
                  record.tool.c_str(), record.toolVersion.c_str(), record.model.empty() ? "-" : record.model.c_str(),
                  record.deviceName.c_str(), ChipText(record.chipId).c_str(), static_cast<std::uint32_t>(record.result),
                  record.durationSeconds, RestartText(record).c_str(), record.imageFile.c_str(), version.c_str(),
                  record.explanation.c_str());
    }
  }
  return std::fflush(stdout) == 0 ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

void AddHistoryCommand(CLI::App& app, const OutputOptions&, int& exitCode) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* history =
      app.add_subcommand("history", "Show the updates this tool has made (Castorel.exe keeps no history)");
  history->add_flag("--json", options->json,
                    "One JSON object: {\"format\": 1, \"file\", \"records\": [...]}, oldest first");
  history->add_option("--last", options->last, "Only the last N records (N a whole number from 1)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && text.find_first_not_of('0') != std::string::npos && text.size() <= 9) return {};
            return "--last takes a whole number of records from 1 up, not '" + text + "'";
          },
          "", "whole number"));
  history->callback([options, &exitCode] { exitCode = RunHistory(*options); });
}

}  // namespace castorel::cli
