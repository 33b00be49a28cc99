#include "common/file_kind_posix.h"

#include <sys/stat.h>

namespace castorel {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not an ordinary file";
}

}  // namespace

std::string NotRegularFileReason(mode_t mode) { return std::string("not a regular file (") + KindOf(mode) + ")"; }

}  // namespace castorel
