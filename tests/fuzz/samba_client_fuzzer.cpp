// The SAM-BA client over a monitor that misbehaves as the input says: garbage, short replies,
// replies that never come, a lost port, a dead run's late answer, and Scan lists of any size.
// The client may fail, but never hang, never report a code outside its own, never recover
// from a failure by itself, and never hand out a value the device did not hold while the link
// was sound.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "monitor/samba_client.h"
#include "tests/monitor/fake_monitor_port.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using castorel::HResult;
using castorel::PortRead;
using castorel::PortStatus;
using castorel::testing::FakeMonitor;
using std::chrono::milliseconds;

constexpr std::uint32_t kSram = 0x00200000;
constexpr std::uint32_t kSramWords = 0x4000;
constexpr int kEmptyWaitsUntilGone = 32;

// What the device and the link do, shared by every port the client opens.
struct Link {
  explicit Link(FuzzedDataProvider& input) : input(input) {}

  // What happens next; once the input runs out the device behaves.
  int Next(int last) { return input.remaining_bytes() > 0 ? input.ConsumeIntegralInRange(0, last) : 0; }

  FuzzedDataProvider& input;
  FakeMonitor monitor;
  // The answer of a read a killed run left queued: the device sends it before anything it
  // answers for the new run, since it works through commands in order.
  std::vector<std::uint8_t> deadRunAnswer;
  bool opening = false;
  // Once the link itself misbehaved, a reply may be taken for another command's: values read
  // are no longer checked. A dead run's answer during the opening does not count.
  bool unsound = false;
  // The port answers a wait at once instead of waiting, so a client that waits on a silent
  // device until its own deadline would spin; after this many empty waits in a row the device
  // counts as unplugged. A client that ignores that still hangs, and the fuzzer reports it.
  int emptyWaits = 0;
  bool gone = false;
};

class ScriptedPort final : public castorel::SerialPort {
 public:
  explicit ScriptedPort(Link& link) : m_link(link) {}

  PortStatus Write(std::span<const std::uint8_t> bytes, milliseconds) override {
    FakeMonitor& m = m_link.monitor;
    const std::size_t before = m.output.size();
    switch (m_link.Next(9)) {
      case 7: m_link.unsound = true; return PortStatus::kTimeout;
      case 8: m_link.unsound = true; return PortStatus::kLost;
      default: break;
    }
    m.writes.emplace_back(bytes.begin(), bytes.end());
    m.Receive(m.writes.back());
    if (m.output.size() > before && !m_link.deadRunAnswer.empty()) {
      m.output.insert(m.output.begin() + static_cast<std::ptrdiff_t>(before), m_link.deadRunAnswer.begin(),
                      m_link.deadRunAnswer.end());
      m_link.deadRunAnswer.clear();
    }
    switch (m_link.Next(9)) {
      case 5: {  // line noise after the reply
        const std::string noise = m_link.input.ConsumeRandomLengthString(8);
        m.output.insert(m.output.end(), noise.begin(), noise.end());
        m_link.unsound = true;
        break;
      }
      case 6: {  // a reply cut short
        const std::size_t cut =
            std::min<std::size_t>(m.output.size() - before, m_link.input.ConsumeIntegralInRange(1, 3));
        m.output.erase(m.output.end() - static_cast<std::ptrdiff_t>(cut), m.output.end());
        if (cut > 0) m_link.unsound = true;
        break;
      }
      default: break;
    }
    return PortStatus::kOk;
  }

  PortRead Read(std::span<std::uint8_t> buffer, milliseconds timeout) override {
    FakeMonitor& m = m_link.monitor;
    if (m_link.gone) return {PortStatus::kLost, 0};
    switch (m_link.Next(11)) {
      case 9:  // the reply comes too late for this read
        if (!m.output.empty()) m_link.unsound = true;
        return {PortStatus::kTimeout, 0};
      case 10: m_link.unsound = true; return {PortStatus::kLost, 0};
      default: break;
    }
    if (timeout.count() > 0 && m.output.empty() && ++m_link.emptyWaits > kEmptyWaitsUntilGone) {
      m_link.gone = true;
      m_link.unsound = true;
      return {PortStatus::kLost, 0};
    }
    if (!m.output.empty()) m_link.emptyWaits = 0;
    std::size_t n = std::min(buffer.size(), m.output.size());
    if (n > 1 && m_link.Next(3) == 3) n = m_link.input.ConsumeIntegralInRange<std::size_t>(1, n);  // in pieces
    std::copy_n(m.output.begin(), n, buffer.begin());
    m.output.erase(m.output.begin(), m.output.begin() + static_cast<std::ptrdiff_t>(n));
    if (n > 0 || buffer.empty()) return {PortStatus::kOk, n};
    return {PortStatus::kTimeout, 0};
  }

 private:
  Link& m_link;
};

bool IsDeviceCode(std::int32_t code) {
  return code == castorel::DeviceError::kNone ||
         (code >= castorel::DeviceError::kTimeout && code <= castorel::DeviceError::kSilentAtOpen);
}

