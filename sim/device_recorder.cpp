/*
 * Passes replies on to another sink while writing a copy of them to a new recording file, from a
 * header at construction to an end mark at destruction.
 */
#include "sim/device_recorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace castorel::sim {
namespace {

int CreateNew(const std::string& path) {
  // O_EXCL makes an existing file an error, so an earlier recording is not overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("--record: cannot create " + path + ": " + std::strerror(errno));
  return fd;
}

// write may take only part of the data, so the loop goes on with the rest.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

DeviceRecorder::DeviceRecorder(const std::string& path, ReplySink& inner, const nlohmann::ordered_json& header)
    : m_fd(CreateNew(path)), m_inner(inner), m_writer([this](std::string_view line) { return WriteAll(m_fd, line); }) {
  m_writer.Header(header);
}

DeviceRecorder::~DeviceRecorder() {
  m_writer.End(std::nullopt);
  close(m_fd);
}

bool DeviceRecorder::Send(std::span<const uint8_t> bytes) {
  // Recorded before sending, so a piece is handed to the writer even if the inner sink then fails.
  m_writer.Piece(recording::Direction::kToHost, bytes);
  return m_inner.Send(bytes);
}

}  // namespace castorel::sim
