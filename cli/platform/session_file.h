#pragma once
// A file that a recording is written into line by line: created only where no file is, so a
// recording never replaces anything, and written straight through (no buffer of ours), so a
// crash or a pulled cable leaves every line written so far.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace castorel::cli {

class SessionFile {
 public:
  virtual ~SessionFile() = default;
  // False when the bytes could not all be written.
  virtual bool Write(std::string_view bytes) = 0;
};

// nullptr, with `problem` set, when `path` exists or cannot be created.
std::unique_ptr<SessionFile> CreateSessionFile(const std::filesystem::path& path, std::string* problem);

// The system the tool was built for, as a recording's header names it: "linux", "windows".
const char* SystemName();

}  // namespace castorel::cli
