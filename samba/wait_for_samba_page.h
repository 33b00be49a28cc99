#pragma once
// CWaitForSambaPage: the wizard's first page. It tells the user how to start the device's
// update mode, then polls the boot library twice a second until a boot monitor on USB shows
// up, hands its name to the main view and moves the wizard on by itself.

#include <string>

#include "controls/label.h"
#include "framework/property_sheet.h"

class CWaitForSambaPage : public CPropertyPage {
 public:
  CWaitForSambaPage();

  static constexpr UINT_PTR kPollTimer = 1;
  static constexpr UINT kPollMs = 500;

  // One poll of the boot library. TRUE when a USB boot monitor was found and its name handed
  // to the main view; FALSE when none was found, and after a boot-library error, which has
  // then been shown and has ended the wizard.
  BOOL FindSambaDevice();

  // The name handed to the main view; it must outlive the send.
  std::wstring m_foundDevice;
  CLabel m_safetyLabel;
  CLabel m_menuLabel;
  CLabel m_warningLabel;
  CLabel m_keysLabel;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void OnPollTimer();
};
