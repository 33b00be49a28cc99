#pragma once
// CShellFileOperation: one SHFileOperationW call, with the double-NUL-terminated path lists
// the shell expects built from two lists of paths.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

class CShellFileOperation {
 public:
  CShellFileOperation();

  // Empty lists, both flags FALSE, empty progress title, a zeroed operation record.
  void Reset();
  BOOL AddSourceFile(const std::wstring& path);
  BOOL AddDestFile(const std::wstring& path);
  // Runs the operation when the record is filled in and the lists fit the function. TRUE only
  // when the shell was called and reported success; *started tells whether it was called.
  BOOL Execute(BOOL* started = nullptr);

  BOOL m_flagsSet = FALSE;
  BOOL m_started = FALSE;
  std::vector<std::wstring> m_sources;
  std::vector<std::wstring> m_destinations;
  SHFILEOPSTRUCTW m_operation{};
  std::wstring m_progressTitle;
};

// Each path followed by one NUL, then one more NUL.
std::vector<wchar_t> BuildPathList(const std::vector<std::wstring>& paths);
