#pragma once
// Resource numbers of the framework tests' own dialogs.
#define IDD_TEST_EXCHANGE 200
#define IDD_TEST_PAGE1 201
#define IDD_TEST_PAGE2 202
#define IDD_TEST_PAGE3 203
#define IDC_RADIO_A 300
#define IDC_RADIO_B 301
#define IDC_RADIO_C 302
#define IDC_AFTER_GROUP 303
#define IDC_COMBO 304
#define IDC_EDIT 305
#define IDC_THROW 306
