#pragma once
// CSambaFinishPage: the wizard's last page. It says that the device has been updated and
// offers only "Done".

#include "controls/label.h"
#include "framework/property_sheet.h"

class CSambaFinishPage : public CPropertyPage {
 public:
  CSambaFinishPage();

  CLabel m_label;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
};
