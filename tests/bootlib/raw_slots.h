#pragma once
// Calls into an IBootLibrary by vtable position only, as an early-binding client does, so the
// tests check the positions themselves rather than our header's declaration order.

#include <windows.h>

#include <cstdint>

namespace bootlib_test {

enum Slot : int {
  kClose = 7,
  kOpen = 8,
  kWriteWord = 9,
  kWriteBlock = 12,
  kReadWord = 13,
  kGo = 17,
  kScan = 18,
};

template <typename Function>
Function SlotOf(void* object, int slot) {
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Function>(table[slot]);
}

inline HRESULT CallClose(void* o, std::int32_t handle) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, std::int32_t)>(o, kClose)(o, handle);
}
inline HRESULT CallOpen(void* o, const char* name, std::int32_t* handle) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, const char*, std::int32_t*)>(o, kOpen)(o, name, handle);
}
inline HRESULT CallWriteWord(void* o, std::int32_t handle, std::uint32_t value, std::uint32_t address,
                             std::int32_t* error) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t*)>(
      o, kWriteWord)(o, handle, value, address, error);
}
inline HRESULT CallWriteBlock(void* o, std::int32_t handle, std::uint32_t address, const std::uint8_t* bytes,
                              std::int32_t count, std::int32_t* error) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, std::int32_t, std::uint32_t, const std::uint8_t*, std::int32_t,
                                            std::int32_t*)>(o, kWriteBlock)(o, handle, address, bytes, count, error);
}
inline HRESULT CallReadWord(void* o, std::int32_t handle, std::uint32_t* value, std::uint32_t address,
                            std::int32_t* error) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, std::int32_t, std::uint32_t*, std::uint32_t, std::int32_t*)>(
      o, kReadWord)(o, handle, value, address, error);
}
inline HRESULT CallGo(void* o, std::int32_t handle, std::uint32_t address, std::int32_t* error) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, std::int32_t, std::uint32_t, std::int32_t*)>(o, kGo)(o, handle,
                                                                                                        address, error);
}
inline HRESULT CallScan(void* o, char** names) {
  return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*, char**)>(o, kScan)(o, names);
}
inline HRESULT CallUnused(void* o, int slot) { return SlotOf<HRESULT(STDMETHODCALLTYPE*)(void*)>(o, slot)(o); }

// 20 buffers of 256 bytes as a caller lays them out, each followed by a guard area that
// must stay untouched, and a table with one extra entry past the 20 to catch a write there.
struct ScanTable {
  static constexpr int kSlots = 20;
  static constexpr int kBytes = 256;
  static constexpr int kGuard = 64;
  static constexpr char kFill = '\x5A';

  char storage[kSlots][kBytes + kGuard];
  char* names[kSlots + 1];
  char sentinel = 0;

  ScanTable() {
    for (auto& buffer : storage)
      for (char& c : buffer) c = kFill;
    for (int i = 0; i < kSlots; ++i) names[i] = storage[i];
    names[kSlots] = &sentinel;
  }
  bool GuardsIntact() const {
    for (const auto& buffer : storage)
      for (int i = kBytes; i < kBytes + kGuard; ++i)
        if (buffer[i] != kFill) return false;
    return names[kSlots] == &sentinel;
  }
};

}  // namespace bootlib_test
