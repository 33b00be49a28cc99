#pragma once
// A programming run against an in-memory chip: a boot library that records every call and plays
// the boot monitor and the flash applet on simulated SRAM and flash, plus a host and platform
// that log what they are asked. Everything lands in one event log, in order.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "samba/boot_library.h"
#include "samba/programming_procedure.h"

namespace castorel::testing {

// Target facts as the tests know them.
inline constexpr std::uint32_t kChipIdRegister = 0xFFFFF240;
inline constexpr std::uint32_t kFlashMode0 = 0xFFFFFF60;
inline constexpr std::uint32_t kFlashMode1 = 0xFFFFFF70;
inline constexpr std::uint32_t kResetControl = 0xFFFFFD00;
inline constexpr std::uint32_t kAppletAddress = 0x00202000;
inline constexpr std::uint32_t kCommand = 0x00202004;
inline constexpr std::uint32_t kStatus = 0x00202008;
inline constexpr std::uint32_t kArg0 = 0x0020200C;
inline constexpr std::uint32_t kArg1 = 0x00202010;
inline constexpr std::uint32_t kArg2 = 0x00202014;
inline constexpr std::uint32_t kSram = 0x00200000;
inline constexpr std::uint32_t kSramSize = 0x10000;
inline constexpr std::uint32_t kSam7s256 = 0x270B0941;
inline constexpr std::uint32_t kSam7s512 = 0x270B0A40;
inline constexpr std::int32_t kHandle = 7;

// One boot-library call matched by name, address (if given) and the n-th such call.
struct CallMatch {
  CallMatch(std::string name, std::optional<std::uint32_t> address = std::nullopt, int occurrence = 1)
      : name(std::move(name)), address(address), occurrence(occurrence) {}
  std::string name;
  std::optional<std::uint32_t> address;
  int occurrence;
};

// A call answered with a failing HRESULT and/or a device error code instead of being done.
struct Fault {
  CallMatch call;
  HResult hr = kSOk;
  std::int32_t errorCode = 0;
};

struct CallRecord {
  std::string name;
  std::uint32_t address = 0;
  HResult hr = kSOk;
};

// How the simulated applet answers.
struct AppletScript {
  std::uint32_t bufferAddress = 0x00204000;
  std::uint32_t bufferSize = 0x1000;
  std::uint32_t initStatus = 0;
  std::map<std::uint32_t, std::uint32_t> unlockStatus;  // by region index
  std::map<int, std::uint32_t> writeStatus;             // by chunk number, from 0
  // Bytes reported written for chunk n of count bytes; all of them when empty.
  std::function<std::uint32_t(int chunk, std::uint32_t count)> bytesWritten;
};

// The chip and the recorded conversation. Outlives the boot-library objects that talk to it.
class SimulatedChip {
 public:
  explicit SimulatedChip(std::vector<std::string>& events) : m_events(events) {}

  std::uint32_t chipId = kSam7s256;
  AppletScript applet;
  std::vector<Fault> faults;

  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(0x80000, 0xFF);
  std::map<std::uint32_t, std::uint32_t> registers;  // word writes outside SRAM
  std::vector<std::uint32_t> unlockedRegions;
  std::vector<CallRecord> calls;

  // The HRESULT returned by the matched call; fails the test when there was no such call.
  HResult HrOf(const CallMatch& match) const;
  int CountOf(const CallMatch& match) const;

  HResult Open(const char* name, std::int32_t* handle);
  HResult Close(std::int32_t handle);
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* code);
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* code);
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* code);
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* code);
  void Released() { m_events.push_back("Release"); }

 private:
  // Records the call; a fault decides its answer, else a distinct success HRESULT.
  std::optional<Fault> Begin(const std::string& name, std::uint32_t address, const std::string& event, HResult* hr);
  bool InSram(std::uint32_t address, std::uint32_t count) const;
  std::uint32_t SramWord(std::uint32_t address) const;
  void SetSramWord(std::uint32_t address, std::uint32_t value);
  void RunApplet();

  std::vector<std::string>& m_events;
  std::vector<std::uint8_t> m_sram = std::vector<std::uint8_t>(kSramSize, 0);
  bool m_appletLoaded = false;
  int m_chunk = 0;
};

