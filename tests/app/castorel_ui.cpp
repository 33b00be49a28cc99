/*
 * Holds the steps that the UI tests share: filling the data folders, getting past the model
 * question, and reading back what the program has loaded. StartCastorel launches the program,
 * answers the dialog and finds the view. LoadedImage and LoadedVersion then send registered
 * messages to that view and follow the returned addresses into the program's memory, so they need
 * a run whose view was found.
 */
#include "tests/app/castorel_ui.h"

#include <cstring>
#include <stdexcept>

namespace castorel::ui {

// The name is folded into a 32-bit seed, so equal names give equal bytes and a shorter size is a
// prefix of a longer one. The unsigned arithmetic is meant to wrap.
std::vector<std::uint8_t> ImageBytes(const std::string& name, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 2166136261u;
  for (char c : name) state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the lowest byte of such a generator repeats after at most 256
    // steps.
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

void WriteCatalogue(const FixtureFolder& folder, const std::vector<std::string>& images, bool withFeaturePack) {
  for (const std::string& image : images) {
    folder.Write("firmware/" + image + ".bin", ImageBytes(image));
  }
  folder.Write("updates/BT_1_2_3.DFU", ImageBytes("BT_1_2_3", 300));
  if (withFeaturePack) folder.Write("updates/FP_4_5_6.FPU", ImageBytes("FP_4_5_6", 200));
}

HWND ChooseModel(const Program& program, Model model) {
  HWND dialog = program.WaitForDialog(kModelDialogCaption);
  if (!dialog) return nullptr;
  // For VI640 no radio is clicked, and the dialog's initial choice stands.
  if (model == Model::VI680) {
    // A radio click opens nothing, so it may be sent and its effect read at once.
    Ask(FindControl(dialog, kModelVI680Radio), BM_CLICK);
  }
  Click(FindControl(dialog, IDOK));
  return program.WaitForMainWindow();
}

HWND ViewOf(HWND frame) {
  HWND button = FindControl(frame, kUpdateFirmwareButton);
  return button ? GetParent(button) : nullptr;
}

RunningCastorel StartCastorel(const FixtureFolder& folder, Model model) {
  RunningCastorel castorel{Program::Launch(folder.Exe(), folder.Path())};
  castorel.frame = ChooseModel(castorel.program, model);
  // On failure frame or view stays nullptr and nothing is thrown, so tests check view first.
  if (castorel.frame) castorel.view = ViewOf(castorel.frame);
  return castorel;
}

namespace {

// The answer of GET_FIRMWARE points at the document's byte array: its 32-bit element
// count first, then the address of the bytes (x64 layout).
struct RemoteByteArray {
  std::int32_t count;
  // Alignment puts this at offset 8, after 4 bytes of padding, which makes the struct 16 bytes.
  std::uint64_t bytes;
};

}  // namespace

std::vector<std::uint8_t> LoadedImage(const RunningCastorel& castorel) {
  const std::optional<LRESULT> answer = Ask(castorel.view, RegisteredMessage(L"GET_FIRMWARE"));
  if (!answer) throw std::runtime_error("GET_FIRMWARE was not answered");
  if (*answer == 0) return {};
  // Two reads: first this header, then the bytes it points at.
  const std::vector<std::uint8_t> raw =
      castorel.program.ReadMemory(static_cast<std::uint64_t>(*answer), sizeof(RemoteByteArray));
  RemoteByteArray array{};
  std::memcpy(&array, raw.data(), sizeof array);
  if (array.count <= 0) return {};
  return castorel.program.ReadMemory(array.bytes, static_cast<std::size_t>(array.count));
}

std::wstring LoadedVersion(const RunningCastorel& castorel) {
  const std::optional<LRESULT> answer = Ask(castorel.view, RegisteredMessage(L"GET_FW_VERSION"));
  if (!answer) throw std::runtime_error("GET_FW_VERSION was not answered");
  if (*answer == 0) throw std::runtime_error("GET_FW_VERSION answered 0");
  return castorel.program.ReadText(static_cast<std::uint64_t>(*answer));
}

}  // namespace castorel::ui
