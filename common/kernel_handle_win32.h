#pragma once
// Owns one kernel object handle (file, port, thread, event); move-only. The one owner of such
// handles for every Windows part. CreateFileW fails with INVALID_HANDLE_VALUE and CreateThread
// with null: both leave it empty.

#include <windows.h>

#include <utility>

namespace castorel {

class KernelHandle {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  KernelHandle(KernelHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  KernelHandle& operator=(KernelHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  ~KernelHandle() { Close(); }

  // False when closing failed, which for a file just written may mean its data did not land.
  bool Close() {
    if (m_handle == nullptr) return true;
    return ::CloseHandle(std::exchange(m_handle, nullptr)) != 0;
  }
  HANDLE Get() const { return m_handle; }
  // Where a call that hands back a handle (CreatePipe) puts it; what was held is closed first.
  HANDLE* Receive() {
    Close();
    return &m_handle;
  }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace castorel
