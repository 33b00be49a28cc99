#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "history/update_history.h"

namespace castorel {
namespace {

struct TaskMemFree {
  void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};

}  // namespace

std::filesystem::path DefaultHistoryPath() {
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  // The folder's text is the caller's to free even when the call fails.
  std::unique_ptr<wchar_t, TaskMemFree> folder(raw);
  if (FAILED(hr) || !folder) return {};
  return std::filesystem::path(folder.get()) / L"Castorel" / L"history.jsonl";
}

}  // namespace castorel
