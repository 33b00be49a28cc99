#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_descriptor_posix.h"
#include "common/file_kind_posix.h"
#include "history/history_file.h"

namespace castorel {
namespace {

// Opens without waiting (a FIFO without a peer, a device) and keeps the descriptor only when it
// is a regular file; the type is checked on the descriptor, so nothing can be swapped in between.
// Before opening, a path that is already something else is refused without touching it.
int OpenRegular(const std::filesystem::path& file, int flags, std::string& problem) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    problem = NotRegularFileReason(info.st_mode);
    return -1;
  }
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = NotRegularFileReason(info.st_mode);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string AppendToRegularFile(const std::filesystem::path& file, const std::string& line) {
  std::string problem;
  FileDescriptor fd(OpenRegular(file, O_RDWR | O_APPEND | O_CREAT, problem));
  if (fd.Get() < 0) return problem;
  std::string text;
  struct stat info {};
  char last = '\n';
  if (::fstat(fd.Get(), &info) == 0 && info.st_size > 0 && ::pread(fd.Get(), &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    text = "\n";
  }
  text += line;
  // One write of the whole line in append mode, so runs that end together do not interleave.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

BoundedLines ReadBoundedLines(const std::filesystem::path& file, std::size_t maxLineBytes, const LineDrain& drain) {
  BoundedLines out;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
    out.missing = true;
    return out;
  }
  FileDescriptor fd(OpenRegular(file, O_RDONLY, out.problem));
  if (fd.Get() < 0) return out;
  LineSplitter splitter(maxLineBytes, out);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.problem = std::strerror(errno);
      return out;
    }
    if (n == 0) break;
    splitter.Feed(buffer, static_cast<std::size_t>(n));
    if (drain) drain(out.lines);
  }
  splitter.Finish();
  if (drain) drain(out.lines);
  return out;
}

BoundedLines ReadLastBoundedLines(const std::filesystem::path& file, std::size_t maxLineBytes, std::size_t count) {
  BoundedLines out;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
    out.missing = true;
    return out;
  }
  FileDescriptor fd(OpenRegular(file, O_RDONLY, out.problem));
  if (fd.Get() < 0) return out;
  if (::fstat(fd.Get(), &info) != 0) {
    out.problem = std::strerror(errno);
    return out;
  }
  SplitLastLines(
      static_cast<std::uint64_t>(info.st_size), maxLineBytes, count,
      [&fd](std::uint64_t offset, char* bytes, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
          const ssize_t got = ::pread(fd.Get(), bytes + done, n - done, static_cast<off_t>(offset + done));
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) return false;
          done += static_cast<std::size_t>(got);
        }
        return true;
      },
      out);
  return out;
}

}  // namespace castorel
