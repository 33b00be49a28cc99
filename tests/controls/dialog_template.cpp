/*
 * Turns the raw bytes of an extended dialog template into a DialogTemplate. LoadDialogTemplateEx
 * locates the resource and hands its bytes and size to ParseDialogTemplateEx, which takes the
 * fields strictly in stored order through a Reader. A read past the end yields zero and sets a
 * lasting failure flag, so the parser checks at a few points instead of after each field and drops
 * a partial result.
 */
#include "tests/controls/dialog_template.h"

#include <cstring>

namespace {

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}

  bool Ok() const { return m_ok; }

  template <class T>
  T Read() {
    T value{};
    if (m_offset + sizeof(T) > m_size) {
      m_ok = false;
      return value;
    }
    // Copied rather than cast, because a field may sit at an offset not aligned for T.
    std::memcpy(&value, m_data + m_offset, sizeof(T));
    m_offset += sizeof(T);
    return value;
  }

  std::wstring ReadText() {
    std::wstring text;
    // A failed read also ends the loop, so text without a terminator cannot run past the data.
    for (WORD c = Read<WORD>(); m_ok && c != 0; c = Read<WORD>()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }

  // The first word picks the form: 0xFFFF means an ordinal follows, 0 means an empty field, and
  // anything else is already the first character. Words 0xFFFF, 0x0080 give ordinal 0x80; 'O',
  // 'K', 0 give the name "OK".
  NameOrOrdinal ReadNameOrOrdinal() {
    NameOrOrdinal field;
    const WORD first = Read<WORD>();
    if (first == 0xFFFF) {
      field.ordinal = Read<WORD>();
    } else if (first != 0) {
      field.name.push_back(static_cast<wchar_t>(first));
      field.name += ReadText();
    }
    return field;
  }

  void Skip(size_t bytes) {
    if (m_offset + bytes > m_size)
      m_ok = false;
    else
      m_offset += bytes;
  }

  // At offset 30 this skips 2 bytes; at 32 the outer modulo turns 4 into 0.
  void AlignToDword() { Skip((4 - m_offset % 4) % 4); }

 private:
  const BYTE* m_data;
  size_t m_size;
  size_t m_offset = 0;
  bool m_ok = true;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplateEx(const void* data, size_t size) {
  Reader in(static_cast<const BYTE*>(data), size);
  DialogTemplate dlg;
  dlg.version = in.Read<WORD>();
  dlg.signature = in.Read<WORD>();
  if (!in.Ok() || dlg.version != 1 || dlg.signature != 0xFFFF) return std::nullopt;
  dlg.helpId = in.Read<DWORD>();
  dlg.exStyle = in.Read<DWORD>();
  dlg.style = in.Read<DWORD>();
  const WORD count = in.Read<WORD>();
  dlg.x = in.Read<short>();
  dlg.y = in.Read<short>();
  dlg.cx = in.Read<short>();
  dlg.cy = in.Read<short>();
  dlg.menu = in.ReadNameOrOrdinal();
  dlg.windowClass = in.ReadNameOrOrdinal();
  dlg.title = in.ReadText();
  // The font fields exist only when the style asks for them; reading them otherwise would consume
  // the items' bytes.
  if (dlg.style & (DS_SETFONT | DS_SHELLFONT)) {
    dlg.pointSize = in.Read<WORD>();
    dlg.weight = in.Read<WORD>();
    dlg.italic = in.Read<BYTE>();
    dlg.charset = in.Read<BYTE>();
    dlg.typeface = in.ReadText();
  }
  // Stops at the first failed read, so a large count over short data does not pile up empty items.
  for (WORD i = 0; i < count && in.Ok(); ++i) {
    in.AlignToDword();
    DialogItem item;
    item.helpId = in.Read<DWORD>();
    item.exStyle = in.Read<DWORD>();
    item.style = in.Read<DWORD>();
    item.x = in.Read<short>();
    item.y = in.Read<short>();
    item.cx = in.Read<short>();
    item.cy = in.Read<short>();
    item.id = in.Read<std::int32_t>();
    item.windowClass = in.ReadNameOrOrdinal();
    item.title = in.ReadNameOrOrdinal();
    item.extraBytes = in.Read<WORD>();
    // Only the size of the creation data is kept, but its bytes must be passed to reach the next
    // item.
    in.Skip(item.extraBytes);
    dlg.items.push_back(item);
  }
  if (!in.Ok()) return std::nullopt;
  return dlg;
}

std::optional<DialogTemplate> LoadDialogTemplateEx(HMODULE module, int id) {
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // The parsed template holds copies, so it does not depend on the resource memory afterwards.
  return ParseDialogTemplateEx(data, ::SizeofResource(module, found));
}
