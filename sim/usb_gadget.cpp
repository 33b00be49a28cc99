/*
 * Builds a USB gadget out of configfs folders and attribute writes, and serves the device end of
 * its serial function as a non-blocking port. The UsbGadget constructor makes the folder tree,
 * binds it to a device controller and then starts a waiter thread. A chip reset unbinds the gadget
 * and sets a deadline; the waiter rebuilds the gadget as a HID device when that deadline passes.
 * The deadline and the ending flag are shared under one mutex, which also covers unbinding and
 * rebuilding once the thread runs. GadgetPort holds only the tty's descriptor and a reference to
 * the gadget, so the gadget must outlive it.
 */
#include "sim/usb_gadget.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace castorel::sim {
namespace {

namespace fs = std::filesystem;

// There only while configfs is mounted and the kernel's gadget support is loaded; the constructor
// checks for it before it makes anything.
const fs::path kGadgetRoot = "/sys/kernel/config/usb_gadget";
const fs::path kControllers = "/sys/class/udc";

// A host that keeps the port open but stops reading loses the rest of a reply after this long.
constexpr int kSendStallLimitMs = 10000;

// A vendor-defined report of 64 bytes each way: enough for the kernel to bind a HID driver.
constexpr unsigned char kReportDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                               0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                               0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};

// Reads errno as it is at the call, so nothing that may change errno can come between the failed
// call and this one.
std::system_error OsError(const std::string& what) { return std::system_error(errno, std::generic_category(), what); }

// A configfs attribute takes one write; the kernel's answer is the write's.
void WriteAttribute(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw OsError("open " + file.string());
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    errno = error;
    throw OsError("write " + file.string());
  }
}

// A file that cannot be opened reads as an empty string, the same as an empty attribute. Unbind
// relies on this: with no UDC attribute to read it writes nothing.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string Hex(std::uint16_t value) {
  char text[8];
  // Six characters and the terminator fit the eight bytes: 0x03EB becomes "0x03eb".
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// dummy_hcd pairs its device controller dummy_udc.N with the host controller dummy_hcd.N.
fs::path HostControllerOf(const std::string& controller) {
  const std::string prefix = "dummy_udc.";
  if (controller.rfind(prefix, 0) != 0) throw std::runtime_error("not a dummy_hcd device controller: " + controller);
  return fs::path("/sys/devices/platform") / ("dummy_hcd." + controller.substr(prefix.size()));
}

// The host bus of a controller: the number of the usbN folder below its host controller.
std::string HostBusOf(const std::string& controller) {
  // With the error code a missing folder gives an empty loop, so the caller gets the exception
  // below and not a filesystem error.
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(HostControllerOf(controller), ec)) {
    const std::string name = entry.path().filename().string();
    // Only "usb" followed by digits alone counts: "usb3" gives "3", while a bare "usb" or "usbmon"
    // is passed over.
    if (name.rfind("usb", 0) == 0 && name.size() > 3 && name.find_first_not_of("0123456789", 3) == std::string::npos) {
      return name.substr(3);
    }
  }
  throw std::runtime_error("no host bus for " + controller);
}

std::vector<std::string> Controllers() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(kControllers, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // dummy_udc.2 before dummy_udc.10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The shorter name goes first and equal lengths compare as text, which puts the numbers in
    // numeric order without parsing them.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

// The controller whose host bus holds `usbPath`; dummy_hcd has one root port, so "B-1".
std::string ControllerAt(const std::string& usbPath) {
  // "3-1" gives bus "3" and passes the check below; "3-2" and "3-1.2" are refused. Without a dash
  // the whole text is taken as the bus and fails the same check.
  const std::string bus = usbPath.substr(0, usbPath.find('-'));
  if (usbPath != bus + "-1") throw std::runtime_error("a dummy_hcd bus has one port: " + bus + "-1, not " + usbPath);
  for (const std::string& controller : Controllers()) {
    if (HostBusOf(controller) == bus) return controller;
  }
  throw std::runtime_error("no device controller on USB bus " + bus);
}

}  // namespace

