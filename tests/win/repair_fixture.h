// The fixture of the repair tests through the exports: a folder and a key of
// the test's own, a database written for it, a host name of its own (so its
// fix script is its own too), and helpers to read what the repair left.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/repair/zip/zip_reader.h"
#include "registry_planting.h"
#include "scan_harness.h"
#include "sleeper_process.h"
#include "test_files.h"

namespace vyr::test {

inline void Write(const std::string& path, const std::string& content, DWORD attributes = 0) {
  std::ofstream(path, std::ios::binary) << content;
  if (attributes) SetFileAttributesA(path.c_str(), attributes);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The files directly in a folder (no "." entries).
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// The entries of an archive, by name; none when it cannot be opened.
inline std::map<std::string, std::string> ArchiveEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  zip::ZipReader reader;
  if (!reader.Open(path)) return entries;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    std::string content;
    if (reader.ExtractToMemory(i, content)) entries[reader.Entries()[i].name] = content;
  }
  return entries;
}

// Type and data of a value, or type 0 when it cannot be read.
inline std::pair<DWORD, std::string> ReadValue(HKEY root, const std::string& key,
                                               const std::string& name) {
  win::UniqueKey k = win::OpenKey(root, key);
  if (!k) return {0, ""};
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return {0, ""};
  }
  std::string data(size, '\0');
  RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                   &size);
  data.resize(size);
  return {type, data};
}

// Runs a program of the prefix to its end, detached from any console; its
// exit code, or -1 when it could not be run or did not end within two minutes.
inline int RunAndWait(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &info)) {
    return -1;
  }
  const win::UniqueHandle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

// Runs fixer.exe for a host as the host would start it.
inline int RunFixer(const std::string& host) {
  return RunAndWait("\"" + BinFolder() + "\\fixer.exe\" " + host);
}

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    host_ = "repair_" + ToLower(name_);
    VYR_ProcessLoadDB("", "");
    ScanRecorder::Get().Clear();
    SetVYRCallBack(ScanRecorder::Callback, host_.c_str());
    rel_ = "vyr_repair_" + name_;
    root_ = ResolveLocation(25) + "\\" + rel_;
    backup_ = root_ + "_backup";
    CreateDirectoryA(root_.c_str(), nullptr);
    dbPath_ = root_ + ".db";
    key_ = "Software\\VyrTest\\" + name_;
    script_ = platform::SystemDirectory() + "\\" + host_ + ".dat";
    DeleteFileA(script_.c_str());
  }
  void TearDown() override {
    sleeper_.Stop();
    links_.RemoveAll();  // before the trees they are in: Wine deletes through them
    if (hostsSaved_) std::ofstream(kHosts, std::ios::binary | std::ios::trunc) << hosts_;
    plant_.RemoveAll();
    RemoveTree(root_);
    RemoveTree(backup_);
    DeleteFileA(dbPath_.c_str());
    DeleteFileA(script_.c_str());
    VYR_ProcessLoadDB("", "");
    Engine().mainDb = {};
  }

  std::string P(const std::string& relative) const { return root_ + "\\" + relative; }
  std::string Sub(char kind, const std::string& option, const std::string& relative) const {
    return test::TempSub(kind, option, rel_ + "\\" + relative);
  }

  void Scan(const std::vector<std::string>& records) {
    ASSERT_TRUE(WriteMainDatabase(dbPath_, records));
    ASSERT_EQ(VYR_LoadDB(1, dbPath_.c_str(), "", "VYRTEST"), 1);
    ASSERT_NE(VYR_Scan(), 0);
    ASSERT_TRUE(ScanRecorder::Get().WaitForEnd());
  }

  // The texts of the callbacks of one code (by default: the items repaired).
  std::vector<std::string> RepairCallbacks(int code = VYR_CB_REPAIR_ITEM) {
    std::vector<std::string> texts;
    for (const Event& e : ScanRecorder::Get().Events()) {
      if (e.code == code) texts.push_back(e.text);
    }
    return texts;
  }

  // The archives in the backup root.
  std::vector<std::string> Archives() const {
    std::vector<std::string> archives;
    for (const std::string& name : FolderEntries(backup_)) {
      if (EndsWithNoCase(name, ".bak")) archives.push_back(backup_ + "\\" + name);
    }
    return archives;
  }

  std::string name_, host_, rel_, root_, backup_, dbPath_, key_, script_;
  RegistryPlanter plant_;
  Sleeper sleeper_;
  UnixLinks links_;
  std::string hosts_;
  bool hostsSaved_ = false;
  static constexpr const char* kHosts = "C:\\windows\\system32\\drivers\\etc\\hosts";
};

}  // namespace vyr::test
