#pragma once
// What the UI tests know of Castorel.exe from the outside: its numbers, its texts,
// and the steps every run goes through (the model question, the main window).
#include "tests/app/driver/fixture_folder.h"
#include "tests/app/driver/ui_driver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace castorel::ui {

// Controls and commands, by the numbers the program's resources give them.
inline constexpr int kUpdateBluetoothButton = 1001;
inline constexpr int kUpdateFirmwareButton = 1002;
inline constexpr int kModelVI640Radio = 1008;
inline constexpr int kModelVI680Radio = 1009;
inline constexpr int kAboutVersionText = 1014;
inline constexpr int kFirmwareList = 1017;
inline constexpr int kOpenFirmwareCommand = 32773;
inline constexpr int kOpenBluetoothCommand = 32774;
inline constexpr int kAboutCommand = 57664;
inline constexpr int kExitCommand = 57665;

inline const std::wstring kModelDialogCaption = L"Select your NUVRA VI type";
inline const std::wstring kFirmwareDialogCaption = L"Select your firmware version";
inline const std::wstring kAboutCaption = L"About Castorel";

enum class Model { VI640, VI680 };

// Distinct contents per file, so a test can tell which image was loaded.
std::vector<std::uint8_t> ImageBytes(const std::string& name, std::size_t size = 1000);

// firmware/ with the given image names (e.g. "VI640_3_1_2") and updates/ with
// BT_1_2_3.DFU and, unless told otherwise, FP_4_5_6.FPU.
void WriteCatalogue(const FixtureFolder& folder, const std::vector<std::string>& images, bool withFeaturePack = true);

// Answers the model question (it always comes under Wine: no HID device) and
// waits for the main window. nullptr when either does not come.
HWND ChooseModel(const Program& program, Model model);

// The form view: the parent of the program's buttons.
HWND ViewOf(HWND frame);

// Launches the program in the folder and answers the model question.
struct RunningCastorel {
  Program program;
  HWND frame = nullptr;
  HWND view = nullptr;
};
RunningCastorel StartCastorel(const FixtureFolder& folder, Model model = Model::VI640);

// The image bytes the program holds now, through its GET_FIRMWARE answer.
std::vector<std::uint8_t> LoadedImage(const RunningCastorel& castorel);
// Its GET_FW_VERSION answer.
std::wstring LoadedVersion(const RunningCastorel& castorel);

}  // namespace castorel::ui