// Sets only the enabled flag; usbPathGiven has to be filled in separately before the constructor
// reads it.
void AddUsbGadgetOptions(CLI::App& app, UsbGadgetOptions& options) {
  app.add_flag("--usb-gadget", options.enabled,
               "be a USB device of this kernel (a configfs gadget on a free dummy_hcd controller, or the one "
               "whose bus --usb-path names) instead of a pty; prints the host's tty");
}

// The process ID in the folder name keeps simulators that run side by side apart. Everything up to
// the bind happens before the waiter thread exists, so no lock is taken here.
UsbGadget::UsbGadget(const UsbModelOptions& usbOptions, const UsbGadgetOptions& gadgetOptions, const ChipModel& chip)
    : m_gadget(kGadgetRoot / ("castorel-sim." + std::to_string(getpid()))),
      m_runtime(RuntimeIdentity(usbOptions, chip)),
      m_delay(usbOptions.runtimeDelayMs) {
  if (!fs::is_directory(kGadgetRoot)) throw std::runtime_error("no USB gadget support: " + kGadgetRoot.string());
  fs::create_directory(m_gadget);
  // The destructor does not run for an object whose constructor throws, so from here on a failure
  // has to take the half-built tree down itself.
  try {
    WriteAttribute(m_gadget / "idVendor", Hex(kMonitorIdentity.vendor));
    WriteAttribute(m_gadget / "idProduct", Hex(kMonitorIdentity.product));
    std::error_code made;
    // The error code form lets EBUSY be told from other failures and get a message of its own.
    fs::create_directory(m_gadget / "functions" / "acm.usb0", made);
    // The kernel's gadget serial driver has a fixed number of lines for all gadgets together.
    if (made.value() == EBUSY) throw std::runtime_error("no free gadget serial line: every /dev/ttyGS* is in use");
    if (made) throw std::system_error(made, "mkdir " + (m_gadget / "functions" / "acm.usb0").string());
    fs::create_directory(m_gadget / "configs" / "c.1");
    // The link puts the function into the configuration; Remove has to delete it before either
    // folder can go.
    fs::create_directory_symlink(m_gadget / "functions" / "acm.usb0", m_gadget / "configs" / "c.1" / "acm.usb0");
    m_deviceTty = "/dev/ttyGS" + ReadAttribute(m_gadget / "functions" / "acm.usb0" / "port_num");
    if (gadgetOptions.usbPathGiven) {
      Bind(ControllerAt(usbOptions.usbPath));
    } else {
      // Another simulator may take a controller between our look and our bind: try the next.
      for (const std::string& controller : Controllers()) {
        // The attribute names the gadget driver that holds the controller, so any text there means
        // it is taken.
        if (!ReadAttribute(kControllers / controller / "function").empty()) continue;
        try {
          Bind(controller);
          break;
        } catch (const std::system_error& e) {
          // Only a lost race moves on to the next controller; any other error would not be cured
          // by it and ends the construction.
          if (e.code().value() != EBUSY) throw;
        }
      }
      // Bind sets m_controller only after the kernel has accepted the write, so an empty name
      // means that no attempt succeeded.
      if (m_controller.empty()) throw std::runtime_error("no free USB device controller");
    }
    m_usbPath = HostBusOf(m_controller) + "-1";
    m_runtimeController = usbOptions.runtimePath.empty() ? m_controller : ControllerAt(usbOptions.runtimePath);
  } catch (...) {
    Remove();
    throw;
  }
  // Started last, when all that the thread reads is set and nothing after it can throw while it is
  // joinable.
  m_waiter = std::thread([this] { Waiter(); });
}

