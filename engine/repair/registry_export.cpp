// Registry.reg: the registry editor's import text for what a repair changes.
//
// The export must give back exactly what was there, so nothing is capped and
// nothing is skipped: value data is read through the wide calls, as stored,
// and every type is written, those a quoted string cannot carry as hex(N).
// Anything that cannot be read or written makes the item incomplete, and an
// incomplete item is not removed.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/code_page.h"
#include "common/win/handles.h"
#include "common/win/key_access.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/backup.h"
#include "engine/repair/text_line.h"

namespace vyr {

namespace {

using win::UniqueKey;

// The registry nests no deeper than this; a deeper walk follows a link loop.
constexpr int kMaxKeyDepth = 512;
// Lines are gathered and appended in pieces of about this size, so a large
// tree never sits in memory whole.
constexpr std::size_t kFlushBytes = 1 << 20;

// Version 5 files are UTF-16 text, as the registry editor itself writes
// them, and carry string data as the UTF-16 the registry stores. REGEDIT4
// files are text in the ANSI code page and carry string data in it: what
// the code page cannot hold cannot be written to them.
enum class Form { kRegedit4, kVersion5 };

Form FileForm() {
  return Engine().ntFamily ? Form::kVersion5 : Form::kRegedit4;
}

constexpr std::string_view kUtf16Mark = "\xFF\xFE";

// The ANSI form of a wide text, only when it converts back to the same text.
std::optional<std::string> AnsiForm(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  std::string text = win::Narrow(wide);
  if (text.empty() || win::Widen(text) != wide) return std::nullopt;
  return text;
}

// The bytes of a line in the file's encoding; nullopt when the form cannot
// carry it.
std::optional<std::string> Encode(std::wstring_view line, Form form) {
  if (form == Form::kRegedit4) return AnsiForm(line);
  return std::string(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
}

std::wstring Ascii(std::string_view text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring_view WideData(const std::vector<BYTE>& data) {
  return {reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t)};
}

std::wstring HexData(DWORD type, const BYTE* data, std::size_t size) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out;
  if (type == REG_BINARY) {
    out = L"hex:";
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%lx):", static_cast<unsigned long>(type));
    out = Ascii(prefix);
  }
  out.reserve(out.size() + size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += L',';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

// Text between double quotes: "\" and '"' get a backslash in front, as the
// registry editor's own export writes them.
std::wstring Quoted(std::wstring_view text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += L'\\';
    out += c;
  }
  out += L'"';
  return out;
}

// A quoted string holds one line of printable text ending in its one NUL.
bool Quotable(std::wstring_view text) {
  if (text.empty() || text.back() != L'\0') return false;
  text.remove_suffix(1);
  return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; });
}

// The data part of a value line ("...", dword:..., hex...), or nullopt when
// the file's form cannot carry the data exactly.
std::optional<std::wstring> DataText(DWORD type, const std::vector<BYTE>& data, Form form) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    const bool whole = data.size() % sizeof(wchar_t) == 0;
    const std::wstring_view text = WideData(data);
    if (form == Form::kVersion5) {
      if (type == REG_SZ && whole && Quotable(text)) return Quoted(text.substr(0, text.size() - 1));
      return HexData(type, data.data(), data.size());
    }
    const std::optional<std::string> ansi = whole ? AnsiForm(text) : std::nullopt;
    if (!ansi) return std::nullopt;
    if (type == REG_SZ && Quotable(text)) return Quoted(text.substr(0, text.size() - 1));
    return HexData(type, reinterpret_cast<const BYTE*>(ansi->data()), ansi->size());
  }
  if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    DWORD value = 0;
    std::copy_n(data.data(), sizeof value, reinterpret_cast<BYTE*>(&value));
    char text[24];
    std::snprintf(text, sizeof text, "dword:%08lx", static_cast<unsigned long>(value));
    return Ascii(text);
  }
  return HexData(type, data.data(), data.size());
}

using Value = win::WideValue;

std::optional<std::wstring> ValueLine(const Value& value, Form form) {
  std::optional<std::wstring> line = DataText(value.type, value.data, form);
  if (!line) return std::nullopt;
  line->insert(0, value.name.empty() ? std::wstring(L"@=") : Quoted(value.name) + L"=");
  return line;
}

