#include "common/backup_format.h"

#include "common/registry_roots.h"
#include "common/text.h"

namespace vyr {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::size_t> RegistryFileOf(std::string_view name) {
  for (std::size_t f = 0; f < kBackupRegistryFiles; ++f) {
    if (name == kBackupRegistryNames[f]) return f;
  }
  return std::nullopt;
}

std::optional<uint32_t> Hex8(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string EscapeField(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      out += '%';
      out += kDigits[static_cast<unsigned char>(c) >> 4];
      out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string BackupKeyText(uint32_t root, std::string_view path) {
  std::string text = "[" + std::string(RootLongName(root));
  if (!path.empty()) text += "\\" + std::string(path);
  return text + "]";
}

std::string BackupViewMark(std::size_t registryFile) {
  return registryFile == 1 ? " (64-bit)" : "";
}

std::string BackupObjectText(const ManifestRegistryItem& item) {
  std::string text = BackupKeyText(item.root, item.path);
  switch (item.kind) {
    case ManifestRegistryItem::Kind::kKey:
      break;
    case ManifestRegistryItem::Kind::kDefault:
      text += " @";
      break;
    case ManifestRegistryItem::Kind::kValue:
      text += " \"" + item.name + "\"";
      break;
  }
  return text + BackupViewMark(item.file);
}

std::string BackupHostsText(std::string_view path, std::string_view address,
                            std::string_view name) {
  return std::string(path) + ": " + std::string(address) + " " + std::string(name);
}

std::string ShownObject(std::string_view object) {
  std::string text(object);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

bool ReadBackupManifest(std::string_view text, BackupManifest& manifest) {
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.front() == kManifestHeader) {
    manifest.version = 2;
  } else if (lines.front() == kManifestHeaderVersion1) {
    manifest.version = 1;
  } else {
    return false;
  }
  using Kind = ManifestRegistryItem::Kind;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> f = SplitAt(lines[i], '\t');
    if (f[0] == "folder" && f.size() == 2) {
      manifest.folders.emplace_back(f[1]);
    } else if (f[0] == "file" && f.size() == 4) {
      const std::optional<uint32_t> attributes = Hex8(f[2]);
      if (attributes) manifest.files.push_back({std::string(f[1]), *attributes, std::string(f[3])});
    } else if ((f[0] == "key" && f.size() == 4) || (f[0] == "default" && f.size() == 4) ||
               (f[0] == "value" && f.size() == 5)) {
      const std::optional<std::size_t> file = RegistryFileOf(f[1]);
      const std::optional<uint32_t> root = RootFromLongName(f[2]);
      const std::optional<std::string> path = UnescapeField(f[3]);
      std::optional<std::string> name = f.size() == 5 ? UnescapeField(f[4]) : std::string();
      if (!file || !root || !path || !name) continue;
      const Kind kind = f[0] == "key"       ? Kind::kKey
                        : f[0] == "default" ? Kind::kDefault
                                            : Kind::kValue;
      manifest.registry.push_back({kind, *file, *root, *path, std::move(*name)});
    } else if (f[0] == "hosts" && f.size() == 5) {
      manifest.hosts.push_back(
          {std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4])});
    }
  }
  return true;
}

}  // namespace vyr
