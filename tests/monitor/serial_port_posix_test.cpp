// The POSIX serial port on a pty: raw bytes both ways, time limits, hang-up, non-ports.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/serial_port.h"

namespace castorel {
namespace {

using std::chrono::milliseconds;

// Plays the device on the master side of a pseudo-terminal while the code under test opens the
// slave side by its path.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(::openpty(&m_master, &slave, nullptr, nullptr, nullptr), 0);
    // The name has to be fetched while the slave is open. ttyname returns a static buffer, which
    // the assignment copies.
    m_path = ::ttyname(slave);
    ::close(slave);  // left in cooked mode on purpose: the port must set raw mode itself
  }
  void TearDown() override {
    if (m_master >= 0) ::close(m_master);
  }
  // Makes up to 50 attempts, pausing 2 ms after each empty one, which allows late bytes about 100
  // ms. It goes on after the first data so that an unwanted echo is caught as well. The master
  // stays non-blocking afterwards.
  std::string DrainMaster() {
    std::string got;
    std::array<char, 256> buffer{};
    ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    for (int i = 0; i < 50; ++i) {
      const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
      if (n > 0)
        got.append(buffer.data(), static_cast<std::size_t>(n));
      else
        ::usleep(2000);
    }
    return got;
  }

  int m_master = -1;
  std::string m_path;
};

TEST_F(PtyTest, BinaryBytesPassUnchangedBothWays) {
  auto port = OpenSerialPort(m_path);
  ASSERT_NE(port, nullptr);
  // LF, CR and a control character would be translated or swallowed in cooked mode.
  const std::string sent("\x0A\x0D\x03\xFF\x00#", 6);
  ASSERT_EQ(port->Write({reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()}, milliseconds(500)),
            PortStatus::kOk);
  EXPECT_EQ(DrainMaster(), sent) << "no echo, no CR/LF translation";

  // 0x11 and 0x13 are the XON and XOFF characters: with software flow control on, the terminal
  // layer would take them out of the input.
  const std::string answer("\x0A\x0D\x11\x13", 4);
  ASSERT_EQ(::write(m_master, answer.data(), answer.size()), 4);
  std::array<std::uint8_t, 4> got{};
  const PortRead r = port->Read(got, milliseconds(1000));
  EXPECT_EQ(r.status, PortStatus::kOk);
  ASSERT_EQ(r.count, 4u);
  EXPECT_EQ(std::string(got.begin(), got.end()), answer);
}

TEST_F(PtyTest, ReadReturnsWhatCameWhenTheLimitRunsOut) {
  auto port = OpenSerialPort(m_path);
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(::write(m_master, "ab", 2), 2);
  // Room for four bytes while only two come: the read must use up its limit, then report the
  // timeout together with the two bytes it has.
  std::array<std::uint8_t, 4> got{};
  const auto start = std::chrono::steady_clock::now();
  const PortRead r = port->Read(got, milliseconds(50));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, PortStatus::kTimeout);
  EXPECT_EQ(r.count, 2u);
  EXPECT_GE(waited, milliseconds(50));
  EXPECT_LT(waited, milliseconds(5000)) << "the limit must end the wait";

  // A limit of zero only looks at what is there. The first read already took both bytes, so
  // nothing is left.
  const PortRead now = port->Read(got, milliseconds(0));
  EXPECT_EQ(now.status, PortStatus::kTimeout);
  EXPECT_EQ(now.count, 0u);
}

TEST_F(PtyTest, HangUpIsReportedAsLost) {
  auto port = OpenSerialPort(m_path);
  ASSERT_NE(port, nullptr);
  ::close(m_master);
  // Keeps TearDown from closing the same descriptor number again, which by then could belong to
  // something else.
  m_master = -1;
  std::array<std::uint8_t, 4> got{};
  EXPECT_EQ(port->Read(got, milliseconds(2000)).status, PortStatus::kLost);
  const std::uint8_t byte = '#';
  EXPECT_EQ(port->Write({&byte, 1}, milliseconds(500)), PortStatus::kLost);
}

TEST_F(PtyTest, ASecondOpenerIsTurnedAwayAtOnceAndLeavesThePortAlone) {
  auto holder = OpenSerialPort(m_path);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(::write(m_master, "xy", 2), 2);  // waiting for the holder

  // The process ID in the link's name keeps parallel runs apart. Opening through the link checks
  // that the port counts as busy under another name too, and the reason must quote the name the
  // caller gave.
  const auto link = std::filesystem::temp_directory_path() / ("castorel-busy-" + std::to_string(::getpid()));
  std::filesystem::remove(link);
  std::filesystem::create_symlink(m_path, link);
  for (const std::string& name : {m_path, link.string()}) {
    SCOPED_TRACE(name);
    PortOpenFailure failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenSerialPort(name, &failure), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500)) << "no waiting for the port";
    EXPECT_TRUE(failure.busy);
    EXPECT_EQ(failure.reason, name + ": in use by another program");
  }
  std::filesystem::remove(link);

  std::array<std::uint8_t, 2> got{};
  const PortRead r = holder->Read(got, milliseconds(1000));
  ASSERT_EQ(r.count, 2u) << "the refused opener flushed the holder's input";
  EXPECT_EQ(std::string(got.begin(), got.end()), "xy");

  holder.reset();
  EXPECT_NE(OpenSerialPort(m_path), nullptr) << "free again once the holder closes";
}

TEST_F(PtyTest, NoPermissionIsAnOpenFailureThatSaysSo) {
  ASSERT_EQ(::chmod(m_path.c_str(), 0), 0);
  // Root opens anything: the check runs in a child that drops to nobody.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The group has to go first: once the user ID is dropped, the process may no longer change its
    // group. Exit code 2 means that dropping failed, 3 that no text could be sent. _exit skips the
    // exit handlers and buffers inherited from the test program.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    PortOpenFailure failure;
    const bool opened = OpenSerialPort(m_path, &failure) != nullptr;
    const std::string text = (opened ? "opened" : failure.busy ? "busy" : "failed") + std::string(" ") + failure.reason;
    const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
    ::_exit(written > 0 ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string text;
  std::array<char, 256> buffer{};
  // Ends when read returns 0, which needs every write end closed. That is why the parent closes
  // its own copy first; otherwise it would wait forever.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "failed " + m_path + ": Permission denied");
}

TEST(SerialPortOpen, RefusesWhatIsNotASerialPort) {
  const auto file = std::filesystem::temp_directory_path() / "castorel-not-a-port.bin";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the open is tried.
  std::ofstream(file) << "firmware";
  PortOpenFailure failure;
  EXPECT_EQ(OpenSerialPort(file.string(), &failure), nullptr);
  EXPECT_FALSE(failure.busy);
  const std::string& why = failure.reason;
  EXPECT_NE(why.find("not a serial port"), std::string::npos) << why;
  std::ifstream in(file);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "firmware") << "the file must be left alone";
  std::filesystem::remove(file);

  // Called without a failure output: the reason is optional, and a null port alone signals the
  // refusal.
  EXPECT_EQ(OpenSerialPort("/nonexistent/ttyACM0"), nullptr);
  EXPECT_EQ(OpenSerialPort(""), nullptr);
}

}  // namespace
}  // namespace castorel
