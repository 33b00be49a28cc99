#include "tests/samba/programming_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "samba/com_error.h"

namespace castorel::testing {
namespace {

constexpr std::uint32_t kCommandInitialise = 0;
constexpr std::uint32_t kCommandWrite = 2;
constexpr std::uint32_t kCommandUnlock = 5;
constexpr std::uint32_t kUnknownCommandStatus = 0xBAD0;

// Ignores the occurrence; the callers count matches themselves. A match without an address accepts
// the call at whatever address it was made.
bool Matches(const CallMatch& match, const CallRecord& call) {
  return call.name == match.name && (!match.address || *match.address == call.address);
}

class FakeBootLibrary final : public BootLibrary {
 public:
  explicit FakeBootLibrary(SimulatedChip& chip) : m_chip(chip) {}
  // Destruction is what puts "Release" in the log, and Rig::Run looks for that entry ahead of the
  // done notice.
  ~FakeBootLibrary() override { m_chip.Released(); }

  HResult Close(std::int32_t handle) override { return m_chip.Close(handle); }
  HResult Open(const char* name, std::int32_t* handle) override { return m_chip.Open(name, handle); }
  HResult WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* code) override {
    return m_chip.WriteWord(handle, value, address, code);
  }
  HResult WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes, std::int32_t count,
                     std::int32_t* code) override {
    return m_chip.WriteBlock(handle, address, bytes, count, code);
  }
  HResult ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* code) override {
    return m_chip.ReadWord(handle, value, address, code);
  }
  HResult Go(std::int32_t handle, std::uint32_t address, std::int32_t* code) override {
    return m_chip.Go(handle, address, code);
  }
  HResult Scan(char**) override {
    ADD_FAILURE() << "a run never scans";
    return kENotImpl;
  }

 private:
  SimulatedChip& m_chip;
};

}  // namespace

std::string Hex(std::uint32_t value) {
  // Eight digits and the terminator need 9 characters. Zero padding keeps event texts comparable:
  // 0x941 becomes "00000941".
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}
std::string WriteWordEvent(std::uint32_t value, std::uint32_t address) {
  return "WriteWord " + Hex(value) + " @" + Hex(address);
}
std::string ReadWordEvent(std::uint32_t address) { return "ReadWord @" + Hex(address); }
std::string WriteBlockEvent(std::uint32_t count, std::uint32_t address) {
  return "WriteBlock " + std::to_string(count) + " @" + Hex(address);
}
std::string GoEvent() { return "Go @" + Hex(kAppletAddress); }
std::string StepEvent(std::uint32_t written, std::uint32_t total) {
  return "Step " + std::to_string(written) + "/" + std::to_string(total);
}
std::string ChipEvent(std::uint32_t raw, std::uint32_t masked) { return "Chip " + Hex(raw) + " " + Hex(masked); }
// Both numbers are printed as unsigned 32-bit values, so result -1 with HRESULT 0x80040154 reads
// "Done FFFFFFFF 80040154".
std::string DoneEvent(std::int32_t result, HResult lastHr) {
  return "Done " + Hex(static_cast<std::uint32_t>(result)) + " " + Hex(static_cast<std::uint32_t>(lastHr));
}

// --- simulated chip ---

HResult SimulatedChip::HrOf(const CallMatch& match) const {
  int seen = 0;
  for (const CallRecord& call : calls) {
    // Occurrences count from 1, and only matching calls advance the counter, so #2 is the second
    // match however many other calls lie between.
    if (Matches(match, call) && ++seen == match.occurrence) return call.hr;
  }
  ADD_FAILURE() << "no call " << match.name << " #" << match.occurrence;
  return kSOk;
}

int SimulatedChip::CountOf(const CallMatch& match) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const CallRecord& call) { return Matches(match, call); }));
}

