#include "cli/platform/port_presence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace castorel::cli {

// stat follows links: a simulator's link whose pty has gone counts as absent.
bool PortPresent(const std::string& port) {
  struct stat status {};
  return ::stat(port.c_str(), &status) == 0;
}

bool OpenMayStillSettle(const std::string& reason) {
  for (const int error : {EACCES, ENOENT}) {
    if (reason.ends_with(std::strerror(error))) return true;
  }
  return false;
}

std::string PortAppearance(const std::string& port) {
  struct stat status {};
  if (::stat(port.c_str(), &status) != 0) return {};
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace castorel::cli
