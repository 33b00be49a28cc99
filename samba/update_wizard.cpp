/*
 * Runs the update wizard modally with its pages on the stack, alive until DoModal returns; AddPage
 * order is page order.
 */
#include "samba/update_wizard.h"

#include "samba/samba_finish_page.h"
#include "samba/samba_progress_page.h"
#include "samba/wait_for_samba_page.h"

void RunUpdateWizard() {
  CPropertySheet sheet;
  CWaitForSambaPage waitPage;
  CSambaProgressPage progressPage;
  CSambaFinishPage finishPage;
  sheet.SetWizardMode();
  sheet.AddPage(waitPage);
  sheet.AddPage(progressPage);
  sheet.AddPage(finishPage);
  sheet.DoModal();
}