std::optional<Fault> SimulatedChip::Begin(const std::string& name, std::uint32_t address, const std::string& event,
                                          HResult* hr) {
  m_events.push_back(event);
  // The success code is derived from the call's index: the first call gets 0x1000, the second
  // 0x1001. A test can therefore tell which call an HRESULT came from.
  calls.push_back({name, address, static_cast<HResult>(0x1000 + calls.size())});
  std::optional<Fault> fault;
  for (const Fault& candidate : faults) {
    // The current call is already in the list, so the count includes it and equals the occurrence
    // just once, on the n-th match. If several faults fit the same call, the last one in the list
    // wins.
    if (Matches(candidate.call, calls.back()) && CountOf(candidate.call) == candidate.call.occurrence) {
      fault = candidate;
    }
  }
  // A fault whose HRESULT is a success keeps the distinct code assigned above, which lets a test
  // script a device error code on a call that otherwise succeeds.
  if (fault && Failed(fault->hr)) calls.back().hr = fault->hr;
  *hr = calls.back().hr;
  return fault;
}

bool SimulatedChip::InSram(std::uint32_t address, std::uint32_t count) const {
  // Compares against the space left instead of adding address and count, which could wrap. At
  // offset 0xFFFC four bytes remain, so a word fits; at 0xFFFD it does not.
  return address >= kSram && address - kSram <= kSramSize && count <= kSramSize - (address - kSram);
}

std::uint32_t SimulatedChip::SramWord(std::uint32_t address) const {
  const std::size_t at = address - kSram;
  // Assembles the word little-endian. The top byte is widened to unsigned first, because shifting
  // a promoted int by 24 could reach the sign bit. The range is not checked here, so callers must
  // pass an address inside SRAM.
  return m_sram[at] | m_sram[at + 1] << 8 | m_sram[at + 2] << 16 | static_cast<std::uint32_t>(m_sram[at + 3]) << 24;
}

void SimulatedChip::SetSramWord(std::uint32_t address, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) m_sram[address - kSram + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

HResult SimulatedChip::Open(const char* name, std::int32_t* handle) {
  HResult hr = kSOk;
  // Open has no device error code to fill in, so only the fault's HRESULT counts here. On failure
  // the handle is left untouched.
  Begin("Open", 0, std::string("Open ") + name, &hr);
  if (!Failed(hr)) *handle = kHandle;
  return hr;
}

HResult SimulatedChip::Close(std::int32_t handle) {
  HResult hr = kSOk;
  Begin("Close", 0, "Close " + std::to_string(handle), &hr);
  return hr;
}

HResult SimulatedChip::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address, std::int32_t* code) {
  EXPECT_EQ(handle, kHandle);
  HResult hr = kSOk;
  const auto fault = Begin("WriteWord", address, WriteWordEvent(value, address), &hr);
  *code = fault ? fault->errorCode : 0;
  // A faulted call has been logged and answered but changes nothing on the chip. The other calls
  // that report a device code follow the same rule.
  if (fault) return hr;
  if (InSram(address, 4)) {
    SetSramWord(address, value);
  } else {
    registers[address] = value;
  }
  return hr;
}

HResult SimulatedChip::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                                  std::int32_t count, std::int32_t* code) {
  EXPECT_EQ(handle, kHandle);
  HResult hr = kSOk;
  const auto fault = Begin("WriteBlock", address, WriteBlockEvent(static_cast<std::uint32_t>(count), address), &hr);
  *code = fault ? fault->errorCode : 0;
  if (fault) return hr;
  // The sign is tested first, since a negative count cast to unsigned would turn into a huge one.
  if (count <= 0 || !InSram(address, static_cast<std::uint32_t>(count))) {
    ADD_FAILURE() << "block of " << count << " bytes at " << Hex(address) << " is not in SRAM";
    return hr;
  }
  std::copy_n(bytes, count, m_sram.begin() + (address - kSram));
  // Only a block that starts exactly at the applet address counts as the upload. The command and
  // argument words lie just above that address, so an upload long enough to reach them overwrites
  // whatever they held.
  if (address == kAppletAddress) m_appletLoaded = true;
  return hr;
}

