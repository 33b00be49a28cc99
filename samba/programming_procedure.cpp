#include "samba/programming_procedure.h"

#include <new>

#include "common/chip_map.h"
#include "samba/com_error.h"
#include "samba/programming_errors.h"

namespace castorel {
namespace {

using chip::kAppletLoadAddress;
using chip::kMailboxArg0;
using chip::kMailboxArg1;
using chip::kMailboxArg2;
using chip::kMailboxCommand;
using chip::kMailboxStatus;
using chip::AppletCommand::kInitialise;
using chip::AppletCommand::kUnlockRegion;
using chip::AppletCommand::kWriteBuffer;

// Ends the run with a device-level code: a call's error code or the applet's status.
struct DeviceStop {
  std::int32_t result;
};

// What stands in for an object whose interface could not be had: every call fails.
class EmptyBootLibrary final : public BootLibrary {
 public:
  HResult Close(std::int32_t) override { return kEPointer; }
  HResult Open(const char*, std::int32_t*) override { return kEPointer; }
  HResult WriteWord(std::int32_t, std::uint32_t, std::uint32_t, std::int32_t*) override { return kEPointer; }
  HResult WriteBlock(std::int32_t, std::uint32_t, const std::uint8_t*, std::int32_t, std::int32_t*) override {
    return kEPointer;
  }
  HResult ReadWord(std::int32_t, std::uint32_t*, std::uint32_t, std::int32_t*) override { return kEPointer; }
  HResult Go(std::int32_t, std::uint32_t, std::int32_t*) override { return kEPointer; }
  HResult Scan(char**) override { return kEPointer; }
};

HResult ThrowIfFailed(HResult hr) {
  if (Failed(hr)) throw ComError(hr);
  return hr;
}

// The open device. A failing HRESULT raises a COM error before anything else is looked at; a
// non-zero error code stops the run before any further call. Calls given lastHr record their
// HRESULT there before their error code is looked at.
class Device {
 public:
  Device(BootLibrary& library, std::int32_t handle) : m_library(library), m_handle(handle) {}

  void WriteWord(std::uint32_t value, std::uint32_t address, HResult* lastHr = nullptr) {
    std::int32_t code = 0;
    const HResult hr = m_library.WriteWord(m_handle, value, address, &code);
    Check(hr, code, lastHr);
  }
  void WriteBlock(std::uint32_t address, const std::uint8_t* bytes, std::int32_t count, HResult* lastHr = nullptr) {
    std::int32_t code = 0;
    const HResult hr = m_library.WriteBlock(m_handle, address, bytes, count, &code);
    Check(hr, code, lastHr);
  }
  std::uint32_t ReadWord(std::uint32_t address, HResult* lastHr = nullptr) {
    std::int32_t code = 0;
    std::uint32_t value = 0;
    const HResult hr = m_library.ReadWord(m_handle, &value, address, &code);
    Check(hr, code, lastHr);
    return value;
  }
  void Go(std::uint32_t address) {
    std::int32_t code = 0;
    const HResult hr = m_library.Go(m_handle, address, &code);
    Check(hr, code, nullptr);
  }
  // For the last write of a run, whose error code is the result rather than a stop.
  std::int32_t WriteWordForCode(std::uint32_t value, std::uint32_t address) {
    std::int32_t code = 0;
    ThrowIfFailed(m_library.WriteWord(m_handle, value, address, &code));
    return code;
  }

 private:
  static void Check(HResult hr, std::int32_t code, HResult* lastHr) {
    ThrowIfFailed(hr);
    if (lastHr != nullptr) *lastHr = hr;
    if (code != 0) throw DeviceStop{code};
  }

