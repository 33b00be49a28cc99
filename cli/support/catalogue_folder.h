#pragma once
// The folder whose firmware catalogue a command reads. The program reads the catalogue of its
// current folder; the tool scans the folder by path and leaves its own current folder alone.

#include <filesystem>
#include <system_error>

namespace castorel::cli {

// `dir` as the system spells it, links resolved: what the current folder would read after
// changing into it, so that the paths shown are those the program shows when it runs there.
// A relative `dir` is taken from the folder the tool runs in; an empty one is that folder.
std::filesystem::path CatalogueFolder(const std::filesystem::path& dir, std::error_code& ec);

}  // namespace castorel::cli
