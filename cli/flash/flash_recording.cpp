/*
 * Connects a flash run to session recording: one recorder is made from the run's options and plan,
 * then asked for a recording per target. A null pointer stands for "not recorded" at both steps,
 * so the run goes on the same way with or without recordings.
 */
#include "cli/flash/flash_recording.h"

#include <cstdio>

#include "history/update_history.h"

namespace castorel::cli {

std::shared_ptr<SessionRecorder> FlashRecorder(const FlashOptions& options, const FlashPlan& plan,
                                               const OutputOptions& output, std::string* problem) {
  if (options.record.empty()) return nullptr;
  nlohmann::ordered_json fields;
  fields["applet_sha256"] = plan.inputs.appletSha256;
  fields["image_sha256"] = Sha256Hex(plan.inputs.image);
  const bool folder = options.all || options.watch || options.ports.size() > 1;
  return SessionRecorder::Create(options.record, folder, output.arguments, std::move(fields), problem);
}

std::vector<std::shared_ptr<DeviceRecording>> BeginRecordings(SessionRecorder* recorder,
                                                              const std::vector<DeviceTarget>& targets) {
  // Sized up front, so recordings[i] stays with targets[i] even when an earlier one could not be
  // made.
  std::vector<std::shared_ptr<DeviceRecording>> recordings(targets.size());
  if (recorder == nullptr) return recordings;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    std::string problem;
    recordings[i] = recorder->Begin(targets[i], &problem);
    if (!recordings[i]) {
      std::fprintf(stderr, "castorel flash: %s; %s is not recorded\n", problem.c_str(), targets[i].label.c_str());
    }
  }
  return recordings;
}

}  // namespace castorel::cli
