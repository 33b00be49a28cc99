#pragma once
// The folder this tool's executable sits in, from which its installation's files are found
// whatever the current folder, and how this system's installation lays those files out.

#include <filesystem>

namespace castorel::cli {

// Empty when the system does not tell.
std::filesystem::path ExecutableFolder();

enum class InstallLayout {
  kWindowsSetup,  // <folder>\bin\castorel-cli.exe; Castorel.exe, Uninstall.exe and applets\ in <folder>
  kPosixPackage,  // <prefix>/bin/castorel; the applets in <prefix>/lib/castorel/applets
};

InstallLayout SystemInstallLayout();

}  // namespace castorel::cli
