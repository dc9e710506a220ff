// Planting registry keys and values for the Wine tests, and removing exactly
// what was planted.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace vyr::test {

// The parent of the tests' own keys. No test deletes it, even when it looks
// empty: another test running at the same time may be creating its key below
// it, which then fails with ERROR_KEY_DELETED.
inline constexpr std::string_view kSharedTestKey = "Software\\VyrTest";

class RegistryPlanter {
 public:
  ~RegistryPlanter() { RemoveAll(); }

  // Creates root\key (and its missing parents); the key is deleted at the
  // end with everything below it when the planter created it, and the
  // parents it made when they are empty by then.
  void Key(HKEY root, const std::string& key) {
    HKEY existing = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
      RegCloseKey(existing);
      return;
    }
    // Remember the topmost missing key, so that the parents made go too.
    std::string top = key;
    for (std::size_t cut = key.rfind('\\'); cut != std::string::npos;
         cut = key.rfind('\\', cut - 1)) {
      if (lstrcmpiA(key.substr(0, cut).c_str(), std::string(kSharedTestKey).c_str()) == 0) break;
      HKEY parent = nullptr;
      if (RegOpenKeyExA(root, key.substr(0, cut).c_str(), 0, KEY_READ, &parent) == ERROR_SUCCESS) {
        RegCloseKey(parent);
        break;
      }
      top = key.substr(0, cut);
      if (cut == 0) break;
    }
    HKEY created = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                        nullptr) == ERROR_SUCCESS) {
      RegCloseKey(created);
      keys_.push_back({root, key, top});
    }
  }

  void Value(HKEY root, const std::string& key, const std::string& name, DWORD type,
             const void* data, DWORD size) {
    Key(root, key);
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    RegSetValueExA(k, name.empty() ? nullptr : name.c_str(), 0, type,
                   static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
    values_.push_back({root, key, name});
  }

  void String(HKEY root, const std::string& key, const std::string& name, const std::string& data) {
    Value(root, key, name, REG_SZ, data.c_str(), static_cast<DWORD>(data.size() + 1));
  }

  void Dword(HKEY root, const std::string& key, const std::string& name, DWORD data) {
    Value(root, key, name, REG_DWORD, &data, sizeof data);
  }

  void RemoveAll() {
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
      SHDeleteValueA(it->root, it->key.c_str(), it->name.empty() ? nullptr : it->name.c_str());
    }
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
      SHDeleteKeyA(it->root, it->key.c_str());
      // Parents made for it go only when empty: other tests running at the
      // same time may be planting below them.
      std::string level = it->key;
      while (level.size() > it->top.size()) {
        level.erase(level.rfind('\\'));
        SHDeleteEmptyKeyA(it->root, level.c_str());
      }
    }
    values_.clear();
    keys_.clear();
  }

 private:
  struct PlantedKey {
    HKEY root;
    std::string key;  // what was asked for: deleted with everything below it
    std::string top;  // the topmost level that had to be made for it
  };
  struct PlantedValue {
    HKEY root;
    std::string key;
    std::string name;
  };
  std::vector<PlantedKey> keys_;
  std::vector<PlantedValue> values_;
};

}  // namespace vyr::test
