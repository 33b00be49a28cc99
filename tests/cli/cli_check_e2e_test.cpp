// The device's own check of every write: bytes damaged on their way into the device's buffer
// fail the run with a code of their own and leave the chip in its boot monitor, a rerun mends
// only what differs, and an identical re-flash sends no chunk at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/output_schema.h"
#include "tests/support/sim_process.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;
using testing::SimProcess;
using testing::WriteFileBytes;

struct ChipCase {
  const char* chip;
  const char* model;
};
constexpr ChipCase kChips[] = {{"sam7s256", "VI640"}, {"sam7s512", "VI680"}};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// One run of castorel flash --json on the sim; the device object of its output.
class CliCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_holder.Folder();
    ::setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
  }

  // An image of three chunks and a bit, written as the model's only image.
  fs::path Folder(const ChipCase& c) {
    const fs::path dir = m_root / c.chip;
    fs::create_directories(dir / "firmware");
    WriteFileBytes(dir / "firmware" / (std::string(c.model) + "_2_0_0.bin"), m_image);
    return dir;
  }

  nlohmann::json Flash(const SimProcess& sim, const ChipCase& c, const fs::path& dir, int* exitCode) {
    const testing::CliRun run = testing::RunCastorel(
        {"flash", "--port", sim.Link().string(), "--model", c.model, "--dir", dir.string(), "--json"});
    *exitCode = run.exitCode;
    EXPECT_TRUE(testing::MatchesOutputSchema(run.out, "flash")) << run.out;
    const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    if (!out.is_object() || out["devices"].size() != 1) {
      ADD_FAILURE() << run.out << run.err;
      return {};
    }
    return out["devices"][0];
  }

  SimProcess m_holder{CASTOREL_SIM_PATH};  // never started: its folder holds the images
  fs::path m_root;
  std::vector<std::uint8_t> m_image = testing::SteppedBytes(170001, 11, 3);
};

TEST_F(CliCheck, ADamagedUploadFailsWithItsOwnCodeLeavesTheMonitorAndARerunMendsIt) {
  for (const ChipCase& c : kChips) {
    SCOPED_TRACE(c.chip);
    const fs::path dir = Folder(c);
    SimProcess sim{CASTOREL_SIM_PATH};
    // The second transfer of data: inside the first chunk, past the applet's own upload.
    ASSERT_TRUE(sim.Start(c.chip, {"--corrupt-upload", "2"})) << sim.Error();
    int exitCode = 0;
    const nlohmann::json failed = Flash(sim, c, dir, &exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(failed["result"], "0x0000F109");
    EXPECT_EQ(failed["result_name"], "device_differs");
    EXPECT_EQ(failed["device_check"], "differs");
    EXPECT_EQ(failed["image_crc32"], Hex(Crc32(m_image)));
    ASSERT_TRUE(failed["device_crc32"].is_string());
    EXPECT_NE(failed["device_crc32"], failed["image_crc32"]);
    EXPECT_EQ(failed["reset"], "not sent");
    EXPECT_NE(failed["explanation"].get<std::string>().find("still in update mode"), std::string::npos);
    EXPECT_NE(failed["message"].get<std::string>().find("the device holds different bytes than were sent"),
              std::string::npos)
        << failed["message"];

    const nlohmann::json mended = Flash(sim, c, dir, &exitCode);
    EXPECT_EQ(exitCode, 0) << mended.dump();
    EXPECT_EQ(mended["result_name"], "success");
    EXPECT_EQ(mended["device_check"], "matched");
    EXPECT_EQ(mended["device_crc32"], Hex(Crc32(m_image)));
    EXPECT_EQ(mended["chunks_skipped"], 3) << "only the damaged chunk is sent again";
    sim.Stop();
    EXPECT_EQ(sim.ReportValue("resets"), 1.0) << "the failed run left the chip in its monitor";
    EXPECT_TRUE(testing::FlashHolds(sim, m_image));
  }
  const nlohmann::json history = testing::HistoryJson({})["records"];
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0]["device_check"], "differs");
  EXPECT_TRUE(history[0]["device_crc32"].is_string());
  EXPECT_EQ(history[1]["device_check"], "matched");
}

// The page checksums taken before writing show every page equal: nothing is sent or
// programmed, and those checksums are the end check.
TEST_F(CliCheck, AnIdenticalReflashSendsNoChunkAndItsPageChecksumsAreTheCheck) {
  for (const ChipCase& c : kChips) {
    SCOPED_TRACE(c.chip);
    const fs::path dir = Folder(c);
    const fs::path held = m_root / (std::string(c.chip) + "-held.bin");
    WriteFileBytes(held, m_image);
    SimProcess sim{CASTOREL_SIM_PATH};
    ASSERT_TRUE(sim.Start(c.chip, {"--flash-image", held.string()})) << sim.Error();
    int exitCode = 0;
    const nlohmann::json device = Flash(sim, c, dir, &exitCode);
    EXPECT_EQ(exitCode, 0) << device.dump();
    EXPECT_EQ(device["device_check"], "matched");
    EXPECT_TRUE(device["device_crc32"].is_null()) << "no range checksum asked";
    EXPECT_EQ(device["chunks_skipped"], 4);
    sim.Stop();
    EXPECT_EQ(sim.ReportValue("pages_programmed"), 0.0);
    EXPECT_LT(sim.ReportValue("bytes_in").value_or(1e9), 10000.0) << "the applet and commands only";
    EXPECT_EQ(sim.ReportValue("resets"), 1.0);
  }
}

}  // namespace
}  // namespace castorel
