#pragma once
// flash --record: the recorder of a run, whose headers name the applet and the image by their
// SHA-256 (so that a recording tells what it holds and when it went stale), and the observer
// that puts the chip ID into a device's recording once the procedure has read it.

#include <memory>
#include <string>
#include <vector>

#include "cli/device/session_record.h"
#include "cli/flash/device_run.h"
#include "cli/flash/flash_plan.h"

namespace castorel::cli {

// nullptr without --record; nullptr with `problem` set when it cannot record. A folder where
// the run may meet several devices (--all, --watch, several --port), a file otherwise.
std::shared_ptr<SessionRecorder> FlashRecorder(const FlashOptions& options, const FlashPlan& plan,
                                               const OutputOptions& output, std::string* problem);

// One recording per target; a file that cannot be made is said on stderr and its device runs
// unrecorded.
std::vector<std::shared_ptr<DeviceRecording>> BeginRecordings(SessionRecorder* recorder,
                                                              const std::vector<DeviceTarget>& targets);

class RecordingObserver final : public RunObserver {
 public:
  RecordingObserver(RunObserver& inner, std::shared_ptr<DeviceRecording> recording)
      : m_inner(inner), m_recording(std::move(recording)) {}
  void StageStarted(RunStage stage) override { m_inner.StageStarted(stage); }
  void ChipIdRead(std::uint32_t chipId) override {
    if (m_recording) m_recording->ChipId(chipId);
    m_inner.ChipIdRead(chipId);
  }
  void RestartWatchBegins(const DeviceOutcome& outcome) override { m_inner.RestartWatchBegins(outcome); }

 private:
  RunObserver& m_inner;
  std::shared_ptr<DeviceRecording> m_recording;
};

}  // namespace castorel::cli
