/*
 * Reads at most maxBytes of a regular file and reports the outcome in one BoundedFile. The path is
 * resolved through its links first, then opened, checked and read through a single descriptor. A
 * failure returns early with its reason in why; ok is set to true only at the end.
 */
#include "cli/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace castorel::cli {
namespace {

namespace fs = std::filesystem;

// Called only after S_ISREG has failed, so an ordinary file does not reach the last line.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not an ordinary file";
}

// Not copyable: a second close of the same number could hit a descriptor opened since.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

BoundedFile ReadBoundedFile(const fs::path& path, std::size_t maxBytes) {
  BoundedFile file;
  std::error_code ec;
  file.resolved = fs::canonical(path, ec);
  if (ec) {
    file.resolved.clear();
    file.why = ec.message();
    return file;
  }
  // O_NONBLOCK: opening a FIFO with no writer must not wait; the type is checked on the
  // descriptor itself, so the file cannot be swapped between the check and the read.
  FileDescriptor fd(::open(file.resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    file.why = std::strerror(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    file.why = std::strerror(errno);
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.why = std::string("not a regular file (") + KindOf(info.st_mode) + ")";
    return file;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // With maxBytes 100, a file of 250 bytes gives its first 100 and is marked; one of exactly 100
  // is not.
  file.truncated = size > maxBytes;
  file.bytes.resize(static_cast<std::size_t>(file.truncated ? maxBytes : size));
  std::size_t done = 0;
  while (done < file.bytes.size()) {
    const ssize_t n = ::read(fd.get(), file.bytes.data() + done, file.bytes.size() - done);
    // A signal came before any byte was read; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.why = std::strerror(errno);
      file.bytes.clear();
      return file;
    }
    if (n == 0) break;  // shrank while being read
    done += static_cast<std::size_t>(n);
  }
  // The buffer was sized from fstat, so a file that shrank is cut to the bytes that arrived.
  file.bytes.resize(done);
  file.ok = true;
  return file;
}

}  // namespace castorel::cli
