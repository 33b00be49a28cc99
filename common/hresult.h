#pragma once
// HRESULTs as the boot library's COM boundary carries them, usable without <windows.h>.

#include <cstdint>

namespace castorel {

using HResult = std::int32_t;

constexpr HResult kSOk = 0;
constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001);
constexpr HResult kEFail = static_cast<HResult>(0x80004005);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000E);

constexpr bool Failed(HResult hr) { return hr < 0; }

}  // namespace castorel
