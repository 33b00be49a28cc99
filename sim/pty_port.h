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

  // `signalMask` is the mask installed while waiting, so blocked stop
  // signals can interrupt the waits.
  explicit PtyPort(const sigset_t& signalMask);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  bool IsOpen() const { return m_master >= 0; }

  // Waits up to `timeoutMs` for input (-1: no limit). Returns the bytes in `buffer`.
  ReadResult Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs);
  bool Send(std::span<const uint8_t> bytes) override;
  // The device disappears, as a USB device that is unplugged. Replies
  // already sent stay readable for the host up to `drainLimitMs`.
  void Close(int drainLimitMs = 0);

 private:
  int m_master = -1;
  std::string m_slavePath;
  sigset_t m_waitMask;
};

// Points `link` at `target`, replacing an old link atomically. Refuses to
// replace anything but a symbolic link.
void ReplaceSymlink(const std::string& target, const std::string& link);

// Removes `link` if it still points at `target` (another simulator may have taken the name).
void RemoveLinkIfOurs(const std::string& link, const std::string& target);

}  // namespace castorel::sim
