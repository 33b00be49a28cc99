// A programming run over a boot library whose every answer the input may bend: failing
// HRESULTs, device error codes, any chip ID, applet statuses, buffers and byte counts. Whatever
// happens, the run reports once, writes image chunks only into SRAM above the applet, and
// claims success only when the whole image reached the flash and the reset was written last.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/chip_map.h"
#include "samba/com_error.h"
#include "samba/programming_procedure.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using castorel::HResult;

using castorel::chip::kChipIdMask;
using castorel::chip::kChipIdRegister;
using castorel::chip::kMailboxArg0;
using castorel::chip::kMailboxArg1;
using castorel::chip::kMailboxArg2;
using castorel::chip::kMailboxCommand;
using castorel::chip::kMailboxStatus;
using castorel::chip::kResetControl;
using castorel::chip::kResetEverything;
constexpr std::int32_t kHandle = 7;

struct World {
  explicit World(FuzzedDataProvider& input) : input(input) {}

  // Mostly honest: most choices come out as the first option.
  int Next(int last) { return input.remaining_bytes() > 0 ? input.ConsumeIntegralInRange(0, last) : 0; }
  std::uint32_t Any() { return input.remaining_bytes() > 0 ? input.ConsumeIntegral<std::uint32_t>() : 0; }

  FuzzedDataProvider& input;
  std::uint32_t chipId = 0;
  std::map<std::uint32_t, std::uint32_t> words;
  std::vector<std::uint8_t> flash;  // as long as the image; writes past it are dropped
  std::uint32_t appletEnd = 0;      // 0 until the applet is uploaded
  std::uint32_t lastChunkAddress = 0;
  std::vector<std::uint8_t> lastChunk;
  bool opened = false;
  bool closed = false;
  bool resetWritten = false;
  bool callAfterReset = false;
};

class RandomBootLibrary final : public castorel::BootLibrary {
 public:
  explicit RandomBootLibrary(World& world) : m_w(world) {}

