// Registry.reg: the registry editor's import text for what a repair changes.
#include "engine/repair/backup.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/state.h"
#include "engine/patterns/registry_roots.h"
#include "engine/platform/handles.h"
#include "engine/platform/platform.h"
#include "engine/probes/registry_data.h"
#include "engine/repair/text_line.h"

namespace vyr {

namespace {

using platform::UniqueKey;

// Subkey names have at most 255 characters; the buffer holds the NUL too.
constexpr DWORD kSubkeyNameBytes = 256;
// The registry nests no deeper than this; a deeper walk follows a link loop.
constexpr int kMaxKeyDepth = 512;

// Value data as read for the export: a zero-filled buffer of the fixed size,
// kept on the heap.
class DataBuffer {
 public:
  DataBuffer() : bytes_(kExportDataBytes) {}

  // False when the value cannot be read or does not fit.
  bool Read(HKEY key, const char* name) {
    std::fill(bytes_.begin(), bytes_.end(), BYTE{0});
    size_ = kExportDataBytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, bytes_.data(), &size_) == ERROR_SUCCESS) {
      return true;
    }
    size_ = 0;
    return false;
  }

  std::string Text(DWORD type) const { return RegistryDataText(type, bytes_.data(), size_); }

  // The first four bytes of the buffer: shorter data reads zero-extended.
  uint32_t Dword() const {
    uint32_t value = 0;
    std::memcpy(&value, bytes_.data(), sizeof value);
    return value;
  }

 private:
  std::vector<BYTE> bytes_;
  DWORD size_ = 0;
};

std::optional<DWORD> ValueType(HKEY key, const char* name) {
  DWORD type = REG_NONE;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return type;
}

std::string DwordText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
  return text;
}

// "name"= or @= in front of a value's data.
std::string ValuePrefix(std::string_view name) {
  if (name.empty()) return "@=";
  return "\"" + RegFileString(name) + "\"=";
}

std::string KeyLine(uint32_t root, std::string_view subKey) {
  std::string line = "\r\n[";
  line += RegistryRootName(root);
  line += '\\';
  line += subKey;
  line += ']';
  return line;
}

// Only separators (or nothing) after the root: the whole root.
bool NamesRoot(std::string_view subKey) {
  return subKey.find_first_not_of('\\') == std::string_view::npos;
}

UniqueKey OpenFullAccess(uint32_t root, std::string_view subKey) {
  if (subKey.find('\0') != std::string_view::npos) return {};
  return platform::OpenKey(platform::RootKey(root), subKey);
}

void ExportTree(uint32_t root, const std::string& subKey, const std::string& regFile, int depth) {
  if (depth > kMaxKeyDepth) return;
  const UniqueKey key = OpenFullAccess(root, subKey);
  if (!key) return;
  AppendTextLine(regFile, KeyLine(root, subKey));
  ExportKeyValues(root, subKey, regFile);
  std::string name;
  for (DWORD index = 0;; ++index) {
    name.assign(kSubkeyNameBytes, '\0');
    DWORD length = kSubkeyNameBytes;
    const LONG result =
        RegEnumKeyExA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // this entry alone
    // Any other failure concerns the key (deleted meanwhile, say) and would
    // repeat for every further index.
    if (result != ERROR_SUCCESS) break;
    name.resize(length);
    ExportTree(root, subKey + "\\" + name, regFile, depth + 1);
  }
}

}  // namespace

std::string RegistryRootName(uint32_t root) {
  switch (root) {
    case kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case kCurrentUser:
      return "HKEY_CURRENT_USER";
    case kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case kUsers:
      return "HKEY_USERS";
    case kCurrentConfig:
      return "HKEY_CURRENT_CONFIG";
    default:
      return {};
  }
}

std::string RegFileString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void WriteRegistryHeader(std::string_view regFile) {
  AppendTextLine(regFile, Engine().ntFamily ? "Windows Registry Editor Version 5.00" : "REGEDIT4");
}

void ExportRegistryItem(uint32_t root, std::string_view keyPath, std::string_view valueName,
                        RegistryTarget target, std::string_view regFile) {
  if (target == RegistryTarget::kKey) {
    ExportRegistryKeyTree(root, keyPath, regFile);
    return;
  }
  const std::string path(keyPath);
  if (path.find('\0') != std::string::npos || valueName.find('\0') != std::string_view::npos) {
    return;
  }
  HKEY opened = nullptr;
  if (RegOpenKeyA(platform::RootKey(root), path.c_str(), &opened) != ERROR_SUCCESS) return;
  const UniqueKey key(opened);
  const std::string file(regFile);
  const std::string name(valueName);
  const char* nameArg = name.empty() ? nullptr : name.c_str();
  const std::optional<DWORD> type = ValueType(key.get(), nameArg);
  if (!type) return;
  DataBuffer data;
  const bool read = data.Read(key.get(), nameArg);

  std::string line = ValuePrefix(name);
  if (!name.empty()) {
    // A named value whose data cannot be read is written with empty data.
    switch (*type) {
      case REG_SZ:
        line += "\"" + (read ? RegFileString(data.Text(REG_SZ)) : std::string()) + "\"";
        break;
      case REG_DWORD:
        line += DwordText(read ? data.Dword() : 0);
        break;
      case REG_BINARY:
        line += "hex:" + (read ? data.Text(REG_BINARY) : std::string());
        break;
      default:
        return;
    }
  } else {
    if (!read) return;
    switch (*type) {
      case REG_SZ:
        line += "\"" + RegFileString(data.Text(REG_SZ)) + "\"\r\n";
        break;
      case REG_DWORD:
        line += DwordText(data.Dword());
        break;
      case REG_BINARY:
        line += "hex:" + data.Text(REG_BINARY) + "\r\n";
        break;
      default:
        return;
    }
  }
  AppendTextLine(file, KeyLine(root, path));
  AppendTextLine(file, line);
}

void ExportRegistryKeyTree(uint32_t root, std::string_view subKey, std::string_view regFile) {
  // The whole of a root is never one threat's key.
  if (NamesRoot(subKey)) return;
  ExportTree(root, std::string(subKey), std::string(regFile), 0);
}

void ExportKeyValues(uint32_t root, std::string_view subKey, std::string_view regFile) {
  const UniqueKey key = OpenFullAccess(root, subKey);
  if (!key) return;
  const std::string file(regFile);
  DataBuffer data;
  std::string name;
  for (DWORD index = 0;; ++index) {
    name.assign(kExportValueNameBytes, '\0');
    DWORD length = kExportValueNameBytes;
    const LONG result =
        RegEnumValueA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // a name that does not fit: left out
    if (result != ERROR_SUCCESS) break;       // as for the subkeys
    name.resize(length);
    const char* nameArg = name.empty() ? nullptr : name.c_str();
    const std::optional<DWORD> type = ValueType(key.get(), nameArg);
    if (!type || !data.Read(key.get(), nameArg)) continue;
    std::string line = ValuePrefix(name);
    switch (*type) {
      case REG_SZ:
        line += "\"" + RegFileString(data.Text(REG_SZ)) + "\"";
        break;
      case REG_DWORD:
        line += DwordText(data.Dword());
        break;
      case REG_BINARY:
        line += "hex:" + data.Text(REG_BINARY);
        break;
      default:
        continue;
    }
    AppendTextLine(file, line);
  }
}

}  // namespace vyr
