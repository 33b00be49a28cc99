#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "cli/platform/whole_file_write.h"

namespace castorel::cli {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& name) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SystemError("cannot write " + name.string());
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return SystemError("cannot write " + name.string());
  return {};
}

// The file system has no such operation (FAT, exFAT, many SMB mounts refuse links).
bool Unsupported(int error) {
  return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Where neither a rename that refuses an existing name nor a link can be had: the final name
// created exclusively and written in place, and removed again when the write fails.
std::string WriteInPlace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError("cannot name the file " + path.string());
  std::string why = WriteAll(fd, bytes, path);
  if (close(fd) != 0 && why.empty()) why = SystemError("cannot write " + path.string());
  if (!why.empty()) unlink(path.c_str());
  return why;
}

// The temporary file given the final name unless that name exists, by the first way the file
// system offers. Empty when done; otherwise why not.
std::string NameWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (!Unsupported(errno)) return SystemError("cannot name the file " + path.string());
  // A hard link refuses an existing name, where rename would replace it.
  if (link(temporary.c_str(), path.c_str()) == 0) {
    unlink(temporary.c_str());
    return {};
  }
  if (!Unsupported(errno)) return SystemError("cannot name the file " + path.string());
  unlink(temporary.c_str());
  return WriteInPlace(path, bytes);
}

}  // namespace

std::string ReservedNameProblem(const std::filesystem::path&) { return {}; }

std::string WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::filesystem::path temporary;
  int fd = -1;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return SystemError("cannot create a file in " + folder.string());
  }
  if (fd < 0) return "cannot create a temporary file in " + folder.string();
  std::string why = WriteAll(fd, bytes, temporary);
  if (close(fd) != 0 && why.empty()) why = SystemError("cannot write " + temporary.string());
  if (why.empty()) {
    if (!replace) {
      why = NameWithoutReplacing(temporary, path, bytes);
    } else if (rename(temporary.c_str(), path.c_str()) != 0) {
      why = SystemError("cannot name the file " + path.string());
    }
  }
  // Once named it is gone already; otherwise it is not left behind.
  if (!why.empty()) unlink(temporary.c_str());
  if (why.empty()) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return why;
}

}  // namespace castorel::cli