HResult SimulatedChip::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address, std::int32_t* code) {
  EXPECT_EQ(handle, kHandle);
  HResult hr = kSOk;
  const auto fault = Begin("ReadWord", address, ReadWordEvent(address), &hr);
  *code = fault ? fault->errorCode : 0;
  if (fault) return hr;
  // The chip ID comes from the chipId field even if that register was written. Other registers
  // return the last word written, or 0 if there was none.
  if (address == kChipIdRegister) {
    *value = chipId;
  } else if (InSram(address, 4)) {
    *value = SramWord(address);
  } else {
    *value = registers[address];
  }
  return hr;
}

HResult SimulatedChip::Go(std::int32_t handle, std::uint32_t address, std::int32_t* code) {
  EXPECT_EQ(handle, kHandle);
  HResult hr = kSOk;
  const auto fault = Begin("Go", address, "Go @" + Hex(address), &hr);
  *code = fault ? fault->errorCode : 0;
  if (fault) return hr;
  EXPECT_EQ(address, kAppletAddress);
  EXPECT_TRUE(m_appletLoaded) << "Go before the applet was uploaded";
  RunApplet();
  return hr;
}

// Runs to completion inside Go, so the status and results are already in SRAM when Go returns.
// Argument words serve both ways: the command's inputs are read from them before results overwrite
// them.
void SimulatedChip::RunApplet() {
  const std::uint32_t command = SramWord(kCommand);
  std::uint32_t status = 0;
  if (command == kCommandInitialise) {
    status = applet.initStatus;
    SetSramWord(kArg1, applet.bufferAddress);
    SetSramWord(kArg2, applet.bufferSize);
  } else if (command == kCommandUnlock) {
    const std::uint32_t region = SramWord(kArg0);
    unlockedRegions.push_back(region);
    // Regions without a scripted status succeed with 0. The request is recorded either way, so
    // refused unlocks appear in unlockedRegions too.
    if (auto it = applet.unlockStatus.find(region); it != applet.unlockStatus.end()) status = it->second;
  } else if (command == kCommandWrite) {
    const std::uint32_t buffer = SramWord(kArg0);
    const std::uint32_t count = SramWord(kArg1);
    const std::uint32_t offset = SramWord(kArg2);
    // Numbers write commands over the chip's whole life, failed ones included, so a repeated write
    // takes the next number.
    const int chunk = m_chunk++;
    if (auto it = applet.writeStatus.find(chunk); it != applet.writeStatus.end()) status = it->second;
    std::uint32_t written = applet.bytesWritten ? applet.bytesWritten(chunk, count) : count;
    if (status == 0) {
      // Copies no more than was requested but reports the scripted figure unchanged. For a count
      // of 4096 and a script answering 5000, 4096 bytes reach flash and 5000 is reported.
      const std::uint32_t copied = std::min(written, count);
      if (!InSram(buffer, copied) || offset + copied > flash.size()) {
        ADD_FAILURE() << "write of " << copied << " bytes from " << Hex(buffer) << " to flash " << Hex(offset);
      } else {
        std::copy_n(m_sram.begin() + (buffer - kSram), copied, flash.begin() + offset);
      }
    } else {
      written = 0;
    }
    SetSramWord(kArg0, written);
  } else {
    status = kUnknownCommandStatus;
  }
  SetSramWord(kStatus, status);
}

// --- host and platform ---

std::optional<std::string> FakeHost::AskDeviceName() {
  m_events.push_back("AskDeviceName");
  // The event is logged before the callback, so the log still shows the question when the callback
  // throws.
  if (onAskDeviceName) onAskDeviceName();
  return deviceName;
}

const FirmwareView* FakeHost::AskFirmware() {
  m_events.push_back("AskFirmware");
  return firmware;
}

void FakeHost::WriteBegins(std::uint32_t bufferAddress, std::uint32_t bufferBytes) {
  if (logWriteBegins) m_events.push_back("WriteBegins " + Hex(bufferAddress) + " " + Hex(bufferBytes));
  ProgrammingHost::WriteBegins(bufferAddress, bufferBytes);
}

bool FakeHost::ChunkWanted(std::uint32_t offset, std::uint32_t count) {
  if (!chunkWanted) return ProgrammingHost::ChunkWanted(offset, count);
  const bool wanted = chunkWanted(offset, count);
  m_events.push_back("ChunkWanted " + Hex(offset) + " " + Hex(count) + (wanted ? " yes" : " no"));
  return wanted;
}

