#pragma once
// The firmware update wizard: wait for the boot monitor, program the flash, report success.

#include "samba/samba_progress_page.h"

// Runs the three-page wizard modally, owned by the application's main window. Every run
// builds fresh pages; the way it ended is not reported, since the caller does the same
// thing after each.
// info: what the update history records of the run beyond what the pages ask the main view.
void RunUpdateWizard(const UpdateRunInfo& info = {});
