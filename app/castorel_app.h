#pragma once
// CCastorelApp: start-up of the program and its About command.

#include "framework/win_app.h"

class CCastorelApp : public CWinApp {
 public:
  CCastorelApp() = default;

  BOOL InitInstance() override;
  BOOL OnCmdMsg(UINT id) override;

  void OnAppAbout();
};
