#pragma once
// castorel-sim --record: the session as the device sees it, in the session recording format
// (common/session_recording.h): the host's bytes as they arrive, the replies as they go out.

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "common/session_recording.h"
#include "sim/monitor_session.h"

namespace castorel::sim {

class DeviceRecorder final : public ReplySink {
 public:
  // Creates `path` (never replacing a file: throws when it exists) and writes the header.
  // Replies go on to `inner`.
  DeviceRecorder(const std::string& path, ReplySink& inner, const nlohmann::ordered_json& header);
  ~DeviceRecorder();  // the trailer: the simulator ended cleanly
  DeviceRecorder(const DeviceRecorder&) = delete;
  DeviceRecorder& operator=(const DeviceRecorder&) = delete;

  void HostBytes(std::span<const uint8_t> bytes) { m_writer.Piece(recording::Direction::kToDevice, bytes); }
  void HostGone() { m_writer.Event("host gone"); }
  void ChipId(uint32_t chipId) { m_writer.ChipId(chipId); }
  bool Send(std::span<const uint8_t> bytes) override;

 private:
  int m_fd;
  ReplySink& m_inner;
  recording::RecordingWriter m_writer;
};

}  // namespace castorel::sim
