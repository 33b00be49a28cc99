#pragma once
// The firmware update wizard: wait for the boot monitor, program the flash, report success.

// Runs the three-page wizard modally, owned by the application's main window. Every run
// builds fresh pages; the way it ended is not reported, since the caller does the same
// thing after each.
void RunUpdateWizard();
