#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>

namespace castorel::sim {

const char* const kSimUsage =
    "usage: castorel-sim --chip sam7s256|sam7s512 [--chip-id HEX] [--link PATH] [--locked]\n"
    "                    [--dump FILE] [--report FILE] [--drop-after N] [--stall-after N]\n"
    "                    [--prog-error-page P] [--flash-image FILE] [--realtime]\n"
    "                    [--link-rate BYTES_PER_SECOND]\n";

namespace {

uint64_t parse_number(const std::string& option, const std::string& text, int base, uint64_t max) {
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(option + ": not a number: '" + text + "'");
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0' || errno == ERANGE || value > max) {
        throw UsageError(option + ": not a valid number: '" + text + "'");
    }
    return value;
}

}  // namespace

SimOptions parse_sim_options(const std::vector<std::string>& args) {
    SimOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
            return args[++i];
        };
        if (option == "--chip") {
            const std::string& name = value();
            options.model = find_chip_model(name);
            if (options.model == nullptr) throw UsageError("unknown chip '" + name + "'");
        } else if (option == "--chip-id") {
            std::string text = value();
            if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
            options.chip_id = static_cast<uint32_t>(parse_number(option, text, 16, UINT32_MAX));
        } else if (option == "--link") {
            options.link = value();
        } else if (option == "--locked") {
            options.locked = true;
        } else if (option == "--dump") {
            options.dump_file = value();
        } else if (option == "--report") {
            options.report_file = value();
        } else if (option == "--drop-after") {
            options.drop_after = parse_number(option, value(), 10, UINT64_MAX);
        } else if (option == "--stall-after") {
            options.stall_after = parse_number(option, value(), 10, UINT64_MAX);
        } else if (option == "--prog-error-page") {
            options.prog_error_page = static_cast<uint32_t>(parse_number(option, value(), 0, UINT32_MAX));
        } else if (option == "--flash-image") {
            options.flash_image_file = value();
        } else if (option == "--realtime") {
            options.realtime = true;
        } else if (option == "--link-rate") {
            options.link_rate = parse_number(option, value(), 10, UINT32_MAX);
            if (options.link_rate == 0) throw UsageError("--link-rate: must be at least 1 byte per second");
        } else {
            throw UsageError("unknown argument '" + option + "'");
        }
    }
    if (options.model == nullptr) throw UsageError("--chip is required");
    if (options.prog_error_page && *options.prog_error_page >= options.model->pages()) {
        throw UsageError("--prog-error-page: the chip has pages 0 to " + std::to_string(options.model->pages() - 1));
    }
    if (options.drop_after && options.stall_after) throw UsageError("--drop-after and --stall-after exclude each other");
    return options;
}

}  // namespace castorel::sim
