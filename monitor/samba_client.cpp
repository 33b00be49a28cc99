// SAM-BA monitor client: binary-mode commands (8 upper-case hex digits, '#'-terminated),
// one write request per command and a separate one for S data, a time limit on every reply.

#include "monitor/samba_client.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "common/chip_map.h"
#include "common/result_codes.h"

namespace castorel {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFlashPageBytes = chip::kFlashPageBytes;
// Bytes of leftover input dropped at open before giving up on a chattering device.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
// A version line is at most this long before its line end.
constexpr std::size_t kVersionLineLimit = 64;
// Line ends, empty lines and a prompt between the version line and the chip ID, at most.
constexpr std::size_t kAfterLineLimit = 8;

// Read to get in step at open: a register every SAM7 has, with no side effect on reading.
constexpr std::uint32_t kChipIdAddress = chip::kChipIdRegister;

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
bool LineBreak(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }
// What may stand between a version line and the next reply: line ends, empty lines, a prompt.
bool AfterLine(std::uint8_t byte) { return LineBreak(byte) || byte == '>'; }

// Enough of the latest bytes to hold the in-step reply, and the byte before its line, which
// tells whether the line is longer than the limit.
constexpr std::size_t kInStepTailBytes = 1 + kVersionLineLimit + kAfterLineLimit + 4;
// Enough for the older rule: the chip ID twice.
static_assert(kInStepTailBytes >= 8);

bool EndsInEqualWords(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && std::equal(bytes.end() - 8, bytes.end() - 4, bytes.end() - 4);
}

// Code started by Go keeps its mailbox in the five words after its first one (command,
// status, three arguments). Go fetches them in the read that confirms the return, when they
// lie in SRAM, where reading has no side effect. 20 bytes: clear of the monitor's trouble
// with reads of powers of two over 32 bytes.
constexpr std::uint32_t kSramBegin = chip::kSramBeginAddress;
constexpr std::uint32_t kSramEnd = chip::kSramEndAddress;
constexpr std::uint32_t kMailboxOffset = chip::kMailboxOffset;
constexpr std::uint32_t kMailboxBytes = chip::kMailboxBytes;
static_assert(kMailboxBytes <= 32 || kMailboxBytes % 64 != 0, "the monitor may send such a read one byte short");

std::string Command(char letter, std::uint32_t address) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%c%08X#", letter, address);
  return text.data();
}

std::string Command(char letter, std::uint32_t address, std::uint32_t argument) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%c%08X,%08X#", letter, address, argument);
  return text.data();
}

std::uint32_t LittleEndianWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Word read: the length field is ignored by the monitor; ",4" as the peers send it.
std::string ReadCommand(std::uint32_t address) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "w%08X,4#", address);
  return text.data();
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::int32_t FromStatus(PortStatus status) {
  switch (status) {
    case PortStatus::kOk: return DeviceError::kNone;
    case PortStatus::kTimeout: return DeviceError::kTimeout;
    case PortStatus::kLost: return DeviceError::kPortLost;
  }
  return DeviceError::kPortLost;
}

// Runs a boot-library operation, turning escaping exceptions into HRESULTs: nothing may
// cross the COM boundary above.
template <typename Operation>
HResult Guarded(Operation&& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  } catch (...) {
    return kEFail;
  }
}

// The mailbox words as the read that ended the last Go found them. The monitor runs no
// code between commands, so they hold until the host writes or starts code again.
struct MailboxCopy {
  std::uint32_t first = 0;
  std::array<std::uint8_t, kMailboxBytes> bytes{};

  std::optional<std::uint32_t> Word(std::uint32_t address) const {
    if (address < first || address - first >= kMailboxBytes) return std::nullopt;
    return LittleEndianWord(bytes.data() + (address - first));
  }
};

}  // namespace

