#pragma once
// The full path of a loaded module, however deep it is installed: the buffer grows until the
// path fits, since a cut path names no file.

#include <windows.h>

#include <string>

namespace castorel {

// The module's path; the program's own for null. Empty when the system cannot say.
std::wstring ModulePath(HMODULE module = nullptr);

// The module that holds this address (a DLL asking for its own path passes one of its functions).
HMODULE ModuleOfAddress(const void* address);

// The path up to and including its last separator: "C:\Program\" for "C:\Program\Castorel.exe".
std::wstring FolderOf(const std::wstring& path);

}  // namespace castorel