class FakeHost : public ProgrammingHost {
 public:
  explicit FakeHost(std::vector<std::string>& events) : m_events(events) {}

  std::optional<std::string> deviceName = std::string("\\usb\\ARM0");
  const FirmwareView* firmware = nullptr;
  std::function<void()> onAskDeviceName;  // may throw
  std::function<void()> onStep;           // may throw
  std::vector<std::uint32_t> stepOffsets;
  std::vector<std::pair<std::int32_t, HResult>> done;
  // Apart from the call log, so that the conversation the other tests spell stays as it is.
  std::vector<std::string> stages;
  std::function<bool()> stopWhen;  // the answer to StopRequested; no when empty
  int stopQuestions = 0;
  // The write hooks, logged when set; unset, the defaults answer as for the program's own host.
  std::function<bool(std::uint32_t offset, std::uint32_t count)> chunkWanted;
  std::function<std::int32_t()> checkWritten;
  bool logWriteBegins = false;
  std::vector<std::int32_t> resetNotices;
  std::size_t eventsAtResetNotice = 0;  // how much of the log had been written at the last notice

  std::optional<std::string> AskDeviceName() override;
  const FirmwareView* AskFirmware() override;
  void ProgramStep(std::uint32_t bytesWritten, std::uint32_t imageCount) override;
  void ChipIdentified(std::uint32_t raw, std::uint32_t masked) override;
  void StageBegins(RunStage stage) override { stages.push_back(RunStageName(stage)); }
  bool StopRequested() override {
    ++stopQuestions;
    return stopWhen && stopWhen();
  }
  void ResetWritten(std::int32_t errorCode) override {
    resetNotices.push_back(errorCode);
    eventsAtResetNotice = m_events.size();
  }
  void WriteBegins(std::uint32_t bufferAddress, std::uint32_t bufferBytes) override;
  bool ChunkWanted(std::uint32_t offset, std::uint32_t count) override;
  std::int32_t CheckWritten() override;
  void ProgrammingDone(std::int32_t result, HResult lastHr) override;

 private:
  std::vector<std::string>& m_events;
};

class FakePlatform : public ProgrammingPlatform {
 public:
  FakePlatform(std::vector<std::string>& events, SimulatedChip& chip) : m_events(events), m_chip(chip) {}

  HResult initHr = 1;  // S_FALSE: success, and distinct from S_OK
  enum class Creation { kObject, kEmpty, kFails } creation = Creation::kObject;
  HResult creationHr = static_cast<HResult>(0x80040154);
  std::function<std::optional<std::vector<std::uint8_t>>()> readApplet;

  HResult InitializeCom() override;
  void UninitializeCom() override;
  std::unique_ptr<BootLibrary> CreateBootLibrary() override;
  std::optional<std::vector<std::uint8_t>> ReadAppletFile() override;

 private:
  std::vector<std::string>& m_events;
  SimulatedChip& m_chip;
};

// One run's world. Run() also checks what holds for every run: exactly one done notice, and
// the object released before it and COM left only after it.
struct Rig {
  Rig();
  std::int32_t Run();
  // The image as the document holds it; its view is what the host hands out.
  void SetImage(std::size_t size);
  bool Logged(const std::string& event) const;
  // The last events of the run, for "the run ended right after X" checks.
  std::vector<std::string> Tail(std::size_t count) const;

  std::vector<std::string> events;
  SimulatedChip chip{events};
  FakeHost host{events};
  FakePlatform platform{events, chip};
  std::vector<std::uint8_t> applet;
  std::vector<std::uint8_t> image;
  FirmwareView view;
  std::int32_t doneResult = 0;
  HResult doneHr = 0;
};

// Event texts, so that tests spell the expected conversation the way the log does.
std::string Hex(std::uint32_t value);
std::string WriteWordEvent(std::uint32_t value, std::uint32_t address);
std::string ReadWordEvent(std::uint32_t address);
std::string WriteBlockEvent(std::uint32_t count, std::uint32_t address);
std::string GoEvent();
std::string StepEvent(std::uint32_t written, std::uint32_t total);
std::string ChipEvent(std::uint32_t raw, std::uint32_t masked);
std::string DoneEvent(std::int32_t result, HResult lastHr);

}  // namespace castorel::testing