void CheckScan(castorel::SambaClient& client) {
  std::array<std::array<char, castorel::kScanNameBytes>, castorel::kScanSlots> buffers;
  for (auto& buffer : buffers) buffer.fill('\x7f');
  std::array<char*, castorel::kScanSlots> table{};
  for (int i = 0; i < castorel::kScanSlots; ++i) table[i] = buffers[i].data();
  FUZZ_CHECK(client.Scan(table.data()) == castorel::kSOk);
  int count = 0;
  while (count < castorel::kScanSlots && table[count] != nullptr) {
    FUZZ_CHECK(table[count] == buffers[count].data());
    FUZZ_CHECK(std::memchr(buffers[count].data(), '\0', buffers[count].size()) != nullptr);
    ++count;
  }
  FUZZ_CHECK(count < castorel::kScanSlots);  // the list always ends in a null entry
}

std::vector<castorel::MonitorPort> ScriptedScan(FuzzedDataProvider& input) {
  std::vector<castorel::MonitorPort> ports = {{"\\usb\\COM9", "COM9"}};
  const std::size_t extra =
      input.ConsumeIntegralInRange<std::size_t>(0, 3) == 3 ? input.ConsumeIntegralInRange<std::size_t>(0, 40) : 0;
  for (std::size_t i = 0; i < extra; ++i) {
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    ports.push_back({"\\usb\\" + std::string(length, static_cast<char>('A' + i % 26)), "PORT" + std::to_string(i)});
  }
  return ports;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Link link(input);
  link.monitor.handshakeAnswer = input.ConsumeBool() ? "\n\r" : "";
  // Output the device had already sent before the run began.
  const std::string leftover = input.ConsumeRandomLengthString(16);
  link.monitor.output.assign(leftover.begin(), leftover.end());
  if (input.ConsumeBool()) {
    const auto word = input.ConsumeIntegral<std::uint32_t>();
    for (int i = 0; i < 4; ++i) link.deadRunAnswer.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  const std::vector<castorel::MonitorPort> scanned = ScriptedScan(input);

  castorel::SambaEnvironment environment;
  environment.scan = [&] { return scanned; };
  environment.openPort = [&](const std::string& path,
                             castorel::PortOpenFailure*) -> std::unique_ptr<castorel::SerialPort> {
    if (path != "COM9" || link.Next(15) == 15) return nullptr;
    return std::make_unique<ScriptedPort>(link);
  };
  // The scripted port never waits, so the limits only decide how often the client retries.
  environment.timeouts.resync = milliseconds(20);
  environment.timeouts.resyncProbe = milliseconds(1);
  environment.timeouts.reply = milliseconds(5);
  environment.timeouts.write = milliseconds(5);
  environment.timeouts.goBase = milliseconds(5);
  environment.timeouts.goPerPage = milliseconds(0);
  castorel::SambaClient client(environment);

  std::set<std::int32_t> failed;  // handles that reported a device error
  std::set<std::int32_t> open;
  const auto expectCode = [&](std::int32_t handle, std::int32_t code) {
    FUZZ_CHECK(IsDeviceCode(code));
    if (!open.count(handle)) {
      FUZZ_CHECK(code == castorel::DeviceError::kBadHandle);
      return false;
    }
    if (failed.count(handle)) FUZZ_CHECK(code != castorel::DeviceError::kNone);  // the first error sticks
    if (code != castorel::DeviceError::kNone) failed.insert(handle);
    return code == castorel::DeviceError::kNone;
  };

  std::int32_t handle = 0;
  link.opening = true;
  FUZZ_CHECK(client.Open(input.ConsumeBool() ? "\\usb\\COM9" : "COM9", &handle) == castorel::kSOk);
  link.opening = false;
  open.insert(handle);

  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    const std::int32_t target = input.ConsumeIntegralInRange(0, 15) == 0 ? handle + 1 : handle;
    const std::uint32_t address = kSram + 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, kSramWords - 1);
    std::int32_t code = -1;
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const auto value = input.ConsumeIntegral<std::uint32_t>();
        FUZZ_CHECK(client.WriteWord(target, value, address, &code) == castorel::kSOk);
        if (expectCode(target, code) && !link.unsound) FUZZ_CHECK(link.monitor.Word(address) == value);
        break;
      }
      case 1: {
        std::uint32_t value = 0;
        FUZZ_CHECK(client.ReadWord(target, &value, address, &code) == castorel::kSOk);
        if (expectCode(target, code) && !link.unsound) FUZZ_CHECK(value == link.monitor.Word(address));
        break;
      }
      case 2: {
        const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 64));
        FUZZ_CHECK(client.WriteBlock(target, address, bytes.data(), static_cast<std::int32_t>(bytes.size()), &code) ==
                   castorel::kSOk);
        if (expectCode(target, code) && !link.unsound) {
          for (std::size_t i = 0; i < bytes.size(); ++i) FUZZ_CHECK(link.monitor.memory[address + i] == bytes[i]);
        }
        break;
      }
      case 3:
        FUZZ_CHECK(client.Go(target, address, &code) == castorel::kSOk);
        expectCode(target, code);
        break;
      case 4: CheckScan(client); break;
      case 5: FUZZ_CHECK(client.Close(target) == (open.erase(target) ? castorel::kSOk : castorel::kEInvalidArg)); break;
    }
  }
  return 0;
}