std::wstring KeyLine(uint32_t root, std::wstring_view subKey) {
  std::wstring line = L"\r\n[" + Ascii(RootLongName(root)) + L"\\";
  line += subKey;
  line += L']';
  return line;
}

// Only separators (or nothing) after the root: the whole root.
bool NamesRoot(std::string_view subKey) {
  return subKey.find_first_not_of('\\') == std::string_view::npos;
}

bool IsAbsent(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

// Opens a key for reading. A key whose access list keeps us out is opened
// with the list that the deletion would set anyway, put back at once: the
// handle keeps the access it was opened with.
LONG OpenForExport(uint32_t root, const std::wstring& subKey, Wow64View view, UniqueKey& key) {
  const HKEY rootKey = win::RootKey(root);
  const REGSAM access = KEY_READ | win::ViewAccess(view, rootKey, win::Narrow(subKey));
  LONG result = win::OpenKey(rootKey, std::wstring_view(subKey), access, key);
  if (result != ERROR_ACCESS_DENIED || Engine().ntFamily != 1) return result;
  const std::optional<std::string> ansi = AnsiForm(subKey);
  if (!ansi) return result;
  const ScopedKeyFullAccess opened(rootKey, *ansi, view);
  if (opened.Replaced()) result = win::OpenKey(rootKey, std::wstring_view(subKey), access, key);
  return result;
}

// Every value of the key, in the order the registry enumerates them. False
// when one of them cannot be read.
bool ReadAllValues(HKEY key, std::vector<Value>& values) {
  win::WideValueList list(key);
  for (Value value;;) {
    const LONG result = list.Next(value);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS) return false;
    values.push_back(std::move(value));
  }
}

// Every subkey name; false when one cannot be read.
bool ReadSubkeyNames(HKEY key, std::vector<std::wstring>& names) {
  win::WideSubkeyList list(key);
  for (std::wstring name;;) {
    const LONG result = list.Next(name);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS || name.empty()) return false;
    names.push_back(std::move(name));
  }
}

// Gathers the lines of one export and appends them to the file in pieces,
// in the file's encoding.
class RegFileWriter {
 public:
  RegFileWriter(std::string_view regFile, Form form) : file_(regFile), form_(form) {}

  void Line(std::wstring_view line) {
    const std::optional<std::string> bytes = Encode(line, form_);
    if (!bytes) {
      ok_ = false;  // a name or text the file cannot hold
      return;
    }
    pending_ += *bytes;
    pending_ += form_ == Form::kVersion5 ? std::string_view("\r\0\n\0", 4) : "\r\n";
    if (pending_.size() >= kFlushBytes) Flush();
  }

  // False when any line could not be written.
  bool Flush() {
    if (!pending_.empty()) {
      if (form_ == Form::kVersion5 &&
          GetFileAttributesA(file_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        pending_.insert(0, kUtf16Mark);  // a UTF-16 file always opens with its mark
      }
      ok_ = AppendToFile(file_, pending_) && ok_;
      pending_.clear();
    }
    return ok_;
  }

  bool ok() const { return ok_; }

 private:
  std::string file_;
  Form form_;
  std::string pending_;
  bool ok_ = true;
};

// The key line, its values, then each subkey's tree, depth first.
CopyResult ExportTree(uint32_t root, const std::wstring& subKey, Wow64View view, RegFileWriter& out,
                      Form form, int depth) {
  if (depth > kMaxKeyDepth) return CopyResult::kIncomplete;
  UniqueKey key;
  const LONG opened = OpenForExport(root, subKey, view, key);
  if (IsAbsent(opened)) return CopyResult::kAbsent;
  if (opened != ERROR_SUCCESS) return CopyResult::kIncomplete;
  std::vector<Value> values;
  std::vector<std::wstring> subkeys;
  if (!ReadAllValues(key.get(), values) || !ReadSubkeyNames(key.get(), subkeys)) {
    return CopyResult::kIncomplete;
  }
  key.reset();
  out.Line(KeyLine(root, subKey));
  for (const Value& value : values) {
    const std::optional<std::wstring> line = ValueLine(value, form);
    if (!line) return CopyResult::kIncomplete;
    out.Line(*line);
  }
  for (const std::wstring& name : subkeys) {
    // A subkey deleted meanwhile holds nothing to lose.
    if (ExportTree(root, subKey + L"\\" + name, view, out, form, depth + 1) ==
        CopyResult::kIncomplete) {
      return CopyResult::kIncomplete;
    }
  }
  return out.ok() ? CopyResult::kCopied : CopyResult::kIncomplete;
}

CopyResult Finished(CopyResult result, RegFileWriter& out) {
  if (!out.Flush()) return CopyResult::kIncomplete;
  return result;
}

}  // namespace

