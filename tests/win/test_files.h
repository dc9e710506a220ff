// File helpers shared by the Wine tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vyr::test {

// Removes a file, or a folder with everything in it, whatever the attributes
// and also where a path runs past what the ANSI calls reach. `path` is a
// "\\?\" path. Links are removed themselves, never followed.
inline void RemoveTreeLong(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") RemoveTreeLong(path + L"\\" + name);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

// The same for an absolute ANSI path of ASCII characters.
inline void RemoveTree(const std::string& path) {
  RemoveTreeLong(L"\\\\?\\" + std::wstring(path.begin(), path.end()));
}

// The text of a registry file as the ANSI code page shows it: a version 5
// file is UTF-16 behind its byte-order mark, a REGEDIT4 file ANSI already.
inline std::string RegFileText(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes;
  const std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                          (bytes.size() - 2) / 2);
  std::string text(wide.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr, nullptr);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Wine shows a Unix symbolic link to a folder as a folder with the reparse
// attribute, one to a file as a plain file, and its own calls can neither
// make nor remove one (deleting the "file" deletes the link's target). Wine
// can start a Unix program, though, and that makes and removes them. The
// links made are removed when the object goes, before the trees they are in.
class UnixLinks {
 public:
  UnixLinks() = default;
  UnixLinks(const UnixLinks&) = delete;
  UnixLinks& operator=(const UnixLinks&) = delete;
  ~UnixLinks() { RemoveAll(); }

  // The Unix path of a Windows path; empty where there is none.
  static std::string UnixPath(const std::string& path) {
    using ToUnix = char*(__cdecl*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* unix = toUnix(std::wstring(path.begin(), path.end()).c_str());
    if (!unix) return {};
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
  }

  // A link at `link` (a Windows path of ASCII characters) to `target` (a
  // Unix path, or a Windows path turned into one).
  bool Make(const std::string& target, const std::string& link) {
    const std::string unixTarget =
        target.size() > 1 && target[1] == ':' ? UnixPath(target) : target;
    const std::string unixLink = UnixPath(link);
    if (unixTarget.empty() || unixLink.empty()) return false;
    links_.push_back({link, unixLink});
    if (!Run("/bin/ln -s \"" + unixTarget + "\" \"" + unixLink + "\"")) return false;
    // The Unix program runs on its own; its end cannot be waited for.
    for (int i = 0; i < 200 && !Present(link); ++i) Sleep(25);
    return Present(link);
  }

  void RemoveAll() {
    for (const Link& link : links_) {
      Run("/bin/rm -f \"" + link.unixPath + "\"");
      for (int i = 0; i < 200 && Present(link.path); ++i) Sleep(25);
    }
    links_.clear();
  }

 private:
  struct Link {
    std::string path;
    std::string unixPath;
  };

  static bool Present(const std::string& path) {
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
  }

  static bool Run(std::string command) {
    const std::string program = command.substr(0, command.find(' '));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }

  std::vector<Link> links_;
};

}  // namespace vyr::test
