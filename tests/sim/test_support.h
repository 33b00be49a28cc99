#pragma once
// What the simulator's tests share besides the fixture: the host end of its port, a private
// folder, files, the report's fields, and words as the chip sends them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sim_process.h"

namespace castorel::sim::test {

using namespace std::chrono_literals;
using castorel::testing::ChildResult;
using castorel::testing::RunProcess;
using castorel::testing::SimProcess;
using castorel::testing::Stream;

// A host end of the simulator's serial port, in raw mode.
class SerialClient {
 public:
  explicit SerialClient(const std::string& path);
  ~SerialClient();
  SerialClient(const SerialClient&) = delete;
  SerialClient& operator=(const SerialClient&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  void Send(const std::string& bytes);
  // Exactly `count` bytes, or what arrived before the timeout or the end of the link.
  std::string Receive(size_t count, std::chrono::milliseconds timeout = 2s);
  // True if the device has hung up (read gives EOF or EIO).
  bool HungUp(std::chrono::milliseconds timeout = 2s);
  void Close();

 private:
  int m_fd = -1;
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path);
void WriteBinaryFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string ReadTextFile(const std::filesystem::path& path);
// The value of "field" in a JSON object (the simulator's report), or nothing when the text is not
// JSON or the field is missing or of another type.
std::optional<long long> JsonInteger(const std::string& json, const std::string& field);
std::optional<double> JsonNumber(const std::string& json, const std::string& field);

// A 32-bit word as the chip's little-endian memory holds it.
inline std::string LittleEndian32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace castorel::sim::test
