// castorel list: the firmware catalogue of a folder, as the program builds it there.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/firmware_catalogue.h"
#include "catalogue/text_encoding.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/model_option.h"

namespace {

using castorel::Firmware;
using castorel::FirmwareCatalogue;

struct ListOptions {
  std::string dir;  // empty: the current directory
  castorel::DeviceType model = castorel::kDeviceVI640;
  bool json = false;
};

struct ListSection {
  const char* jsonKey;
  const char* heading;
  const wchar_t* pattern;
  const std::vector<Firmware>* records;
  std::int32_t current;
  bool isImage;  // images show their whole version text, update files one level less
};

std::vector<ListSection> SectionsOf(const FirmwareCatalogue& catalogue) {
  return {
      {"images640", "VI640 images", castorel::kImages640Pattern, &catalogue.m_images640, catalogue.m_current640, true},
      {"images680", "VI680 images", castorel::kImages680Pattern, &catalogue.m_images680, catalogue.m_current680, true},
      {"dfu", "Bluetooth base firmware", castorel::kDfuPattern, &catalogue.m_dfuFiles, catalogue.m_currentDfu, false},
      {"fpu", "Bluetooth feature packs", castorel::kFpuPattern, &catalogue.m_fpuFiles, catalogue.m_currentFpu, false},
  };
}

std::wstring VersionText(const ListSection& section, const Firmware& record) {
  return section.isImage ? castorel::ImageVersionText(record) : castorel::UpdateVersionText(record);
}

std::string Utf8(const std::wstring& text) { return castorel::Utf8FromWide(text); }

bool ParseListOptions(const std::vector<std::string>& args, ListOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    const auto takeValue = [&](const std::string& option) {
      if (arg.rfind(option + "=", 0) == 0) {
        value = arg.substr(option.size() + 1);
        return true;
      }
      if (arg != option) return false;
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "castorel list: %s needs a value\n", option.c_str());
        value.clear();
        return false;
      }
      value = args[++i];
      return true;
    };

    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--dir" || arg.rfind("--dir=", 0) == 0) {
      if (!takeValue("--dir")) return false;
      if (value.empty()) {
        std::fprintf(stderr, "castorel list: --dir needs a folder\n");
        return false;
      }
      options->dir = value;
    } else if (arg == "--model" || arg.rfind("--model=", 0) == 0) {
      if (!takeValue("--model")) return false;
      const auto model = ParseModelName(value);
      if (!model) {
        std::fprintf(stderr, "castorel list: unknown model '%s' (expected VI640 or VI680)\n", value.c_str());
        return false;
      }
      options->model = *model;
    } else {
      std::fprintf(stderr, "castorel list: unknown option '%s'\n", arg.c_str());
      return false;
    }
  }
  return true;
}

void PrintJson(const FirmwareCatalogue& catalogue, castorel::DeviceType model) {
  std::string out = "{\"model\":\"" + ModelName(model) + "\",\"title\":" +
                    JsonString(castorel::ComposeTitle(catalogue, model));
  for (const ListSection& section : SectionsOf(catalogue)) {
    out += ",\"" + std::string(section.jsonKey) + "\":[";
    bool first = true;
    for (const Firmware& record : *section.records) {
      if (!first) out += ',';
      first = false;
      out += "{\"path\":" + JsonString(record.file.FullPath()) +
             ",\"name\":" + JsonString(record.file.fname + record.file.ext) +
             ",\"major\":" + std::to_string(record.major) + ",\"minor\":" + std::to_string(record.minor) +
             ",\"build\":" + std::to_string(record.build) + ",\"version\":" + JsonString(VersionText(section, record)) +
             "}";
    }
    out += ']';
  }
  out += "}\n";
  std::fputs(out.c_str(), stdout);
}

void PrintTable(const FirmwareCatalogue& catalogue, castorel::DeviceType model, const std::string& folder) {
  std::printf("Firmware catalogue of %s (model %s)\n", folder.c_str(), ModelName(model).c_str());
  for (const ListSection& section : SectionsOf(catalogue)) {
    std::printf("\n%s (%s):\n", section.heading, Utf8(section.pattern).c_str());
    if (section.records->empty()) {
      std::printf("    (none)\n");
      continue;
    }
    std::printf("    %-32s %6s %6s %6s  %s\n", "name", "major", "minor", "build", "version");
    for (std::size_t i = 0; i < section.records->size(); ++i) {
      const Firmware& record = (*section.records)[i];
      const bool current = static_cast<std::int64_t>(i) == section.current;
      std::printf("  %c %-32s %6d %6d %6d  %s\n", current ? '*' : ' ',
                  Utf8(record.file.fname + record.file.ext).c_str(), record.major, record.minor, record.build,
                  Utf8(VersionText(section, record)).c_str());
    }
  }
  std::printf("\n* current record\nTitle: %s\n", Utf8(castorel::ComposeTitle(catalogue, model)).c_str());
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

int RunListCommand(const std::vector<std::string>& args) {
  ListOptions options;
  if (!ParseListOptions(args, &options)) {
    std::fprintf(stderr, "usage: castorel list [--dir DIR] [--model VI640|VI680] [--json]\n");
    return 2;
  }
  // The catalogue's patterns are relative to the current directory, as in the program.
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    std::fprintf(stderr, "castorel list: cannot open folder '%s': %s\n", options.dir.c_str(), std::strerror(errno));
    return 1;
  }

  FirmwareCatalogue catalogue;
  for (const std::wstring& path : catalogue.ScanCatalogue()) {
    std::fprintf(stderr, "castorel list: left out, path too long: %s\n", Utf8(path).c_str());
  }
  if (options.json) {
    PrintJson(catalogue, options.model);
  } else {
    PrintTable(catalogue, options.model, CurrentFolder());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
