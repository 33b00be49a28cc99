#include "drivelib/drive_label_setting.h"

#include "drivelib/drive_match.h"

#include <windows.h>

#include <vector>

namespace castorel {
namespace {

std::wstring FromEnvironment() {
    DWORD size = GetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", nullptr, 0);
    if (size == 0) return {};
    std::vector<wchar_t> text(size);
    DWORD length = GetEnvironmentVariableW(L"CASTOREL_DRIVE_LABEL", text.data(), size);
    return length < size ? std::wstring(text.data(), length) : std::wstring{};
}

std::wstring FromRegistry() {
    constexpr const wchar_t* key = L"Software\\Velkora\\Castorel";
    constexpr const wchar_t* value = L"DriveLabel";
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS) {
        return {};
    }
    return std::wstring(text.data());
}

}  // namespace

std::wstring DeviceDriveLabel() {
    if (std::wstring label = FromEnvironment(); !label.empty()) return label;
    if (std::wstring label = FromRegistry(); !label.empty()) return label;
    return std::wstring(kDefaultDeviceDriveLabel);
}

}  // namespace castorel
