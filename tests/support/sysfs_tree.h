#pragma once
// A made-up Linux sysfs tree in a temporary folder, laid out as the kernel lays out USB serial
// ports, for the code that looks for boot monitors there.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace castorel::testing {

class SysfsTree {
 public:
  SysfsTree()
      : m_root(std::filesystem::temp_directory_path() /
               ("castorel-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    std::filesystem::create_directories(m_root / "class" / "tty");
  }
  ~SysfsTree() { std::filesystem::remove_all(m_root); }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  // A tty whose device link points into a USB interface under a USB device with these IDs
  // (class/tty/<tty>/device -> devices/<usb>/<usb>:1.0).
  void AddUsbTty(const std::string& tty, const std::string& vendor, const std::string& product) {
    const std::filesystem::path usb = m_root / "devices" / ("usb-" + tty);
    std::filesystem::create_directories(usb / "1-1:1.0");
    std::ofstream(usb / "idVendor") << vendor << "\n";
    std::ofstream(usb / "idProduct") << product << "\n";
    std::filesystem::create_directories(m_root / "class" / "tty" / tty);
    std::filesystem::create_directory_symlink(usb / "1-1:1.0", m_root / "class" / "tty" / tty / "device");
  }
  void AddPlainTty(const std::string& tty) { std::filesystem::create_directories(m_root / "class" / "tty" / tty); }
  const std::filesystem::path& Root() const { return m_root; }

 private:
  std::filesystem::path m_root;
};

}  // namespace castorel::testing
