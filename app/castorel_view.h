#pragma once
// CCastorelView: the form with the banner and the two actions. It watches for the
// device's drive, copies the Bluetooth update files, runs the update wizard and answers the
// registered-message questions about the document.

#include "controls/transparent_image.h"
#include "framework/controls.h"
#include "framework/gdi.h"
#include "framework/view.h"

class CCastorelDoc;

namespace castorel {
// Posted by the view to itself once the Bluetooth copy has returned.
extern const UINT SHOW_SWITCH_OFF_DIALOG;
}  // namespace castorel

class CCastorelView : public CFormView {
 public:
  CCastorelView();

  CCastorelDoc* GetDocument() const;
  void OnInitialUpdate() override;

  // The drive poll timer on the view's window.
  static constexpr UINT_PTR kDrivePollTimer = 1;
  static constexpr UINT kDrivePollMs = 1000;

  CBrush m_brush;
  CTransparentImage m_picture;
  CButton m_bluetoothButton;
  CButton m_firmwareButton;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnCommand(UINT id, UINT notifyCode, HWND control) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT ctlColorType) override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void OnDrivePoll();
  void OnUpdateBluetooth();
  void OnUpdateFirmware();
  // Answers a registered message; false when msg is none of them.
  bool AnswerRegisteredMessage(UINT msg, WPARAM wp, LRESULT& answer);
};
