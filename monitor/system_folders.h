#pragma once
// Where the Linux code reads the kernel's tables and finds device nodes: /sys and /dev unless a
// setting names other folders (tests point them at a made-up tree and a folder of links to
// simulators' ports).

#include <filesystem>

namespace castorel {

// CASTOREL_SYSFS_ROOT / SysfsRoot, else "/sys".
std::filesystem::path SysfsRoot();

// CASTOREL_DEVICE_DIR / DeviceDir, else "/dev".
std::filesystem::path DeviceFolder();

}  // namespace castorel