  HResult Close(std::int32_t handle) override {
    FUZZ_CHECK(m_w.opened && !m_w.closed && handle == kHandle);
    m_w.closed = true;
    return m_w.Next(15) == 15 ? static_cast<HResult>(0x80004005) : castorel::kSOk;
  }
  HResult Open(const char* name, std::int32_t* handle) override {
    FUZZ_CHECK(name != nullptr && !m_w.opened);
    m_w.opened = true;
    *handle = kHandle;
    return Answer(nullptr);
  }
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* code) override {
    Enter(handle);
    if (address == kResetControl && value == kResetEverything) m_w.resetWritten = true;
    m_w.words[address] = value;
    return Answer(code);
  }
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* code) override {
    Enter(handle);
    FUZZ_CHECK(count > 0 && bytes != nullptr);
    const auto size = static_cast<std::uint32_t>(count);
    if (address == castorel::chip::kAppletLoadAddress) {
      FUZZ_CHECK(m_w.appletEnd == 0 && size <= castorel::chip::kAppletMaxBytes);
      m_w.appletEnd = address + size;
    } else {
      // An image chunk: inside SRAM, above the applet, never over it.
      FUZZ_CHECK(m_w.appletEnd != 0);
      FUZZ_CHECK(address >= m_w.appletEnd);
      FUZZ_CHECK(address < castorel::chip::kSramEndAddress && size <= castorel::chip::kSramEndAddress - address);
      m_w.lastChunkAddress = address;
      m_w.lastChunk.assign(bytes, bytes + size);
    }
    return Answer(code);
  }
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* code) override {
    Enter(handle);
    *value = address == kChipIdRegister ? m_w.chipId : m_w.words[address];
    // The count the applet reports is left alone: a device that lies about what it wrote is
    // beyond what any run can notice without reading the flash back.
    if (address != kMailboxArg0 && m_w.Next(15) == 15) *value = m_w.Any();
    return Answer(code);
  }
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* code) override {
    Enter(handle);
    FUZZ_CHECK(address == castorel::chip::kAppletLoadAddress && m_w.appletEnd != 0);
    RunApplet();
    return Answer(code);
  }
  HResult Scan(char**) override { return castorel::kENotImpl; }

 private:
  void Enter(std::int32_t handle) {
    FUZZ_CHECK(m_w.opened && !m_w.closed && handle == kHandle);
    if (m_w.resetWritten) m_w.callAfterReset = true;
  }

  // Done, a failing HRESULT, or a device error code.
  HResult Answer(std::int32_t* code) {
    if (code) *code = 0;
    switch (m_w.Next(31)) {
      case 30: return static_cast<HResult>(0x80000000u | m_w.Any());
      case 31:
        if (code) *code = static_cast<std::int32_t>(m_w.Any());
        return castorel::kSOk;
      default: return castorel::kSOk;
    }
  }

  // The applet's answer to the mailbox: honest unless the input says otherwise.
  void RunApplet() {
    std::map<std::uint32_t, std::uint32_t>& m = m_w.words;
    m[kMailboxStatus] = m_w.Next(15) == 15 ? m_w.Any() : 0;
    switch (m[kMailboxCommand]) {
      case 0: {  // initialise: a buffer right after the applet, near its edges, or anywhere
        std::uint32_t& address = m[kMailboxArg1];
        std::uint32_t& size = m[kMailboxArg2];
        switch (m_w.Next(7)) {
          case 6:
            address = m_w.appletEnd + static_cast<std::uint32_t>(m_w.input.ConsumeIntegralInRange(-256, 256));
            break;
          case 7: address = m_w.Any(); break;
          default: address = (m_w.appletEnd + 3) & ~3u; break;
        }
        switch (m_w.Next(7)) {
          case 6:
            size = castorel::chip::kSramEndAddress - address +
                   static_cast<std::uint32_t>(m_w.input.ConsumeIntegralInRange(-8, 8));
            break;
          case 7: size = m_w.Any(); break;
          default: size = 0x1000; break;
        }
        break;
      }
      case 2: {  // write: what the buffer holds goes to the flash, perhaps only in part
        const std::uint32_t count = m[kMailboxArg1];
        std::uint32_t written = count;
        if (m_w.Next(7) == 7) written = m_w.Any() % (count + 2);
        const std::uint32_t offset = m[kMailboxArg2];
        if (m[kMailboxArg0] == m_w.lastChunkAddress && offset < m_w.flash.size()) {
          const std::size_t n = std::min<std::size_t>({written, m_w.lastChunk.size(), m_w.flash.size() - offset});
          std::copy_n(m_w.lastChunk.begin(), n, m_w.flash.begin() + offset);
        }
        m[kMailboxArg0] = written;
        break;
      }
      default: break;
    }
  }

  World& m_w;
};

class Host final : public castorel::ProgrammingHost {
 public:
  explicit Host(World& world) : m_w(world) {}
  std::optional<std::string> AskDeviceName() override {
    if (m_w.Next(15) == 15) return std::nullopt;
    return std::string("\\usb\\COM9");
  }
  const castorel::FirmwareView* AskFirmware() override { return m_w.Next(15) == 15 ? nullptr : &view; }
  void ProgramStep(std::uint32_t written, std::uint32_t total) override {
    FUZZ_CHECK(total == static_cast<std::uint32_t>(view.count));
    FUZZ_CHECK(written > lastStep && written <= total);
    lastStep = written;
  }
  void ProgrammingDone(std::int32_t result, HResult) override {
    ++doneCount;
    doneResult = result;
  }

  castorel::FirmwareView view;
  std::uint32_t lastStep = 0;
  int doneCount = 0;
  std::int32_t doneResult = 0;

 private:
  World& m_w;
};