std::int32_t FakeHost::CheckWritten() {
  if (!checkWritten) return ProgrammingHost::CheckWritten();
  const std::int32_t result = checkWritten();
  m_events.push_back("CheckWritten " + std::to_string(result));
  return result;
}

void FakeHost::ProgramStep(std::uint32_t bytesWritten, std::uint32_t imageCount) {
  m_events.push_back(StepEvent(bytesWritten, imageCount));
  stepOffsets.push_back(bytesWritten);
  if (onStep) onStep();
}

void FakeHost::ChipIdentified(std::uint32_t raw, std::uint32_t masked) { m_events.push_back(ChipEvent(raw, masked)); }

void FakeHost::ProgrammingDone(std::int32_t result, HResult lastHr) {
  m_events.push_back(DoneEvent(result, lastHr));
  done.emplace_back(result, lastHr);
}

HResult FakePlatform::InitializeCom() {
  m_events.push_back("CoInitialize");
  return initHr;
}

void FakePlatform::UninitializeCom() { m_events.push_back("CoUninitialize"); }

std::unique_ptr<BootLibrary> FakePlatform::CreateBootLibrary() {
  m_events.push_back("Create");
  switch (creation) {
    case Creation::kObject: return std::make_unique<FakeBootLibrary>(m_chip);
    case Creation::kEmpty: return nullptr;
    // Leaves the switch for the throw below, so a failed creation surfaces as a ComError carrying
    // creationHr.
    case Creation::kFails: break;
  }
  throw ComError(creationHr);
}

std::optional<std::vector<std::uint8_t>> FakePlatform::ReadAppletFile() {
  m_events.push_back("ReadApplet");
  return readApplet();
}

// --- rig ---

Rig::Rig() {
  applet.resize(256);
  for (std::size_t i = 0; i < applet.size(); ++i) applet[i] = static_cast<std::uint8_t>(0xA0 ^ i);
  // Copies the applet at the time of the call, so a test may alter it after construction. The
  // lambda holds this Rig's address, so the Rig must stay where it was built.
  platform.readApplet = [this] { return std::optional(applet); };
  SetImage(10000);
}

void Rig::SetImage(std::size_t size) {
  image.resize(size);
  // No period that divides a chunk size, so a chunk written at a wrong offset shows.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  // The view points into the image's own storage, so a change of size has to go through SetImage
  // to keep the pointer valid.
  view = {static_cast<std::int32_t>(size), image.data()};
  host.firmware = &view;
}

std::int32_t Rig::Run() {
  const std::int32_t result = RunProgramming(platform, host);
  EXPECT_EQ(host.done.size(), 1u) << "done notices";
  // The expectation above does not stop the test, so this return guards the element access below.
  if (host.done.empty()) return result;
  doneResult = host.done[0].first;
  doneHr = host.done[0].second;
  EXPECT_EQ(doneResult, result) << "the done notice carries the returned result";
  const auto at = std::find(events.begin(), events.end(), DoneEvent(doneResult, doneHr));
  const bool comUp = !Failed(platform.initHr);
  // After the done notice only the COM shutdown may follow, and not even that when COM
  // initialisation failed.
  EXPECT_EQ(std::vector<std::string>(at + 1, events.end()),
            comUp ? std::vector<std::string>{"CoUninitialize"} : std::vector<std::string>{});
  if (Logged("Create") && platform.creation == FakePlatform::Creation::kObject) {
    // The search stops at the done notice, so a later release does not count. It applies only when
    // an object was really handed out.
    EXPECT_TRUE(std::find(events.begin(), at, "Release") != at) << "object released before the done notice";
  }
  return result;
}

bool Rig::Logged(const std::string& event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::string> Rig::Tail(std::size_t count) const {
  // Clamped to the log's length: asking for 5 of 3 events returns all 3.
  return {events.end() - static_cast<std::ptrdiff_t>(std::min(count, events.size())), events.end()};
}

}  // namespace castorel::testing
