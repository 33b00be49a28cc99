// castorel list: the firmware catalogue of a folder, as the program builds it there.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/firmware_catalogue.h"
#include "common/text_encoding.h"
#include "cli/support/catalogue_folder.h"
#include "cli/commands.h"
#include "cli/support/folder_check.h"
#include "cli/output/json_output.h"
#include "cli/support/model_option.h"
#include "cli/platform/platform_path.h"

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

struct ListOptions {
  std::string dir;    // empty: the current folder
  std::string model;  // empty: every model's images, titled for the VI640
  bool json = false;
};

// One block of the output. records points into the catalogue, so the catalogue must outlive the
// section.
struct ListSection {
  const char* jsonKey;
  const char* heading;
  const wchar_t* pattern;
  const std::vector<Firmware>* records;
  // Index into records; a negative value matches no row, so nothing is marked.
  std::int32_t current;
  bool isImage;  // images show their whole version text, update files one level less
};

struct ListResult {
  fs::path folder;
  DeviceType model = kDeviceVI640;
  std::wstring title;
  std::vector<ListSection> sections;
};

std::string Utf8(const std::wstring& text) { return Utf8FromWide(text); }

std::wstring VersionText(const ListSection& section, const Firmware& record) {
  return section.isImage ? ImageVersionText(record) : UpdateVersionText(record);
}

// The sections to show: a named model hides the other model's images.
// kDeviceUnknown: every model.
std::vector<ListSection> SectionsOf(const FirmwareCatalogue& catalogue, DeviceType only) {
  std::vector<ListSection> sections;
  if (only == kDeviceUnknown || only == kDeviceVI640) {
    sections.push_back(
        {"images640", "VI640 images", kImages640Pattern, &catalogue.m_images640, catalogue.m_current640, true});
  }
  if (only == kDeviceUnknown || only == kDeviceVI680) {
    sections.push_back(
        {"images680", "VI680 images", kImages680Pattern, &catalogue.m_images680, catalogue.m_current680, true});
  }
  // The two Bluetooth sections do not depend on the model and come after the images in both output
  // forms.
  sections.push_back(
      {"dfu", "Bluetooth base firmware", kDfuPattern, &catalogue.m_dfuFiles, catalogue.m_currentDfu, false});
  sections.push_back(
      {"fpu", "Bluetooth feature packs", kFpuPattern, &catalogue.m_fpuFiles, catalogue.m_currentFpu, false});
  return sections;
}

Json ToJson(const ListResult& result) {
  Json out = JsonEnvelope();
  out["folder"] = Utf8Path(result.folder);
  out["model"] = ModelName(result.model);
  out["title"] = Utf8(result.title);
  for (const ListSection& section : result.sections) {
    Json records = Json::array();
    for (std::size_t i = 0; i < section.records->size(); ++i) {
      const Firmware& record = (*section.records)[i];
      records.push_back({{"path", Utf8(record.file.FullPath())},
                         {"name", Utf8(record.file.fname + record.file.ext)},
                         {"major", record.major},
                         {"minor", record.minor},
                         {"build", record.build},
                         {"version", Utf8(VersionText(section, record))},
                         {"current", static_cast<std::int64_t>(i) == section.current}});
    }
    out[section.jsonKey] = std::move(records);
  }
  return out;
}

void PrintTable(const ListResult& result) {
  std::printf("Firmware catalogue of %s (model %s)\n", Utf8Path(result.folder).c_str(),
              ModelName(result.model).c_str());
  for (const ListSection& section : result.sections) {
    std::printf("\n%s (%s):\n", section.heading, NativePattern(".", section.pattern).substr(2).c_str());
    if (section.records->empty()) {
      std::printf("    (none)\n");
      continue;
    }
    std::printf("    %-32s %6s %6s %6s  %s\n", "name", "major", "minor", "build", "version");
    for (std::size_t i = 0; i < section.records->size(); ++i) {
      const Firmware& record = (*section.records)[i];
      // The index is widened to a signed type, so a negative current is compared as it is and not
      // as a large unsigned number.
      const bool current = static_cast<std::int64_t>(i) == section.current;
      std::printf("  %c %-32s %6d %6d %6d  %s\n", current ? '*' : ' ',
                  Utf8(record.file.fname + record.file.ext).c_str(), record.major, record.minor, record.build,
                  Utf8(VersionText(section, record)).c_str());
    }
  }
  std::printf("\n* current record\nTitle: %s\n", Utf8(result.title).c_str());
}

int RunList(const ListOptions& options) {
  std::error_code ec;
  const fs::path folder = CatalogueFolder(PathFromUtf8(options.dir), ec);
  if (ec) {
    std::fprintf(stderr, "castorel list: cannot open folder '%s': %s\n",
                 options.dir.empty() ? "." : options.dir.c_str(), ec.message().c_str());
    return ExitCode::kFailed;
  }
  FirmwareCatalogue catalogue;
  for (const std::wstring& path : catalogue.ScanCatalogue(*SystemFileSearchUnder(folder))) {
    std::fprintf(stderr, "castorel list: left out, path too long: %s\n", Utf8(path).c_str());
  }
  const DeviceType model = ParseModelName(options.model).value_or(kDeviceUnknown);
  ListResult result;
  result.folder = folder;
  result.model = model == kDeviceUnknown ? kDeviceVI640 : model;
  result.title = ComposeTitle(catalogue, result.model);
  result.sections = SectionsOf(catalogue, model);
  if (options.json) {
    // Names that are not UTF-8 show U+FFFD, so the output stays valid JSON.
    std::fputs(JsonLine(ToJson(result)).c_str(), stdout);
  } else {
    PrintTable(result);
  }
  return std::fflush(stdout) == 0 ? ExitCode::kDone : ExitCode::kFailed;
}

}  // namespace

// Case is ignored both in this check and in ParseModelName, so "vi680" is accepted and understood.
// The empty validator description leaves type_name as the value hint in the help.
CLI::Option* AddModelOption(CLI::App& command, std::string& model, const std::string& description) {
  return command.add_option("--model", model, description)
      ->type_name("VI640|VI680")
      ->check(CLI::IsMember({"VI640", "VI680"}, CLI::ignore_case).description(""));
}

CLI::Option* AddFolderOption(CLI::App& command, std::string& folder, const std::string& description) {
  return command.add_option("--dir", folder, description)
      ->type_name("DIR")
      ->check(CLI::Validator([](const std::string& text) { return FolderProblem(text); }, "", "folder"));
}

void AddListCommand(CLI::App& app, const OutputOptions&, int& exitCode) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list =
      app.add_subcommand("list", "Show the firmware images and update files in a folder, and the title text");
  AddFolderOption(*list, options->dir, "Folder holding firmware/ and updates/ (default: the current folder)");
  AddModelOption(*list, options->model, "Show only this model's images, and its title");
  list->add_flag("--json", options->json,
                 "One JSON object, {\"format\": 1, \"folder\", \"model\", \"title\", sections}; \"current\" marks the "
                 "record in use");
  list->callback([options, &exitCode] { exitCode = RunList(*options); });
}

}  // namespace castorel::cli
