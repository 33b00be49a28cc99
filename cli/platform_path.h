#pragma once
// Paths in the form of the platform the tool runs on. The catalogue keeps its patterns in the
// program's Windows form ("firmware\VI640*.bin"); a Linux user must see "firmware/VI640*.bin".

#include <filesystem>
#include <string>
#include <string_view>

namespace castorel::cli {

// A relative Windows-form pattern below `folder`, as a native path text.
std::string NativePattern(const std::filesystem::path& folder, std::wstring_view windowsPattern);

// The folder part of such a pattern below `folder` ("firmware\VI640*.bin" -> folder/firmware).
std::string NativePatternFolder(const std::filesystem::path& folder, std::wstring_view windowsPattern);

}  // namespace castorel::cli
