#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/platform/session_file.h"

namespace castorel::cli {
namespace {

class PosixSessionFile final : public SessionFile {
 public:
  explicit PosixSessionFile(int fd) : m_fd(fd) {}
  ~PosixSessionFile() override { close(m_fd); }
  PosixSessionFile(const PosixSessionFile&) = delete;
  PosixSessionFile& operator=(const PosixSessionFile&) = delete;

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = write(m_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int m_fd;
};

}  // namespace

std::unique_ptr<SessionFile> CreateSessionFile(const std::filesystem::path& path, std::string* problem) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *problem = "cannot create " + path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixSessionFile>(fd);
}

const char* SystemName() { return "linux"; }

}  // namespace castorel::cli
