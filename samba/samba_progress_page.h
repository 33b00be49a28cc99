#pragma once
// CSambaProgressPage: the wizard's second page. It shows the firmware version and the device,
// starts one programming run on "&Start", shows its progress, and on completion moves to the
// finish page or reports the error and closes the wizard. The run asks its questions of this
// page, which relays them to the main view.

#include "framework/controls.h"
#include "framework/property_sheet.h"

class CSambaProgressPage : public CPropertyPage {
 public:
  CSambaProgressPage();

  CEdit m_firmwareVersion;
  CEdit m_targetDevice;
  CEdit m_chipId;
  CProgressCtrl m_progress;
  CButton m_startButton;
  // From the press of "&Start" until the run's completion has been handled.
  bool m_running = false;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnInitDialog() override;
  // Refused while a run lasts: the run holds this page's window until it ends.
  BOOL OnQueryCancel() override;
  BOOL OnCommand(UINT id, UINT notifyCode, HWND control) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void OnStart();
  void OnProgramStep(WPARAM bytesWritten, LPARAM imageSize);
  void OnSetChipId(WPARAM chipId);
  void OnProgrammingDone(WPARAM result, LPARAM lastHr);
};