std::optional<InStepReply> JudgeInStepReply(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 1 + 1 + 4) return std::nullopt;
  const std::size_t idAt = bytes.size() - 4;
  // A word whose first byte could still belong to the line's end is more likely a reply cut
  // short than a chip ID; and no AT91 chip ID starts so (its low byte names the core, 0x40 to
  // 0x5F for the ARM7TDMI).
  if (AfterLine(bytes[idAt])) return std::nullopt;
  std::size_t lineEnd = idAt;
  bool broken = false;
  while (lineEnd > 0 && idAt - lineEnd < kAfterLineLimit && AfterLine(bytes[lineEnd - 1])) {
    broken = broken || LineBreak(bytes[lineEnd - 1]);
    --lineEnd;
  }
  if (!broken) return std::nullopt;
  std::size_t lineStart = lineEnd;
  while (lineStart > 0 && lineEnd - lineStart <= kVersionLineLimit && Printable(bytes[lineStart - 1])) --lineStart;
  if (lineEnd - lineStart > kVersionLineLimit) return std::nullopt;
  // A prompt before the text on its line is not part of it.
  while (lineStart < lineEnd && (bytes[lineStart] == '>' || bytes[lineStart] == ' ')) ++lineStart;
  if (lineStart == lineEnd) return std::nullopt;
  InStepReply reply;
  reply.version.assign(bytes.begin() + static_cast<std::ptrdiff_t>(lineStart),
                       bytes.begin() + static_cast<std::ptrdiff_t>(lineEnd));
  reply.chipId = LittleEndianWord(bytes.data() + idAt);
  return reply;
}

struct SambaClient::Connection {
  Connection(std::unique_ptr<SerialPort> p, const SambaTimeouts& t, std::int32_t code, std::string why)
      : port(std::move(p)), timeouts(t), failure(code), reason(std::move(why)) {}

  // The first device error sticks: after a timeout or stray bytes the stream is out of
  // step, and later replies could be taken for the wrong command.
  std::int32_t Fail(std::int32_t code) {
    if (code != DeviceError::kNone && failure == DeviceError::kNone) failure = code;
    return failure != DeviceError::kNone ? failure : code;
  }

  std::int32_t Send(std::span<const std::uint8_t> bytes) {
    const milliseconds limit = timeouts.write + milliseconds(bytes.size() / 100);
    return Fail(FromStatus(port->Write(bytes, limit)));
  }

  std::int32_t Await(std::span<std::uint8_t> reply, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::size_t got = 0;
    while (got < reply.size()) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      if (left <= milliseconds::zero()) return Fail(DeviceError::kTimeout);
      const PortRead r = port->Read(reply.subspan(got), left);
      got += r.count;
      if (r.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
      if (r.status == PortStatus::kTimeout && got < reply.size()) return Fail(DeviceError::kTimeout);
    }
    return DeviceError::kNone;
  }

