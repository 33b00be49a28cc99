#pragma once
// Paths in the form of the platform the tool runs on. The catalogue keeps its patterns in the
// program's Windows form ("firmware\VI640*.bin"); a Linux user must see "firmware/VI640*.bin".

#include <filesystem>
#include <string>
#include <string_view>

namespace castorel::cli {

// A path from UTF-8 text and back: the tool's text is UTF-8 on both platforms, while a Windows
// path is UTF-16 and its narrow constructor would take the text as the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Path(const std::filesystem::path& path);

// A relative Windows-form pattern below `folder`, as a native path text.
std::string NativePattern(const std::filesystem::path& folder, std::wstring_view windowsPattern);

// The folder part of such a pattern below `folder` ("firmware\VI640*.bin" -> folder/firmware).
std::string NativePatternFolder(const std::filesystem::path& folder, std::wstring_view windowsPattern);

}  // namespace castorel::cli
