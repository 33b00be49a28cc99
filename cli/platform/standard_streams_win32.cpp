#include "cli/platform/standard_streams.h"

#include <windows.h>

#include <cstdlib>

namespace castorel::cli {
namespace {

UINT g_previousOutputPage = 0;

// The console outlives the tool: the prompt gets its own page back.
void RestoreOutputPage() {
  if (g_previousOutputPage != 0) ::SetConsoleOutputCP(g_previousOutputPage);
}

}  // namespace

void SecureStandardStreams() {
  // Paths and names are UTF-8 throughout the tool; a console shows them right only in this page.
  g_previousOutputPage = ::GetConsoleOutputCP();
  if (g_previousOutputPage != 0 && g_previousOutputPage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreOutputPage);
  }
}

}  // namespace castorel::cli
