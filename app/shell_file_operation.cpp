/*
 * Gathers paths and turns them into the shell's list format only when Execute runs. The caller
 * adds the paths, fills in m_operation and sets m_flagsSet first; Execute refuses an incomplete or
 * mismatched request without calling the shell. Reset empties everything for another operation.
 */
#include "app/shell_file_operation.h"

std::vector<wchar_t> BuildPathList(const std::vector<std::wstring>& paths) {
  std::vector<wchar_t> list;
  for (const std::wstring& path : paths) {
    list.insert(list.end(), path.begin(), path.end());
    list.push_back(L'\0');
  }
  // The extra NUL ends the list: "a" and "b" become a, NUL, b, NUL, NUL.
  list.push_back(L'\0');
  return list;
}

CShellFileOperation::CShellFileOperation() { Reset(); }

void CShellFileOperation::Reset() {
  m_sources.clear();
  m_destinations.clear();
  m_flagsSet = FALSE;
  m_started = FALSE;
  m_progressTitle.clear();
  m_operation = SHFILEOPSTRUCTW{};
}

BOOL CShellFileOperation::AddSourceFile(const std::wstring& path) {
  m_sources.push_back(path);
  return TRUE;
}

BOOL CShellFileOperation::AddDestFile(const std::wstring& path) {
  m_destinations.push_back(path);
  return TRUE;
}

BOOL CShellFileOperation::Execute(BOOL* started) {
  m_started = FALSE;
  if (started) *started = FALSE;
  const UINT function = m_operation.wFunc;
  const bool knownFunction =
      function == FO_MOVE || function == FO_COPY || function == FO_DELETE || function == FO_RENAME;
  // One destination serves all sources, otherwise each source needs its own: three sources with
  // two destinations are refused. Deleting needs none.
  const bool destinationsFit =
      function == FO_DELETE ||
      (!m_destinations.empty() && (m_destinations.size() == 1 || m_destinations.size() == m_sources.size()));
  if (!m_flagsSet || !knownFunction || m_sources.empty() || !destinationsFit) return FALSE;

  std::vector<wchar_t> sources = BuildPathList(m_sources);
  std::vector<wchar_t> destinations;
  if (function != FO_DELETE) destinations = BuildPathList(m_destinations);
  m_operation.pFrom = sources.data();
  m_operation.pTo = destinations.empty() ? nullptr : destinations.data();
  m_operation.lpszProgressTitle = m_progressTitle.c_str();
  // Tells the shell to pair destinations with sources one by one instead of reading a single
  // target.
  if (m_destinations.size() > 1) m_operation.fFlags |= FOF_MULTIDESTFILES;

  m_started = TRUE;
  if (started) *started = TRUE;
  const int result = ::SHFileOperationW(&m_operation);
  // The buffers go with this call; the record must not point at them afterwards.
  m_operation.pFrom = nullptr;
  m_operation.pTo = nullptr;
  return m_started && result == 0;
}