  BootLibrary& m_library;
  std::int32_t m_handle;
};

struct AppletBuffer {
  std::uint32_t address;
  std::int32_t size;
};

// Starts the command already in the mailbox; the status is left to the caller, which may read
// more results first.
void StartApplet(Device& device) {
  device.Go(kAppletLoadAddress);
  device.ReadWord(kMailboxCommand);  // the applet's copy of the command; nothing depends on it
}

// The host's stop, between two pieces of work; the device is idle when it is asked.
void StopIfAsked(ProgrammingHost& host) {
  if (host.StopRequested()) throw DeviceStop{ProgrammingResult::kInterrupted};
}

void StopOnStatus(std::uint32_t status) {
  if (status != 0) throw DeviceStop{static_cast<std::int32_t>(status)};
}

// The buffer has to lie in SRAM above the uploaded applet, or chunks would overwrite the applet,
// its mailbox or the monitor; a buffer of no bytes would never finish the image.
bool BufferIsUsable(std::uint32_t address, std::uint32_t size, std::uint32_t appletEnd) {
  return size != 0 && address >= appletEnd && address < chip::kSramEndAddress &&
         size <= chip::kSramEndAddress - address;
}

AppletBuffer InitialiseApplet(Device& device, std::uint32_t appletEnd) {
  device.WriteWord(0, kMailboxArg0);
  device.WriteWord(kInitialise, kMailboxCommand);
  StartApplet(device);
  StopOnStatus(device.ReadWord(kMailboxStatus));
  const std::uint32_t address = device.ReadWord(kMailboxArg1);
  const std::uint32_t size = device.ReadWord(kMailboxArg2);
  if (!BufferIsUsable(address, size, appletEnd)) throw DeviceStop{ProgrammingResult::kAppletBufferInvalid};
  return {address, static_cast<std::int32_t>(size)};
}

void UnlockRegions(Device& device, std::uint32_t regions, ProgrammingHost& host) {
  for (std::uint32_t region = 0; region < regions; ++region) {
    StopIfAsked(host);
    device.WriteWord(kUnlockRegion, kMailboxCommand);
    device.WriteWord(region, kMailboxArg0);
    StartApplet(device);
    StopOnStatus(device.ReadWord(kMailboxStatus));
  }
}

// Byte n of the image goes to flash offset n; a chunk the applet wrote in part is continued
// from its first unwritten byte.
void WriteImage(Device& device, const AppletBuffer& buffer, const FirmwareView& image, ProgrammingHost& host) {
  std::int32_t remaining = image.count;
  std::int32_t offset = 0;
  while (remaining != 0) {
    StopIfAsked(host);
    const std::int32_t chunk = remaining < buffer.size ? remaining : buffer.size;
    if (!host.ChunkWanted(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(chunk))) {
      remaining -= chunk;
      offset += chunk;
      host.ProgramStep(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(image.count));
      continue;
    }
    device.WriteBlock(buffer.address, image.bytes + offset, chunk);
    device.WriteWord(kWriteBuffer, kMailboxCommand);
    device.WriteWord(buffer.address, kMailboxArg0);
    device.WriteWord(static_cast<std::uint32_t>(chunk), kMailboxArg1);
    device.WriteWord(static_cast<std::uint32_t>(offset), kMailboxArg2);
    StartApplet(device);
    const std::uint32_t status = device.ReadWord(kMailboxStatus);
    const std::uint32_t written = device.ReadWord(kMailboxArg0);
    StopOnStatus(status);
    if (written == 0) throw DeviceStop{ProgrammingResult::kAppletWroteNothing};
    if (written > static_cast<std::uint32_t>(chunk)) throw DeviceStop{ProgrammingResult::kAppletWroteTooMuch};
    remaining -= static_cast<std::int32_t>(written);
    offset += static_cast<std::int32_t>(written);
    host.ProgramStep(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(image.count));
  }
}

// The result code of the failure being handled, other than a COM error.
std::int32_t ResultOfCurrentFailure() {
  try {
    throw;
  } catch (const DeviceStop& stop) {
    return stop.result;
  } catch (const ProgrammingFailure& failure) {
    return failure.Result();
  } catch (const std::bad_alloc&) {
    return ProgrammingResult::kOutOfMemory;
  } catch (...) {
    return ProgrammingResult::kInternalFailure;
  }
}

// From the chip ID read up to the reset; returns the result code. A COM error passes through.
std::int32_t ProgramOpenDevice(Device& device, ProgrammingPlatform& platform, ProgrammingHost& host, HResult& lastHr) {
  host.StageBegins(RunStage::kIdentify);
  const std::uint32_t chipId = device.ReadWord(chip::kChipIdRegister, &lastHr);
  const std::uint32_t maskedId = chipId & chip::kChipIdMask;
  // Also for a chip that is turned away: the user sees what is attached.
  host.ChipIdentified(chipId, maskedId);
  const chip::ChipModel* model = chip::FindAcceptedChip(maskedId);
  if (model == nullptr) return ProgrammingResult::kChipNotAccepted;

  // An image of no bytes is no image: the chip would be unlocked and reset for nothing.
  const FirmwareView* image = host.AskFirmware();
  if (image == nullptr || image->count <= 0 || image->bytes == nullptr) return ProgrammingResult::kNoFirmware;
  if (image->count > model->flashBytes) return ProgrammingResult::kImageTooLarge;

  // An empty applet would start whatever SRAM holds; an oversized one would run past SRAM.
  const std::optional<std::vector<std::uint8_t>> applet = platform.ReadAppletFile();
  if (!applet || applet->empty() || applet->size() > chip::kAppletMaxBytes) {
    return ProgrammingResult::kAppletMissing;
  }
  const auto appletSize = static_cast<std::uint32_t>(applet->size());

  host.StageBegins(RunStage::kUploadApplet);
  StopIfAsked(host);
  for (std::size_t controller = 0; controller < model->flashControllers; ++controller) {
    device.WriteWord(chip::kFlashModeValue, chip::kFlashModeRegisters[controller], &lastHr);
  }
  device.WriteBlock(kAppletLoadAddress, applet->data(), static_cast<std::int32_t>(appletSize), &lastHr);
  const AppletBuffer buffer = InitialiseApplet(device, kAppletLoadAddress + appletSize);
  host.StageBegins(RunStage::kUnlock);
  UnlockRegions(device, model->lockRegions, host);
  host.StageBegins(RunStage::kWrite);
  host.WriteBegins(buffer.address, static_cast<std::uint32_t>(buffer.size));
  WriteImage(device, buffer, *image, host);
  if (const std::int32_t check = host.CheckWritten(); check != ProgrammingResult::kSuccess) return check;
  // The chip may drop off the bus as it resets; its error code is reported, nothing more.
  host.StageBegins(RunStage::kReset);
  StopIfAsked(host);
  const std::int32_t resetCode = device.WriteWordForCode(chip::kResetEverything, chip::kResetControl);
  host.ResetWritten(resetCode);
  return resetCode;
}

// Steps after COM initialisation; every path but a COM error closes the device it opened.
std::int32_t RunWithCom(ProgrammingPlatform& platform, ProgrammingHost& host, HResult& lastHr) {
  try {
    std::unique_ptr<BootLibrary> library = platform.CreateBootLibrary();
    if (!library) library = std::make_unique<EmptyBootLibrary>();
    const std::string deviceName = host.AskDeviceName().value_or(std::string());

    std::int32_t handle = 0;
    host.StageBegins(RunStage::kConnect);
    lastHr = ThrowIfFailed(library->Open(deviceName.c_str(), &handle));

    std::int32_t result = ProgrammingResult::kSuccess;
    try {
      Device device(*library, handle);
      result = ProgramOpenDevice(device, platform, host, lastHr);
    } catch (const ComError&) {
      throw;
    } catch (...) {
      result = ResultOfCurrentFailure();
    }
    ThrowIfFailed(library->Close(handle));
    return result;
  } catch (const ComError& error) {
    lastHr = error.Hr();
    return ProgrammingResult::kComError;
  } catch (...) {
    return ResultOfCurrentFailure();
  }
}

}  // namespace

const char* RunStageName(RunStage stage) {
  switch (stage) {
    case RunStage::kConnect: return "connect";
    case RunStage::kIdentify: return "identify";
    case RunStage::kUploadApplet: return "upload applet";
    case RunStage::kUnlock: return "unlock";
    case RunStage::kWrite: return "write";
    case RunStage::kReset: return "reset";
  }
  return "?";
}

std::int32_t RunProgramming(ProgrammingPlatform& platform, ProgrammingHost& host) {
  const HResult initHr = platform.InitializeCom();
  if (Failed(initHr)) {
    host.ProgrammingDone(ProgrammingResult::kComInitFailed, initHr);
    return ProgrammingResult::kComInitFailed;
  }
  HResult lastHr = initHr;
  const std::int32_t result = RunWithCom(platform, host, lastHr);
  host.ProgrammingDone(result, lastHr);
  platform.UninitializeCom();
  return result;
}

}  // namespace castorel