  // Nothing may be waiting before a command that answers: such bytes would be read as
  // its reply.
  std::int32_t ExpectQuiet() {
    std::uint8_t stray = 0;
    const PortRead r = port->Read({&stray, 1}, milliseconds::zero());
    if (r.count > 0) return Fail(DeviceError::kProtocol);
    if (r.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
    return DeviceError::kNone;
  }

  // Drops whatever arrives until `quiet` passes without a byte, within a bound.
  std::int32_t LetPass(milliseconds quiet) {
    std::array<std::uint8_t, 256> junk{};
    for (std::size_t dropped = 0; dropped < kMaxDrainBytes;) {
      const PortRead r = port->Read(junk, quiet);
      if (r.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
      if (r.count == 0) return DeviceError::kNone;
      dropped += r.count;
    }
    return Fail(DeviceError::kOutOfStep);
  }

  std::int32_t Query(const std::string& command, std::span<std::uint8_t> reply, milliseconds limit) {
    if (const std::int32_t e = ExpectQuiet()) return e;
    if (const std::int32_t e = Send(Bytes(command))) return e;
    return Await(reply, limit);
  }

  // Proves that the next reply will answer the next command, with reads only: nothing may be
  // written before the caller has seen the chip ID. A device may still be running a call of a
  // session that was cut off, with that session's commands queued behind it; their replies
  // come first, and they may end in anything, two equal words included. So: drop what has
  // arrived, leave terminal mode, then ask for the version (V#) and read the chip-ID register.
  // The device answers in order and these are the last things sent, so once the bytes received
  // end in the shape only that pair of replies has (a version line, then exactly four bytes)
  // and nothing follows for the settle margin, the stream is in step. A monitor that gives no
  // such line within the version time limit is held to the older rule: the chip ID read once
  // more, and the last two words received equal, the second read's reply among them. Silence
  // for a whole probe interval sends the pair again (one can be swallowed as data by a
  // half-sent upload); once pairs were repeated, replies to several may still be on their way,
  // so only a whole probe interval of silence settles them.
  std::int32_t GetInStep() {
    std::array<std::uint8_t, 256> junk{};
    for (std::size_t dropped = 0; dropped < kMaxDrainBytes;) {
      const PortRead r = port->Read(junk, milliseconds::zero());
      if (r.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
      if (r.count == 0) break;
      dropped += r.count;
    }
    // Binary mode answers N# with nothing or "\n\r"; either is skipped below.
    if (const std::int32_t e = Send(Bytes("N#"))) return e;
    const std::string probe = ReadCommand(kChipIdAddress);
    const auto sendPair = [&]() -> std::int32_t {
      if (const std::int32_t e = Send(Bytes("V#"))) return e;
      return Send(Bytes(probe));
    };
    if (const std::int32_t e = sendPair()) return e;

    const auto deadline = Clock::now() + timeouts.resync;
    const std::int64_t maxProbes = 1 + timeouts.resync / std::max(timeouts.resyncProbe, milliseconds(1));
    std::int64_t probes = 1;
    std::vector<std::uint8_t> tail;  // the latest bytes received, oldest first
    tail.reserve(kInStepTailBytes + junk.size());
    std::size_t received = 0;
    auto lastEvent = Clock::now();  // the latest byte received or probe sent
    auto pairSent = lastEvent;
    std::size_t sincePair = 0;  // bytes received since the latest pair went out
    bool secondRead = false;    // the older rule's read went out after it
    std::size_t sinceSecondRead = 0;
    for (;;) {
      // Silence throughout means every probe went into a half-sent upload (or nothing answers
      // on this port at all); anything heard means replies that never settled.
      const std::int32_t gaveUp = received == 0 ? DeviceError::kSilentAtOpen : DeviceError::kOutOfStep;
      const auto now = Clock::now();
      if (now >= deadline) return Fail(gaveUp);
      const bool settling =
          secondRead ? sinceSecondRead >= 4 && EndsInEqualWords(tail) : JudgeInStepReply(tail).has_value();
      const bool fallingBack = !settling && !secondRead && sincePair > 0;
      const auto quietUntil = settling      ? lastEvent + (probes == 1 ? timeouts.settle : timeouts.resyncProbe)
                              : fallingBack ? std::max(lastEvent + timeouts.settle, pairSent + timeouts.version)
                                            : lastEvent + timeouts.resyncProbe;
      const auto until = std::min(quietUntil, deadline);
      const auto wait = std::max(std::chrono::ceil<milliseconds>(until - now), milliseconds::zero());

      std::uint8_t first = 0;
      const PortRead r = port->Read({&first, 1}, wait);
      if (r.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
      if (r.count == 1) {
        // Whatever else has arrived comes along at once.
        junk[0] = first;
        const PortRead more = port->Read(std::span(junk).subspan(1), milliseconds::zero());
        if (more.status == PortStatus::kLost) return Fail(DeviceError::kPortLost);
        const std::size_t count = 1 + more.count;
        received += count;
        if (received > kMaxDrainBytes) return Fail(DeviceError::kOutOfStep);
        sincePair += count;
        sinceSecondRead += count;
        tail.insert(tail.end(), junk.begin(), junk.begin() + static_cast<std::ptrdiff_t>(count));
        if (tail.size() > kInStepTailBytes) {
          tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(kInStepTailBytes));
        }
        lastEvent = Clock::now();
        continue;
      }
      if (until != quietUntil) return Fail(gaveUp);
      if (settling) {
        chipId = secondRead ? LittleEndianWord(tail.data() + tail.size() - 4) : JudgeInStepReply(tail)->chipId;
        return DeviceError::kNone;
      }
      if (fallingBack) {
        if (const std::int32_t e = Send(Bytes(probe))) return e;
        secondRead = true;
        sinceSecondRead = 0;
        lastEvent = Clock::now();
        continue;
      }
      if (probes == maxProbes) return Fail(gaveUp);
      if (const std::int32_t e = sendPair()) return e;
      ++probes;
      lastEvent = pairSent = Clock::now();
      sincePair = 0;
      secondRead = false;
    }
  }

  std::unique_ptr<SerialPort> port;
  const SambaTimeouts& timeouts;
  std::int32_t failure;
  std::string reason;  // why the port did not open; empty when it did
  std::uint64_t bytesSinceGo = 0;
  std::optional<MailboxCopy> mailbox;  // dropped by every write and every Go
  // The chip ID as getting in step read it. It answers the caller's reads of the register
  // until the first write or Go, so the run's chip check costs no round trip of its own.
  std::optional<std::uint32_t> chipId;

  void DropCopies() {
    mailbox.reset();
    chipId.reset();
  }
};

SambaEnvironment SambaEnvironment::Platform() {
  SambaEnvironment environment;
  environment.scan = [] { return ScanUsbMonitors(); };
  environment.openPort = [](const std::string& path, PortOpenFailure* failure) {
    return OpenSerialPort(path, failure);
  };
  return environment;
}

SambaClient::SambaClient() : SambaClient(SambaEnvironment::Platform()) {}

SambaClient::SambaClient(SambaEnvironment environment) : m_environment(std::move(environment)) {}

SambaClient::~SambaClient() = default;

SambaClient::Connection* SambaClient::Find(std::int32_t handle) const {
  const auto it = m_connections.find(handle);
  return it == m_connections.end() ? nullptr : it->second.get();
}

std::string SambaClient::FailureReason(std::int32_t handle) const {
  const Connection* c = Find(handle);
  return c ? c->reason : std::string();
}

HResult SambaClient::Close(std::int32_t handle) {
  return Guarded([&] { return m_connections.erase(handle) == 1 ? kSOk : kEInvalidArg; });
}

HResult SambaClient::Open(const char* deviceName, std::int32_t* handle) {
  if (!deviceName || !handle) return kEPointer;
  return Guarded([&] {
    const std::string_view name(deviceName);
    std::string path(name);
    if (IsUsbMonitorName(name)) path = FindMonitorPath(m_environment.scan(), name);

    PortOpenFailure why;
    std::unique_ptr<SerialPort> port;
    if (name.empty()) {
      why.reason = "no device name";
    } else if (path.empty()) {
      why.reason = std::string(name) + ": no such boot monitor is connected";
    } else {
      port = m_environment.openPort(path, &why);
    }
    std::int32_t failure = DeviceError::kNone;
    if (!port)
      failure = why.busy ? DeviceError::kPortBusy : DeviceError::kOpenFailed;
    else
      why.reason.clear();
    auto connection =
        std::make_unique<Connection>(std::move(port), m_environment.timeouts, failure, std::move(why.reason));
    if (connection->port) connection->GetInStep();

    const std::int32_t id = m_nextHandle++;
    m_connections.emplace(id, std::move(connection));
    *handle = id;
    return kSOk;
  });
}

HResult SambaClient::WriteWord(std::int32_t handle, std::uint32_t value, std::uint32_t address,
                               std::int32_t* errorCode) {
  if (!errorCode) return kEPointer;
  if (address % 4 != 0) return kEInvalidArg;
  return Guarded([&] {
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    c->DropCopies();
    *errorCode = c->failure ? c->failure : c->Send(Bytes(Command('W', address, value)));
    return kSOk;
  });
}

HResult SambaClient::WriteBlock(std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                                std::int32_t count, std::int32_t* errorCode) {
  if (!errorCode) return kEPointer;
  if (count < 0) return kEInvalidArg;
  if (!bytes && count > 0) return kEPointer;
  if (static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(count) > 0x1'0000'0000ULL) {
    return kEInvalidArg;
  }
  return Guarded([&] {
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    c->DropCopies();
    *errorCode = c->failure;
    const std::span<const std::uint8_t> data(bytes, static_cast<std::size_t>(count));
    for (std::size_t done = 0; *errorCode == DeviceError::kNone && done < data.size();) {
      const std::size_t piece = std::min(kBlockPiece, data.size() - done);
      const auto at = static_cast<std::uint32_t>(address + done);
      *errorCode = c->Send(Bytes(Command('S', at, static_cast<std::uint32_t>(piece))));
      if (*errorCode == DeviceError::kNone) *errorCode = c->Send(data.subspan(done, piece));
      done += piece;
      c->bytesSinceGo += piece;
    }
    return kSOk;
  });
}

HResult SambaClient::ReadWord(std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                              std::int32_t* errorCode) {
  if (!value || !errorCode) return kEPointer;
  if (address % 4 != 0) return kEInvalidArg;
  return Guarded([&] {
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    *errorCode = c->failure;
    if (*errorCode != DeviceError::kNone) return kSOk;
    if (address == kChipIdAddress && c->chipId) {
      *value = *c->chipId;
      return kSOk;
    }
    if (const std::optional<std::uint32_t> cached = c->mailbox ? c->mailbox->Word(address) : std::nullopt) {
      *value = *cached;
      return kSOk;
    }
    std::array<std::uint8_t, 4> reply{};
    *errorCode = c->Query(ReadCommand(address), reply, c->timeouts.reply);
    if (*errorCode == DeviceError::kNone) *value = LittleEndianWord(reply.data());
    return kSOk;
  });
}

HResult SambaClient::ReadVersion(std::int32_t handle, std::string* text, std::int32_t* errorCode) {
  if (!text || !errorCode) return kEPointer;
  return Guarded([&] {
    text->clear();
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    *errorCode = c->failure;
    if (*errorCode == DeviceError::kNone) *errorCode = c->ExpectQuiet();
    if (*errorCode == DeviceError::kNone) *errorCode = c->Send(Bytes("V#"));
    if (*errorCode != DeviceError::kNone) return kSOk;
    // Empty lines and a prompt before the line are skipped; the line runs to its first line
    // break, within the length and time limits. What does not fit that is not a version to show,
    // and whatever of it is still coming is let pass before the next command.
    std::string line;
    std::uint8_t lineBreak = 0;
    const auto deadline = Clock::now() + c->timeouts.version;
    while (lineBreak == 0 && line.size() <= kVersionLineLimit) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      if (left <= milliseconds::zero()) break;
      std::uint8_t byte = 0;
      const PortRead r = c->port->Read({&byte, 1}, left);
      if (r.status == PortStatus::kLost) {
        *errorCode = c->Fail(DeviceError::kPortLost);
        return kSOk;
      }
      if (r.count == 0) break;
      if (line.empty() && (AfterLine(byte) || byte == ' ')) continue;
      if (LineBreak(byte)) {
        lineBreak = byte;
      } else {
        line.push_back(static_cast<char>(byte));
      }
    }
    if (lineBreak == 0) {
      *errorCode = c->LetPass(c->timeouts.version);
      return kSOk;
    }
    // The rest of the reply. After "\n\r", the monitor's own line end, only what has already
    // arrived is taken, so the usual reply costs no wait; after any other break its second byte,
    // empty lines or a prompt may still be coming for the settle margin.
    std::uint8_t next = 0;
    const PortRead r = c->port->Read({&next, 1}, c->timeouts.settle);
    if (r.status == PortStatus::kLost) {
      *errorCode = c->Fail(DeviceError::kPortLost);
      return kSOk;
    }
    const bool monitorsOwnEnd = lineBreak == '\n' && r.count == 1 && next == '\r';
    if (r.count == 1) *errorCode = c->LetPass(monitorsOwnEnd ? milliseconds::zero() : c->timeouts.settle);
    if (*errorCode != DeviceError::kNone) return kSOk;
    const bool printable =
        std::all_of(line.begin(), line.end(), [](char ch) { return Printable(static_cast<std::uint8_t>(ch)); });
    if (printable) *text = line;
    return kSOk;
  });
}

HResult SambaClient::ReadBlock(std::int32_t handle, std::uint32_t address, std::uint8_t* bytes, std::int32_t count,
                               std::int32_t* errorCode) {
  if (!errorCode) return kEPointer;
  if (count < 0) return kEInvalidArg;
  if (!bytes && count > 0) return kEPointer;
  if (static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(count) > 0x1'0000'0000ULL) {
    return kEInvalidArg;
  }
  return Guarded([&] {
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    *errorCode = c->failure;
    const std::span<std::uint8_t> out(bytes, static_cast<std::size_t>(count));
    for (std::size_t done = 0; *errorCode == DeviceError::kNone && done < out.size();) {
      std::size_t piece = std::min(kReadPiece, out.size() - done);
      // A length on a multiple of 64 goes as one byte less, and that byte in the next piece.
      if (piece > 32 && piece % 64 == 0) --piece;
      const auto at = static_cast<std::uint32_t>(address + done);
      const milliseconds limit = c->timeouts.reply + milliseconds(piece / 100);
      *errorCode = c->Query(Command('R', at, static_cast<std::uint32_t>(piece)), out.subspan(done, piece), limit);
      done += piece;
    }
    return kSOk;
  });
}

HResult SambaClient::Go(std::int32_t handle, std::uint32_t address, std::int32_t* errorCode) {
  if (!errorCode) return kEPointer;
  return Guarded([&] {
    Connection* c = Find(handle);
    if (!c) {
      *errorCode = DeviceError::kBadHandle;
      return kSOk;
    }
    c->DropCopies();
    *errorCode = c->failure;
    if (*errorCode == DeviceError::kNone) *errorCode = c->Send(Bytes(Command('G', address)));
    if (*errorCode == DeviceError::kNone) {
      // G has no reply. The monitor takes the next command only once the code has returned,
      // so the answer to a read marks the end of the run.
      const std::uint64_t pages = (c->bytesSinceGo + kFlashPageBytes - 1) / kFlashPageBytes;
      const milliseconds limit = c->timeouts.goBase + c->timeouts.goPerPage * static_cast<std::int64_t>(pages);
      const std::uint32_t start = address & ~3u;
      const std::uint32_t mailbox = start + kMailboxOffset;
      if (start >= kSramBegin && mailbox <= kSramEnd - kMailboxBytes) {
        MailboxCopy copy{mailbox, {}};
        *errorCode = c->Query(Command('R', mailbox, kMailboxBytes), copy.bytes, limit);
        if (*errorCode == DeviceError::kNone) c->mailbox = copy;
      } else {
        std::array<std::uint8_t, 4> reply{};
        *errorCode = c->Query(ReadCommand(start), reply, limit);
      }
      c->bytesSinceGo = 0;
    }
    return kSOk;
  });
}

HResult SambaClient::Scan(char** names) {
  if (!names) return kEPointer;
  return Guarded([&] {
    std::vector<MonitorPort> ports = m_environment.scan();
    // A name that does not fit its buffer would be cut into one that opens nothing.
    std::erase_if(ports, [](const MonitorPort& p) {
      return p.name.empty() || p.name.size() >= static_cast<std::size_t>(kScanNameBytes);
    });
    const std::size_t count = std::min(ports.size(), static_cast<std::size_t>(kScanSlots - 1));
    for (std::size_t i = 0; i < count; ++i) {
      if (!names[i]) return kEPointer;
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(names[i], ports[i].name.c_str(), ports[i].name.size() + 1);
    }
    names[count] = nullptr;
    return kSOk;
  });
}

}  // namespace castorel
