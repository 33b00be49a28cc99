#pragma once

#include <csignal>
#include <cstdint>
#include <span>
#include <string>

#include "sim/monitor_session.h"

namespace castorel::sim {

// The device end of a pseudo-terminal. The slave is put in raw mode once and
// our own slave descriptor closed, so reading the master fails with EIO
// whenever no host has the port open: that is how "client gone" shows.
class PtyPort final : public ReplySink {
 public:
  enum class ReadResult { Data, NoData, HostAbsent };

  // `signal_mask` is the mask installed while waiting, so blocked stop
  // signals can interrupt the waits.
  explicit PtyPort(const sigset_t& signal_mask);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  bool is_open() const { return master_ >= 0; }

  // Waits up to `timeout_ms` for input (-1: no limit). Returns the bytes in `buffer`.
  ReadResult read(std::span<uint8_t> buffer, size_t& received, int timeout_ms);
  bool send(std::span<const uint8_t> bytes) override;
  // The device disappears, as a USB device that is unplugged. Replies
  // already sent stay readable for the host up to `drain_limit_ms`.
  void close(int drain_limit_ms = 0);

 private:
  int master_ = -1;
  std::string slave_path_;
  sigset_t wait_mask_;
};

// Points `link` at `target`, replacing an old link atomically. Refuses to
// replace anything but a symbolic link.
void replace_symlink(const std::string& target, const std::string& link);

}  // namespace castorel::sim
