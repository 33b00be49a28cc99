#pragma once
// Dialog 106: asks which model is attached when none was found. It can only end by OK.

#include <cstdint>

#include "framework/dialog.h"

class CAskNuvraTypeDlg : public CDialog {
 public:
  CAskNuvraTypeDlg();

  // Index of the marked radio button: 0 "VI640(USB)", 1 "VI680".
  std::int32_t m_type = 0;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  // Escape, the close box and the system menu's Close do nothing.
  void OnCancel() override {}
};
