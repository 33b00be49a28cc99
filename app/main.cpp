// The program's entry point and its one application object.

#include <windows.h>

#include "app/castorel_app.h"

namespace {
CCastorelApp theApp;
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return theApp.WinMain(instance, showCommand);
}