bool WriteRegistryHeader(std::string_view regFile) {
  if (FileForm() == Form::kRegedit4) return AppendTextLine(regFile, "REGEDIT4");
  // The byte-order mark opens the file only: a staging folder left by an
  // interrupted repair gets a second header line, not a second mark.
  const std::string path(regFile);
  const bool fresh = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  std::string bytes = fresh ? std::string(kUtf16Mark) : std::string();
  bytes += *Encode(L"Windows Registry Editor Version 5.00\r\n", Form::kVersion5);
  return AppendToFile(regFile, bytes);
}

CopyResult ExportRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                              RegistryTarget target, std::string_view regFile, Wow64View view) {
  if (target == RegistryTarget::kKey) return ExportRegistryKeyTree(root, keyPath, regFile, view);
  if (RootLongName(root).empty()) return CopyResult::kIncomplete;
  if (valueName.find('\0') != std::string_view::npos) return CopyResult::kIncomplete;
  const std::wstring path = win::Widen(keyPath);
  if (!keyPath.empty() && path.empty()) return CopyResult::kIncomplete;
  UniqueKey key;
  const LONG opened = OpenForExport(root, path, view, key);
  if (IsAbsent(opened)) return CopyResult::kAbsent;
  if (opened != ERROR_SUCCESS) return CopyResult::kIncomplete;
  const std::wstring name = win::Widen(valueName);
  if (!valueName.empty() && name.empty()) return CopyResult::kIncomplete;
  Value value;
  const LONG read = win::ReadValue(key.get(), std::wstring_view(name), value);
  if (IsAbsent(read)) return CopyResult::kAbsent;
  if (read != ERROR_SUCCESS) return CopyResult::kIncomplete;
  const Form form = FileForm();
  std::optional<std::wstring> line = ValueLine(value, form);
  if (!line) return CopyResult::kIncomplete;
  // The registry editor's own form: a default string or binary value is
  // followed by an empty line.
  if (name.empty() && (line->starts_with(L"@=\"") || line->starts_with(L"@=hex:"))) {
    *line += L"\r\n";
  }
  RegFileWriter out(regFile, form);
  out.Line(KeyLine(root, path));
  out.Line(*line);
  return Finished(CopyResult::kCopied, out);
}

CopyResult ExportRegistryKeyTree(uint32_t root, std::string_view subKey, std::string_view regFile,
                                 Wow64View view) {
  // The whole of a root is never one threat's key.
  if (NamesRoot(subKey) || RootLongName(root).empty()) return CopyResult::kIncomplete;
  const std::wstring path = win::Widen(subKey);
  if (path.empty()) return CopyResult::kIncomplete;
  const Form form = FileForm();
  RegFileWriter out(regFile, form);
  return Finished(ExportTree(root, path, view, out, form, 0), out);
}

CopyResult ExportKeyValues(uint32_t root, std::string_view subKey, std::string_view regFile,
                           Wow64View view) {
  if (RootLongName(root).empty()) return CopyResult::kIncomplete;
  const std::wstring path = win::Widen(subKey);
  if (!subKey.empty() && path.empty()) return CopyResult::kIncomplete;
  UniqueKey key;
  const LONG opened = OpenForExport(root, path, view, key);
  if (IsAbsent(opened)) return CopyResult::kAbsent;
  if (opened != ERROR_SUCCESS) return CopyResult::kIncomplete;
  std::vector<Value> values;
  if (!ReadAllValues(key.get(), values)) return CopyResult::kIncomplete;
  const Form form = FileForm();
  RegFileWriter out(regFile, form);
  for (const Value& value : values) {
    const std::optional<std::wstring> line = ValueLine(value, form);
    if (!line) return CopyResult::kIncomplete;
    out.Line(*line);
  }
  return Finished(CopyResult::kCopied, out);
}

}  // namespace vyr
