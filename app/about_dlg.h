#pragma once
// The About box: the product line followed by the program's own file version.

#include "framework/dialog.h"
#include "framework/static.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

  CStatic m_versionText;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnInitDialog() override;
};