UsbGadget::~UsbGadget() {
  {
    // The flag changes under the mutex, so the waiter cannot miss it between its check and its
    // wait. The lock is released before the join because the waiter needs it to leave its wait.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_wake.notify_all();
  if (m_waiter.joinable()) m_waiter.join();
  // Only after the join, or BecomeRuntime could be building in the tree that is being removed.
  Remove();
}

// Serves both the destructor and a failed constructor, so it copes with a tree of which only part
// was made: each step ignores what is not there, and a failed unbind is printed and the removal
// goes on.
void UsbGadget::Remove() {
  std::error_code ignored;
  if (!fs::exists(m_gadget, ignored)) return;
  try {
    Unbind();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "castorel-sim: %s\n", e.what());
  }
  // configfs takes a gadget apart from the leaves: links, configurations, functions.
  for (const fs::directory_entry& entry : fs::directory_iterator(m_gadget / "configs" / "c.1", ignored)) {
    // The configuration folder also holds entries of the kernel's own, which are not links and go
    // with the folder.
    if (entry.is_symlink(ignored)) fs::remove(entry.path(), ignored);
  }
  // A plain remove, not remove_all: configfs attributes cannot be deleted one by one and vanish
  // with their folder.
  fs::remove(m_gadget / "configs" / "c.1", ignored);
  // The names are collected first, so that no folder is removed while the iterator is still
  // walking its parent.
  std::vector<fs::path> functions;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_gadget / "functions", ignored)) {
    functions.push_back(entry.path());
  }
  for (const fs::path& function : functions) fs::remove(function, ignored);
  fs::remove(m_gadget, ignored);
}

void UsbGadget::Bind(const std::string& controller) {
  WriteAttribute(m_gadget / "UDC", controller);
  m_controller = controller;
}

void UsbGadget::Unbind() {
  // A line feed detaches the gadget. The check makes a repeated call harmless, as when a chip
  // reset follows an unplugging.
  if (!ReadAttribute(m_gadget / "UDC").empty()) WriteAttribute(m_gadget / "UDC", "\n");
}

// For dummy_udc.0 and the path 3-1 the folder polled is
// /sys/devices/platform/dummy_hcd.0/usb3/3-1/3-1:1.0/tty. It looks once even with a limit of zero,
// then every 10 ms, and throws at the deadline.
std::string UsbGadget::WaitForHostTty(std::chrono::milliseconds limit) const {
  const fs::path interface = HostControllerOf(m_controller) / ("usb" + m_usbPath.substr(0, m_usbPath.find('-'))) /
                             m_usbPath / (m_usbPath + ":1.0") / "tty";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(interface, ec)) {
      const fs::path node = fs::path("/dev") / entry.path().filename();
      // The sysfs entry can show up before its node in /dev, and the caller needs a node it can
      // open.
      if (fs::exists(node, ec)) return node.string();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("the host made no tty for the device at " + m_usbPath);
}

void UsbGadget::Unplug() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  Unbind();
}

void UsbGadget::ChipReset() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    Unbind();
    // With --runtime none no deadline is set, so the device stays off the bus.
    if (!m_runtime) return;
    // A second reset before the deadline replaces it, so the delay counts from the latest reset.
    m_runtimeDue = std::chrono::steady_clock::now() + m_delay;
  }
  m_wake.notify_all();
}

// Runs on the waiter thread with the mutex held, after ChipReset has unbound the gadget. It may
// run again after later resets: the ACM parts are then gone already, and the HID function is kept
// and only linked anew.
void UsbGadget::BecomeRuntime() {
  std::error_code ignored;
  fs::remove(m_gadget / "configs" / "c.1" / "acm.usb0", ignored);
  fs::remove(m_gadget / "configs" / "c.1" / "hid.usb0", ignored);
  // The firmware has no serial port: its line goes back to the kernel for other gadgets.
  fs::remove(m_gadget / "functions" / "acm.usb0", ignored);
  WriteAttribute(m_gadget / "idVendor", Hex(m_runtime->vendor));
  WriteAttribute(m_gadget / "idProduct", Hex(m_runtime->product));
  const fs::path hid = m_gadget / "functions" / "hid.usb0";
  // The attributes are written only when the function is new, and before it is linked into the
  // configuration, since the kernel refuses changes to a function in use.
  if (!fs::exists(hid, ignored)) {
    fs::create_directory(hid);
    WriteAttribute(hid / "protocol", "0");
    WriteAttribute(hid / "subclass", "0");
    WriteAttribute(hid / "report_length", "64");
    WriteAttribute(hid / "report_desc",
                   std::string_view(reinterpret_cast<const char*>(kReportDescriptor), sizeof kReportDescriptor));
  }
  fs::create_directory_symlink(hid, m_gadget / "configs" / "c.1" / "hid.usb0");
  Bind(m_runtimeController);
}

