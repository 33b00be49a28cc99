#pragma once
// Device-level error codes of the SAM-BA monitor client. They come back through the
// boot library's error-code out-parameter with a success HRESULT, and end a programming run
// as its result code, so they keep clear of the run's own codes (0, -1, 2, 3, 4, 5, 0xF003)
// and of small applet status words.

#include <cstdint>

namespace castorel::DeviceError {

constexpr std::int32_t kNone = 0;
// No complete reply within the time limit: the device stalled or went silent.
constexpr std::int32_t kTimeout = 0xE001;
// The port reported a hang-up or an I/O error: the device was unplugged or reset.
constexpr std::int32_t kPortLost = 0xE002;
// The device name maps to no port, or the port could not be opened.
constexpr std::int32_t kOpenFailed = 0xE003;
// The handle is not one that Open returned, or it was closed.
constexpr std::int32_t kBadHandle = 0xE004;
// The device sent bytes that fit no reply: the link is out of step.
constexpr std::int32_t kProtocol = 0xE005;
// After opening, the device never answered in step with our commands (still busy with an
// interrupted run's work, or answering something else), so nothing it says can be trusted.
constexpr std::int32_t kOutOfStep = 0xE006;
// Another program holds the port.
constexpr std::int32_t kPortBusy = 0xE007;
// After opening, the device answered nothing at all for the whole time limit. A monitor
// still taking the rest of an upload that a killed session left unfinished swallows every
// command as data, and how long it waits is not known; only a power cycle ends it for sure.
constexpr std::int32_t kSilentAtOpen = 0xE008;

// A short English description for messages, or nullptr when the code is not one of these.
constexpr const char* Describe(std::int32_t code) {
  switch (code) {
    case kTimeout: return "the device did not answer in time";
    case kPortLost: return "the connection to the device was lost";
    case kOpenFailed: return "the device port could not be opened";
    case kBadHandle: return "the device handle is not open";
    case kProtocol: return "the device sent an unexpected answer";
    case kOutOfStep: return "the device did not get in step with the connection";
    case kPortBusy: return "the device port is in use by another program";
    case kSilentAtOpen: return "the device did not answer at all";
    default: return nullptr;
  }
}

}  // namespace castorel::DeviceError
