#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "cli/platform/whole_file_write.h"

namespace castorel::cli {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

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
  std::string why;
  for (std::size_t done = 0; why.empty() && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      why = SystemError("cannot write " + temporary.string());
    else
      done += static_cast<std::size_t>(n);
  }
  if (why.empty() && fsync(fd) != 0) why = SystemError("cannot write " + temporary.string());
  if (close(fd) != 0 && why.empty()) why = SystemError("cannot write " + temporary.string());
  if (why.empty()) {
    // A hard link refuses an existing name, where rename would replace it.
    const int moved = replace ? rename(temporary.c_str(), path.c_str()) : link(temporary.c_str(), path.c_str());
    if (moved != 0) why = SystemError("cannot name the file " + path.string());
  }
  if (!why.empty() || !replace) unlink(temporary.c_str());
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
