#pragma once
// One programming run: checks the chip, uploads and drives the flash applet, writes the image
// and resets the chip. The same function serves the program's worker thread, the command-line
// tool and the tests; each supplies its own host and platform.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_view.h"
#include "common/result_codes.h"
#include "samba/boot_library.h"

namespace castorel {

// The parts of a run, in the order it goes through them.
enum class RunStage { kConnect, kIdentify, kUploadApplet, kUnlock, kWrite, kReset };

// "connect", "identify", "upload applet", "unlock", "write", "reset".
const char* RunStageName(RunStage stage);

// What the run asks of, and reports to, whoever started it.
class ProgrammingHost {
 public:
  virtual ~ProgrammingHost() = default;
  // The SAM-BA device name as narrow text; nullopt when the answer was null.
  virtual std::optional<std::string> AskDeviceName() = 0;
  // The image to program; nullptr when there is none.
  virtual const FirmwareView* AskFirmware() = 0;
  virtual void ProgramStep(std::uint32_t bytesWritten, std::uint32_t imageCount) = 0;
  // The chip ID register as read, and masked; a host may show it. Called once it has been read.
  virtual void ChipIdentified(std::uint32_t /*raw*/, std::uint32_t /*masked*/) {}
  // The run enters a stage; told once per stage, before its first boot-library call.
  virtual void StageBegins(RunStage /*stage*/) {}
  // Asked before each stage's first call that changes the device, before each unlock and
  // before each chunk, never while an applet call is under way. True ends the run with the
  // interrupted code, the device closed and not reset. The program's own host never stops.
  virtual bool StopRequested() { return false; }
  // The applet is ready and the write about to begin, with the device idle: a host may look at
  // what the flash holds through a link of its own. The program's own host does nothing here.
  virtual void WriteBegins(std::uint32_t /*bufferAddress*/, std::uint32_t /*bufferBytes*/) {}
  // Asked before each chunk, after StopRequested: false leaves the chunk out, as one the device
  // already holds; the run goes on as if it had been written. The program's own host sends all.
  virtual bool ChunkWanted(std::uint32_t /*offset*/, std::uint32_t /*count*/) { return true; }
  // After the last chunk and before the reset: a non-zero result code ends the run with it, the
  // device closed and not reset, still in its boot monitor. The program's own host checks nothing.
  virtual std::int32_t CheckWritten() { return 0; }
  // The reset was written; `errorCode` is that write's error code, the run's result.
  virtual void ResetWritten(std::int32_t /*errorCode*/) {}
  virtual void ProgrammingDone(std::int32_t result, HResult lastHr) = 0;
};

// What the run needs of the thread it runs on.
class ProgrammingPlatform {
 public:
  virtual ~ProgrammingPlatform() = default;
  virtual HResult InitializeCom() = 0;
  virtual void UninitializeCom() = 0;
  // Creates this run's boot-library object; throws ComError when creation fails. nullptr stands
  // for an object without the interface: the run's first call then fails with E_POINTER.
  virtual std::unique_ptr<BootLibrary> CreateBootLibrary() = 0;
  // The whole applet file; nullopt when it cannot be opened or read in full.
  virtual std::optional<std::vector<std::uint8_t>> ReadAppletFile() = 0;
};

// Runs the whole procedure; posts exactly one ProgrammingDone and returns its result code.
std::int32_t RunProgramming(ProgrammingPlatform& platform, ProgrammingHost& host);

}  // namespace castorel
