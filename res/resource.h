// Resource numbers of Castorel's own resources (res/castorel.rc). The code finds every
// resource by number, so these values are fixed. Included by C++ code and by windres.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX 100
#define IDD_CASTOREL_FORM 101
#define IDD_WAIT_FOR_SAMBA 103
#define IDD_SAMBA_PROGRESS 104
#define IDD_ASK_NUVRA_TYPE 106
#define IDD_SAMBA_FINISH 107
#define IDD_OPEN_FIRMWARE 114

// Frame menu, accelerator table, icon and document-template string share one number.
#define IDR_MAINFRAME 128

// Pictures
#define IDB_BANNER 133
#define IDB_UPDATED_BADGE 136

// Controls
#define IDC_STATIC (-1)
#define IDC_BANNER 1000
#define IDC_UPDATE_BLUETOOTH 1001
#define IDC_UPDATE_FIRMWARE 1002
#define IDC_WARNING_TEXT 1005
#define IDC_SAFETY_TEXT 1006
#define IDC_INSTRUCTION_TEXT 1007
#define IDC_TYPE_VI640 1008
#define IDC_TYPE_VI680 1009
#define IDC_FIRMWARE_VERSION 1010
#define IDC_TARGET_DEVICE 1011
#define IDC_PROGRAM_PROGRESS 1012
#define IDC_START 1013
#define IDC_CHIP_ID 1014
#define IDC_ABOUT_VERSION 1014  // same number, other template (About box)
#define IDC_UPDATED_TEXT 1015
#define IDC_WINSEL_HINT 1016
#define IDC_FIRMWARE_LIST 1017

// The program's own commands
#define ID_FILE_OPEN_FIRMWARE 32773
#define ID_FILE_OPEN_BLUETOOTH 32774

// Standard commands the menu and accelerators send; the framework handles them.
#include "framework/standard_ids.h"

// The program's own strings
#define IDS_OLE_INIT_FAILED 100
#define IDS_UNKNOWN_PROCESSOR 101
#define IDS_CANNOT_READ_CHIP_ID 102
#define IDS_CANNOT_OPEN_PROGRAMMER 103
#define IDS_PROGRAMMING_ERROR 104  // "Programming error: 0x%X, 0x%X"
#define IDS_CANNOT_CREATE_LIBRARY 105
#define IDS_FIRMWARE_VERSION_LINE 106
#define IDS_BLUETOOTH_BASE_LINE 107
#define IDS_FEATURE_PACK_LINE 108
#define IDS_ABOUT_PREFIX 109  // followed by the FileVersion text
#define IDS_SAFETY_NOTICE 110
#define IDS_BOOT_INSTRUCTIONS 111
#define IDS_WARNING 112
#define IDS_DEVICE_UPDATED 113
// String IDR_MAINFRAME (128) is the document-template description.

// Framework strings the program shows with its own text
#define IDS_APP_TITLE 57344
#define IDS_IDLE_MESSAGE 57345
#define IDS_INVALID_ARGUMENT 61477  // "Encountered an improper argument."
#define IDS_FAILED_TO_CREATE_DOC 61700