// Holds the mutex except while it waits. With no deadline it sleeps until notified; after each
// wake it looks at the ending flag and the deadline afresh.
void UsbGadget::Waiter() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_ending) {
    if (!m_runtimeDue) {
      m_wake.wait(lock);
      continue;
    }
    // The deadline is checked again after a timeout because ChipReset may have moved it before
    // this thread got the mutex back.
    if (m_wake.wait_until(lock, *m_runtimeDue) == std::cv_status::timeout && m_runtimeDue &&
        std::chrono::steady_clock::now() >= *m_runtimeDue) {
      // Cleared before the attempt, so a failure is reported once and not retried in a tight loop.
      m_runtimeDue.reset();
      try {
        BecomeRuntime();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "castorel-sim: %s\n", e.what());
      }
    }
  }
}

GadgetPort::GadgetPort(UsbGadget& gadget, const sigset_t& signalMask) : m_gadget(gadget), m_waitMask(signalMask) {
  m_fd = ::open(gadget.DeviceTty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) throw OsError("open " + gadget.DeviceTty());
  // The gadget's tty starts cooked: echo and newline translation would corrupt binary traffic.
  termios settings{};
  if (tcgetattr(m_fd, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(m_fd, TCSANOW, &settings);
  }
}

GadgetPort::~GadgetPort() { Forget(); }

// May be called repeatedly: the descriptor becomes -1, which IsOpen, Read, Send and Close take as
// closed.
void GadgetPort::Forget() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void GadgetPort::Close(int drainLimitMs) {
  if (m_fd < 0) return;
  // What the host has not taken yet waits in the function's queue; the bytes the controller
  // holds are gone a moment later.
  constexpr int kSettleMs = 20;
  constexpr int kStepMs = 5;
  // At least 20 ms pass even with an empty queue, if the limit allows: the queue is looked at
  // after 0, 5, 10, 15 and 20 ms. With the default limit of 0 the loop is skipped and the cable is
  // pulled at once.
  for (int waited = 0; waited < drainLimitMs; waited += kStepMs) {
    int pending = 0;
    if (ioctl(m_fd, TIOCOUTQ, &pending) != 0) break;
    if (pending == 0 && waited >= kSettleMs) break;
    const timespec pause{0, kStepMs * 1000 * 1000};
    ppoll(nullptr, 0, &pause, &m_waitMask);
  }
  Forget();
  m_gadget.Unplug();
}

HostPort::ReadResult GadgetPort::Read(std::span<uint8_t> buffer, size_t& received, int timeoutMs) {
  received = 0;
  if (m_fd < 0) return ReadResult::HostAbsent;
  pollfd descriptor{m_fd, POLLIN, 0};
  // 1500 ms becomes 1 s and 500000000 ns; a negative timeout passes a null pointer below and waits
  // without limit.
  timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  const int ready = ppoll(&descriptor, 1, timeoutMs < 0 ? nullptr : &timeout, &m_waitMask);
  // A timeout and a wait cut short by a signal look the same to the caller: no data, port still
  // open.
  if (ready <= 0) return ReadResult::NoData;
  const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
  if (n > 0) {
    received = static_cast<size_t>(n);
    return ReadResult::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::NoData;
  // Hung up: the device has left the bus.
  Forget();
  return ReadResult::HostAbsent;
}

// Returns true only when the tty has taken every byte. A full queue is waited out, and since each
// wait gets the whole limit, a slow host that keeps reading is not cut off.
bool GadgetPort::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && m_fd >= 0) {
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd descriptor{m_fd, POLLOUT, 0};
    timespec timeout{kSendStallLimitMs / 1000, 0};
    const int ready = ppoll(&descriptor, 1, &timeout, &m_waitMask);
    // A signal during the wait also ends the send, with the rest of the bytes unsent.
    if (ready <= 0 || (descriptor.revents & (POLLERR | POLLHUP))) return false;
  }
  return bytes.empty();
}

}  // namespace castorel::sim
