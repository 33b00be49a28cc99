#pragma once
// Dialog 114: the user picks one of the model's firmware images by its file name.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/dialog.h"

class COpenFirmwareDlg : public CDialog {
 public:
  COpenFirmwareDlg();

  // Entries of the list, in order; filled by the caller before the run.
  std::vector<std::wstring> m_names;
  CComboBox m_combo;
  // Index chosen on OK; the caller sets -1 before the run.
  std::int32_t m_selection = -1;

 protected:
  void DoDataExchange(CDataExchange& dx) override;
  BOOL OnInitDialog() override;
  // Ends only with an entry selected.
  void OnOK() override;
};
