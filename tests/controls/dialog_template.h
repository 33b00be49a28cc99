#pragma once
// Reads an extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items) as the
// resource compiler wrote it, so tests can compare it field by field.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A name-or-ordinal field: either text or a 16-bit ordinal.
struct NameOrOrdinal {
  std::wstring name;
  std::optional<WORD> ordinal;
};

struct DialogItem {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::int32_t id = 0;
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  WORD extraBytes = 0;
};

struct DialogTemplate {
  WORD version = 0;
  WORD signature = 0;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::wstring title;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::wstring typeface;
  std::vector<DialogItem> items;
};

// Nothing when the data is not a complete extended template.
std::optional<DialogTemplate> ParseDialogTemplateEx(const void* data, size_t size);

// The template of dialog `id` in `module`, parsed.
std::optional<DialogTemplate> LoadDialogTemplateEx(HMODULE module, int id);
