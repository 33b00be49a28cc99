#include "common/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_descriptor_posix.h"
#include "common/file_kind_posix.h"

namespace castorel {
namespace {

namespace fs = std::filesystem;

// A 32-bit build without large-file offsets would fail to open files over 2 GiB (EOVERFLOW)
// instead of calling them too large; the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "large-file support is needed (_FILE_OFFSET_BITS=64)");

struct OpenedFile {
  FileDescriptor fd;
  struct stat info {};
};

// O_NONBLOCK: opening a FIFO with no writer must not wait; the type is checked on the
// descriptor itself, so the file cannot be swapped between the check and the read.
FileReadStatus Open(BoundedFile& file, const fs::path& path, OpenedFile& opened) {
  std::error_code ec;
  file.resolved = fs::canonical(path, ec);
  if (ec) {
    file.resolved.clear();
    file.why = ec.message();
    return file.status = FileReadStatus::kCannotOpen;
  }
  opened.fd.Reset(::open(file.resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (opened.fd.Get() < 0 || ::fstat(opened.fd.Get(), &opened.info) != 0) {
    file.why = std::strerror(errno);
    return file.status = FileReadStatus::kCannotOpen;
  }
  if (!S_ISREG(opened.info.st_mode)) {
    file.why = NotRegularFileReason(opened.info.st_mode);
    return file.status = FileReadStatus::kNotDiskFile;
  }
  file.size = static_cast<std::uint64_t>(opened.info.st_size);
  return file.status = FileReadStatus::kOk;
}

}  // namespace

BoundedFile ReadBoundedFile(const fs::path& path, std::uint64_t maxBytes) {
  BoundedFile file;
  OpenedFile opened;
  if (Open(file, path, opened) != FileReadStatus::kOk) return file;
  if (file.size > maxBytes) {
    file.why = "longer than " + std::to_string(maxBytes) + " bytes";
    file.status = FileReadStatus::kTooLarge;
    return file;
  }
  file.bytes.resize(static_cast<std::size_t>(file.size));
  std::size_t done = 0;
  while (done < file.bytes.size()) {
    const ssize_t n = ::read(opened.fd.Get(), file.bytes.data() + done, file.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A file that shrinks under us ends the read early: that is a failure, not a short file.
      file.why = n < 0 ? std::strerror(errno) : "it shrank while being read";
      file.bytes.clear();
      file.status = FileReadStatus::kReadFailed;
      return file;
    }
    done += static_cast<std::size_t>(n);
  }
  return file;
}

FileReadStatus CheckDiskFile(const fs::path& path) {
  BoundedFile file;
  OpenedFile opened;
  return Open(file, path, opened);
}

}  // namespace castorel