class Platform final : public castorel::ProgrammingPlatform {
 public:
  explicit Platform(World& world) : m_w(world) {}
  HResult InitializeCom() override {
    ++comInitialised;
    comFailed = m_w.Next(31) == 31;
    return comFailed ? static_cast<HResult>(0x80000000u | m_w.Any()) : castorel::kSOk;
  }
  void UninitializeCom() override { ++comUninitialised; }
  std::unique_ptr<castorel::BootLibrary> CreateBootLibrary() override {
    switch (m_w.Next(31)) {
      case 30: return nullptr;
      case 31: throw castorel::ComError(static_cast<HResult>(0x80040154));
      default: return std::make_unique<RandomBootLibrary>(m_w);
    }
  }
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override {
    switch (m_w.Next(15)) {
      case 14: return std::nullopt;
      case 15:
        return std::vector<std::uint8_t>(
            m_w.input.ConsumeIntegralInRange<std::size_t>(0, castorel::chip::kAppletMaxBytes + 8));
      default: return std::vector<std::uint8_t>(1500, 0xEA);
    }
  }

  int comInitialised = 0;
  bool comFailed = false;
  int comUninitialised = 0;

 private:
  World& m_w;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  World world(input);
  static constexpr std::uint32_t kChips[] = {0x270B0940, 0x270D0A41, 0x27000940, 0x27000A40};
  world.chipId =
      input.ConsumeBool() ? kChips[input.ConsumeIntegralInRange(0, 3)] : input.ConsumeIntegral<std::uint32_t>();
  // Small images mostly; the limits of both chips now and then.
  static constexpr std::int32_t kSizes[] = {0, 1, 0x40000, 0x40001, 0x80000, 0x80001, -1};
  std::int32_t count = input.ConsumeBool() ? kSizes[input.ConsumeIntegralInRange(0, 6)]
                                           : input.ConsumeIntegralInRange<std::int32_t>(1, 9000);
  // Bytes that differ from their neighbours and from erased flash, so a misplaced chunk shows.
  std::vector<std::uint8_t> image(count > 0 ? static_cast<std::size_t>(count) : 0);
  static constexpr char kPattern[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@";
  for (std::size_t i = 0; i < image.size(); i += sizeof(kPattern) - 1)
    std::copy_n(kPattern, std::min(sizeof(kPattern) - 1, image.size() - i),
                image.begin() + static_cast<std::ptrdiff_t>(i));
  world.flash.assign(image.size(), 0xFF);

  Host host(world);
  host.view.count = count;
  host.view.bytes = image.data();
  Platform platform(world);

  const std::int32_t result = castorel::RunProgramming(platform, host);

  FUZZ_CHECK(host.doneCount == 1);
  FUZZ_CHECK(host.doneResult == result);
  FUZZ_CHECK(platform.comInitialised == 1);
  // A device code may equal any result, -1 included, so the outcome of the set-up is asked.
  FUZZ_CHECK(platform.comUninitialised == (platform.comFailed ? 0 : 1));
  if (platform.comFailed) FUZZ_CHECK(result == castorel::ProgrammingResult::kComInitFailed && !world.opened);
  FUZZ_CHECK(!world.callAfterReset);
  if (result == castorel::ProgrammingResult::kSuccess) {
    FUZZ_CHECK(world.resetWritten);
    FUZZ_CHECK(count > 0 && host.lastStep == static_cast<std::uint32_t>(count));
    const std::uint32_t masked = world.chipId & kChipIdMask;
    FUZZ_CHECK((masked == 0x27000940 && count <= 0x40000) || (masked == 0x27000A40 && count <= 0x80000));
    FUZZ_CHECK(std::equal(image.begin(), image.end(), world.flash.begin()));
  }
  // A device once opened is closed, unless a COM error ended the run.
  if (world.opened && result != castorel::ProgrammingResult::kComError) FUZZ_CHECK(world.closed);
  return 0;
}
