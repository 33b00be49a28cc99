#include "sim/sim_report.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace castorel::sim {

namespace {

void write_file_atomically(const std::string& path, const char* data, size_t size) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot replace " + path);
    }
}

}  // namespace

std::string format_report(Chip& chip) {
    const DeviceStats& s = chip.stats();
    unsigned locked_regions = 0;
    for (uint32_t i = 0; i < chip.controller_count(); ++i) locked_regions += std::popcount(chip.controller(i).lock_bits());
    const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer,
                  "{\n"
                  "  \"chip\": \"%s\",\n"
                  "  \"chip_id\": \"0x%08X\",\n"
                  "  \"commands\": %llu,\n"
                  "  \"bytes_in\": %llu,\n"
                  "  \"bytes_out\": %llu,\n"
                  "  \"go_runs\": %llu,\n"
                  "  \"go_failures\": %llu,\n"
                  "  \"pages_programmed\": %llu,\n"
                  "  \"pages_erased\": %llu,\n"
                  "  \"erase_all\": %llu,\n"
                  "  \"lock_bit_changes\": %llu,\n"
                  "  \"locked_regions\": %u,\n"
                  "  \"flash_errors\": %llu,\n"
                  "  \"resets\": %llu,\n"
                  "  \"disconnects\": %llu,\n"
                  "  \"realtime\": %s,\n"
                  "  \"virtual_seconds\": %.6f,\n"
                  "  \"device_seconds\": %.6f,\n"
                  "  \"round_trips\": %llu,\n"
                  "  \"round_trip_seconds\": %.6f,\n"
                  "  \"transfer_seconds\": %.6f,\n"
                  "  \"flash_busy_seconds\": %.6f\n"
                  "}\n",
                  std::string(chip.model().name).c_str(), chip.chip_id(),
                  static_cast<unsigned long long>(s.commands), static_cast<unsigned long long>(s.bytes_in),
                  static_cast<unsigned long long>(s.bytes_out), static_cast<unsigned long long>(s.go_runs),
                  static_cast<unsigned long long>(s.go_failures), static_cast<unsigned long long>(s.pages_programmed),
                  static_cast<unsigned long long>(s.pages_erased), static_cast<unsigned long long>(s.erase_all),
                  static_cast<unsigned long long>(s.lock_bit_changes), locked_regions,
                  static_cast<unsigned long long>(s.flash_errors), static_cast<unsigned long long>(s.resets),
                  static_cast<unsigned long long>(s.disconnects), chip.clock().realtime() ? "true" : "false",
                  chip.clock().seconds(), seconds(s.session_time()),
                  static_cast<unsigned long long>(s.round_trips), seconds(s.round_trips * kReplyRoundTrip),
                  seconds(s.transfer_time), seconds(s.flash_busy_time));
    return buffer;
}

void write_report(const std::string& path, Chip& chip) {
    const std::string text = format_report(chip);
    write_file_atomically(path, text.data(), text.size());
}

void write_flash_dump(const std::string& path, std::span<const uint8_t> flash) {
    write_file_atomically(path, reinterpret_cast<const char*>(flash.data()), flash.size());
}

}  // namespace castorel::sim
