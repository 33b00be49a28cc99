#pragma once

#include <csignal>
#include <cstdint>
#include <span>
#include <string>

#include "sim/host_port.h"

namespace castorel::sim {

// The device end of a pseudo-terminal. The slave is put in raw mode once and
// our own slave descriptor closed, so reading the master fails with EIO
// whenever no host has the port open: that is how "client gone" shows.
class PtyPort final : public HostPort {
 public:
  // `signalMask` is the mask installed while waiting, so blocked stop
  // signals can interrupt the waits.
  explicit PtyPort(const sigset_t& signalMask);
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  bool IsOpen() const override { return m_master >= 0; }

  ReadResult Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs) override;
  bool Send(std::span<const uint8_t> bytes) override;
  void Close(int drainLimitMs = 0) override;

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
