/*
 * Ties the dialog's radio group to m_type, using an int copy for both transfer directions.
 */
#include "catalogue/ask_nuvra_type_dlg.h"

#include "framework/data_exchange.h"
#include "res/resource.h"

CAskNuvraTypeDlg::CAskNuvraTypeDlg() : CDialog(IDD_ASK_NUVRA_TYPE) {}

void CAskNuvraTypeDlg::DoDataExchange(CDataExchange& dx) {
  int type = m_type;
  DDX_Radio(dx, IDC_TYPE_VI640, type);
  m_type = type;
}
