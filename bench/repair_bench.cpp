// What the repair of one folder of 2,000 files costs through the exports of
// the Windows build, beside the Windows calls that do the least such a
// removal must do, in one run:
//   - VYR_Repair of a finding whose one item is the folder, with a backup
//     root beside the folder (every file copied, packed into an archive that
//     is read back, then removed by its stamp) and without one;
//   - the same repair of a folder of one file: what a repair costs whatever
//     the folder holds (its process sweep, the archive's making);
//   - directly: FindFirstFileW over the tree, CopyFileW of every file into a
//     mirror of the tree, DeleteFileW of every file and RemoveDirectoryW of
//     the folders bottom-up; the same without the copies; and
//     SHFileOperationW FO_DELETE of the tree, the removal as it was made
//     before the repair checked what it removes; and one check of each
//     file's identity made directly (opened by its name without following
//     a link, stamped, its final path read, deleted by the handle).
//   - VYR_Restore of the archive a repair of the tree made, beside
//     CreateDirectoryW of the folders and CopyFileW of every file back from
//     a mirror of the tree: the least a restore must write.
// No direct row packs the copies: that needs the engine's own archive code.
//   repair_bench DIR [RUNS]
// Writes the database into DIR (a Windows path); the tree is planted afresh
// for every timed row, in the temporary folder (location 25: DIR lies below
// no well-known folder), with the backup root and the direct copies beside
// it. RUNS (default 5) per row, best and median shown. Everything planted is
// removed after each row, at the end, on Ctrl+C, and, left over by an
// interrupted run, at the start. Each timed part is marked with
// OutputDebugStringA (see Mark).
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "engine/db/db_writer.h"
#include "engine/model/locations.h"
#include "vyr/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostName = "repair_bench";
constexpr const char* kSignature = "VYRBENCH";
constexpr const char* kBaseName = "vyr_repair_bench";
constexpr int kSubfolders = 20;
constexpr int kFilesPerSubfolder = 99;
constexpr int kTopFiles = 20;  // 20 x 99 + 20 = 2,000 files
constexpr int kFileBytes = 4096;
constexpr const wchar_t* kExtensions[] = {L".dll", L".exe", L".dat", L".txt"};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_interrupted = true;
  return TRUE;
}

// Marks where a timed part begins or ends: a trace of the Windows calls
// (WINEDEBUG=+file,+debugstr) can be cut at "repair_bench: ..." to count the
// calls of each part.
void Mark(const std::string& what) {
  OutputDebugStringA(("repair_bench: " + what + "\n").c_str());
}

std::wstring Wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The removal as it was made before: the shell deletes the tree as it finds it.
bool ShellDelete(const std::wstring& path) {
  std::wstring from = path;
  from.push_back(L'\0');  // a double-NUL-terminated list
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

void RemoveTree(const std::wstring& path) {
  if (Exists(path)) ShellDelete(path);
}

// ---- The planted tree ----------------------------------------------------------

// The folder that holds the tree, the backup root and the direct copies;
// removed however the program ends its run.
class Workspace {
 public:
  explicit Workspace(const std::string& temp)
      : base_(temp + "\\" + kBaseName),
        tree_(base_ + "\\tree"),
        single_(base_ + "\\single"),
        backup_(base_ + "\\backup"),
        copy_(base_ + "\\copy") {
    RemoveTree(Wide(base_));  // left over from an interrupted run
    CreateDirectoryW(Wide(base_).c_str(), nullptr);
  }
  ~Workspace() { RemoveTree(Wide(base_)); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The tree, relative to the temporary folder, as the record names it.
  static std::string Relative(const std::string& leaf) {
    return std::string(kBaseName) + "\\" + leaf;
  }
  bool ok() const { return Exists(Wide(base_)); }
  const std::string& base() const { return base_; }
  const std::string& tree() const { return tree_; }
  const std::string& single() const { return single_; }
  const std::string& backup() const { return backup_; }
  const std::string& copy() const { return copy_; }

  // Removes whatever a row left: the trees, the backup root, the copies.
  void Clear() const {
    for (const std::string* path : {&tree_, &single_, &backup_, &copy_}) RemoveTree(Wide(*path));
  }

 private:
  std::string base_, tree_, single_, backup_, copy_;
};

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(h);
  return ok;
}

std::wstring FileName(int i) {
  wchar_t name[16];
  std::swprintf(name, std::size(name), L"f%04d", i);
  return name + std::wstring(kExtensions[i % std::size(kExtensions)]);
}

// Plants `files` files of 4 KB at `root`: kTopFiles directly in it (all of
// them when there are fewer), the rest in kSubfolders subfolders. The bytes
// are pseudo-random (the same every time), so the archive stores rather than
// shrinks them, as it would executables that are packed already.
bool PlantTree(const std::string& root, int files) {
  std::mt19937 random(7);
  std::string bytes(kFileBytes, '\0');
  const auto next = [&] {
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
  };
  const std::wstring top = Wide(root);
  if (!CreateDirectoryW(top.c_str(), nullptr)) return false;
  int planted = 0;
  for (; planted < std::min(files, kTopFiles); ++planted) {
    if (!WriteBytes(top + L"\\" + FileName(planted), next())) return false;
  }
  for (int k = 0; k < kSubfolders && planted < files; ++k) {
    wchar_t name[8];
    std::swprintf(name, std::size(name), L"d%02d", k);
    const std::wstring folder = top + L"\\" + name;
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
    for (int j = 0; j < kFilesPerSubfolder && planted < files; ++j, ++planted) {
      if (!WriteBytes(folder + L"\\" + FileName(planted), next())) return false;
    }
  }
  return planted == files;
}

// ---- The engine ------------------------------------------------------------------

struct Counts {
  std::atomic<int> findings{0}, firstFinding{-1}, endCode{-1};
  std::atomic<int> removed{0}, leftInPlace{0};   // callback 4; callbacks 9 to 11 and 13
  std::atomic<int> restored{0}, notRestored{0};  // callback 15; callbacks 16 and 17
  HANDLE done = nullptr;
};
Counts g_counts;

void VYR_CALL OnCallback(int code, const char* text) {
  switch (code) {
    case VYR_CB_FINDING:
      if (g_counts.findings++ == 0) {
        g_counts.firstFinding = reinterpret_cast<const FindingReport*>(text)->findingIndex;
      }
      break;
    case VYR_CB_SCAN_FINISHED:
    case VYR_CB_SCAN_STOPPED:
      g_counts.endCode = code;
      SetEvent(g_counts.done);
      break;
    case VYR_CB_REPAIR_ITEM:
      ++g_counts.removed;
      break;
    case VYR_CB_RESTORE_ITEM:
      ++g_counts.restored;
      break;
    case VYR_CB_RESTORE_KEPT:
    case VYR_CB_RESTORE_SKIPPED:
      ++g_counts.notRestored;
      break;
    case VYR_CB_REPAIR_NO_COPY:
    case VYR_CB_REPAIR_PROTECTED:
    case VYR_CB_REPAIR_LINK:
    case VYR_CB_REPAIR_CHANGED:
      ++g_counts.leftInPlace;
      break;
    default:
      break;
  }
}

// One record whose one sub-pattern names the folder (kind 2, no walk: a
// folder item, removed with everything in it).
bool WriteDatabase(const std::string& path, const std::string& relative) {
  vyr::db::DatabaseContents c;
  c.signature = kSignature;
  c.records = {
      "Bench.Repair\x01"
      "1\x01"
      "2250000" +
      relative};
  c.patternCount = 0;
  c.recordCount = 1;
  return vyr::db::WriteDatabaseFile(path, c);
}

// Loads the database and scans it; the index of its one finding, or -1.
int ScanForFinding(const std::string& dbPath) {
  const int loaded = VYR_LoadDB(1, dbPath.c_str(), "", kSignature);
  if (loaded != VYR_OK) {
    std::fprintf(stderr, "repair_bench: VYR_LoadDB gave %d\n", loaded);
    return -1;
  }
  g_counts.findings = 0;
  g_counts.firstFinding = g_counts.endCode = -1;
  ResetEvent(g_counts.done);
  if (VYR_Scan() == 0) {
    std::fprintf(stderr, "repair_bench: VYR_Scan did not start\n");
    return -1;
  }
  if (WaitForSingleObject(g_counts.done, 600 * 1000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "repair_bench: no finishing callback within 600 s\n");
    VYR_ScanStop();
    WaitForSingleObject(g_counts.done, 30 * 1000);
    return -1;
  }
  if (g_counts.endCode != VYR_CB_SCAN_FINISHED || g_counts.findings != 1) {
    std::fprintf(stderr, "repair_bench: the scan ended with code %d and %d findings\n",
                 g_counts.endCode.load(), g_counts.findings.load());
    return -1;
  }
  return g_counts.firstFinding;
}

// The size of the one archive in the backup root, or -1.
long long ArchiveBytes(const std::string& backupRoot) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((Wide(backupRoot) + L"\\*.bak").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  long long bytes = -1;
  int archives = 0;
  do {
    ++archives;
    bytes = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return archives == 1 ? bytes : -1;
}

// ---- The direct calls --------------------------------------------------------------

// The tree as FindFirstFileW lists it: folders top-down, then files.
struct Listing {
  std::vector<std::wstring> folders;  // relative, "" for the root
  std::vector<std::wstring> files;    // relative
};

void List(const std::wstring& root, const std::wstring& relative, Listing& out) {
  out.folders.push_back(relative);
  const std::wstring prefix = relative.empty() ? L"" : relative + L"\\";
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((root + L"\\" + prefix + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> subfolders;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      subfolders.push_back(prefix + name);
    } else {
      out.files.push_back(prefix + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& sub : subfolders) List(root, sub, out);
}

std::wstring Join(const std::wstring& root, const std::wstring& relative) {
  return relative.empty() ? root : root + L"\\" + relative;
}

// Lists the tree, copies it into `copyRoot` when it is given, then deletes
// every file and the folders bottom-up; false when any call failed.
bool DirectRemoval(const std::string& tree, const std::string& copyRoot) {
  const std::wstring root = Wide(tree), copy = Wide(copyRoot);
  Listing listing;
  List(root, L"", listing);
  bool ok = !listing.files.empty();
  if (!copy.empty()) {
    for (const std::wstring& folder : listing.folders) {
      ok = CreateDirectoryW(Join(copy, folder).c_str(), nullptr) && ok;
    }
    for (const std::wstring& file : listing.files) {
      ok = CopyFileW(Join(root, file).c_str(), Join(copy, file).c_str(), TRUE) && ok;
    }
  }
  for (const std::wstring& file : listing.files) {
    ok = DeleteFileW(Join(root, file).c_str()) && ok;
  }
  for (auto folder = listing.folders.rbegin(); folder != listing.folders.rend(); ++folder) {
    ok = RemoveDirectoryW(Join(root, *folder).c_str()) && ok;
  }
  return ok;
}

// What a restore must do at the least, directly: the folders made, and
// every file copied back from a mirror of the tree (which holds the bytes
// a restore would take from its archive).
bool DirectCopyBack(const std::string& copyRoot, const std::string& tree) {
  const std::wstring root = Wide(tree), copy = Wide(copyRoot);
  Listing listing;
  List(copy, L"", listing);
  bool ok = !listing.files.empty();
  for (const std::wstring& folder : listing.folders) {
    ok = CreateDirectoryW(Join(root, folder).c_str(), nullptr) && ok;
  }
  for (const std::wstring& file : listing.files) {
    ok = CopyFileW(Join(copy, file).c_str(), Join(root, file).c_str(), TRUE) && ok;
  }
  return ok;
}

// The one archive in the backup root, or "".
std::string ArchivePath(const std::string& backupRoot) {
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA((backupRoot + "\\*.bak").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  const std::string path = backupRoot + "\\" + data.cFileName;
  FindClose(find);
  return path;
}

// Vista's; looked up at run time, as the engine does (the build targets XP).
using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
GetFinalPathFn FinalPathCall() {
  static const GetFinalPathFn call = reinterpret_cast<GetFinalPathFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
  return call;
}

// One check of each file's identity, made directly: it is opened by its
// name without following a link, stamped, its final path read, and removed
// by the handle (deleted when it is closed); then the folders bottom-up.
bool DirectCheckedRemoval(const std::string& tree) {
  const GetFinalPathFn finalPath = FinalPathCall();
  if (!finalPath) return false;
  const std::wstring root = Wide(tree);
  Listing listing;
  List(root, L"", listing);
  bool ok = !listing.files.empty();
  std::wstring reached(MAX_PATH, L'\0');
  for (const std::wstring& file : listing.files) {
    const HANDLE h = CreateFileW(
        Join(root, file).c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      ok = false;
      continue;
    }
    BY_HANDLE_FILE_INFORMATION info;
    ok = GetFileInformationByHandle(h, &info) && ok;
    ok = finalPath(h, reached.data(), static_cast<DWORD>(reached.size()), 0) != 0 && ok;
    ok = CloseHandle(h) && ok;
  }
  for (auto folder = listing.folders.rbegin(); folder != listing.folders.rend(); ++folder) {
    ok = RemoveDirectoryW(Join(root, *folder).c_str()) && ok;
  }
  return ok;
}

// ---- The rows ------------------------------------------------------------------------

struct Stats {
  double best = 0, median = 0;
};
Stats Summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

void PrintRow(const char* label, int files, const Stats& s, const std::string& note = "") {
  std::printf("%-48s %6d %10.1f %10.1f %10.0f  %s\n", label, files, s.best * 1e3, s.median * 1e3,
              files / s.median, note.c_str());
  std::fflush(stdout);
}

class Bench {
 public:
  Bench(const Workspace& ws, const std::string& dir, int runs) : ws_(ws), dir_(dir), runs_(runs) {}

  // VYR_Repair of the folder `leaf` of `files` files, with or without a
  // backup root; the median's Stats, or nothing when a run went wrong.
  bool Repair(const char* label, const std::string& leaf, int files, bool backup, Stats& out) {
    const std::string folder = ws_.base() + "\\" + leaf;
    const std::string dbPath = dir_ + "\\repair_bench_" + leaf + ".db";
    if (!WriteDatabase(dbPath, Workspace::Relative(leaf))) {
      std::fprintf(stderr, "repair_bench: cannot write %s\n", dbPath.c_str());
      return false;
    }
    std::vector<double> times;
    long long archive = 0;
    bool ok = true;
    for (int run = 0; run < runs_ && ok && !g_interrupted; ++run) {
      ws_.Clear();
      if (!PlantTree(folder, files)) {
        std::fprintf(stderr, "repair_bench: cannot plant %s\n", folder.c_str());
        ok = false;
        break;
      }
      const int index = ScanForFinding(dbPath);
      if (index < 0) {
        ok = false;
        break;
      }
      g_counts.removed = g_counts.leftInPlace = 0;
      Mark(label);
      const Clock::time_point start = Clock::now();
      const int result = VYR_Repair(index, backup ? ws_.backup().c_str() : "");
      times.push_back(Since(start));
      Mark("end");
      if (backup) archive = ArchiveBytes(ws_.backup());
      if (result != VYR_OK || Exists(Wide(folder)) || g_counts.leftInPlace != 0 ||
          (backup && archive < 0)) {
        std::fprintf(stderr,
                     "repair_bench: %s: VYR_Repair gave %d, folder %s, %d items removed, %d left "
                     "in place, archive %lld bytes\n",
                     label, result, Exists(Wide(folder)) ? "still there" : "gone",
                     g_counts.removed.load(), g_counts.leftInPlace.load(), archive);
        ok = false;
      }
    }
    ws_.Clear();
    DeleteFileA(dbPath.c_str());
    if (!ok || times.empty()) return false;
    out = Summarize(times);
    PrintRow(label, files, out,
             backup ? "archive " + std::to_string(archive / 1024) + " KB" : std::string());
    return true;
  }

  // VYR_Restore of the archive that a repair of the tree made.
  bool Restore(const char* label, int files, Stats& out) {
    const std::string folder = ws_.base() + "\\tree";
    const std::string dbPath = dir_ + "\\repair_bench_restore.db";
    if (!WriteDatabase(dbPath, Workspace::Relative("tree"))) return false;
    std::vector<double> times;
    bool ok = true;
    for (int run = 0; run < runs_ && ok && !g_interrupted; ++run) {
      ws_.Clear();
      const int index = PlantTree(folder, files) ? ScanForFinding(dbPath) : -1;
      if (index < 0 || VYR_Repair(index, ws_.backup().c_str()) != VYR_OK) {
        std::fprintf(stderr, "repair_bench: %s: no archive to restore\n", label);
        ok = false;
        break;
      }
      const std::string archive = ArchivePath(ws_.backup());
      g_counts.restored = g_counts.notRestored = 0;
      Mark(label);
      const Clock::time_point start = Clock::now();
      const int result = VYR_Restore(archive.c_str());
      times.push_back(Since(start));
      Mark("end");
      Listing listing;
      List(Wide(folder), L"", listing);
      if (result != VYR_OK || g_counts.notRestored != 0 ||
          listing.files.size() != static_cast<std::size_t>(files)) {
        std::fprintf(stderr, "repair_bench: %s: VYR_Restore gave %d, %zu files back, %d not\n",
                     label, result, listing.files.size(), g_counts.notRestored.load());
        ok = false;
      }
    }
    ws_.Clear();
    DeleteFileA(dbPath.c_str());
    if (!ok || times.empty()) return false;
    out = Summarize(times);
    PrintRow(label, files, out);
    return true;
  }

  // The files copied back from a mirror, directly.
  bool DirectCopy(const char* label, int files, Stats& out) {
    std::vector<double> times;
    bool ok = true;
    for (int run = 0; run < runs_ && ok && !g_interrupted; ++run) {
      ws_.Clear();
      if (!PlantTree(ws_.copy(), files)) {
        ok = false;
        break;
      }
      Mark(label);
      const Clock::time_point start = Clock::now();
      ok = DirectCopyBack(ws_.copy(), ws_.tree());
      times.push_back(Since(start));
      Mark("end");
    }
    ws_.Clear();
    if (!ok || times.empty()) return false;
    out = Summarize(times);
    PrintRow(label, files, out);
    return true;
  }

  // One of the direct ways, on the planted tree.
  template <typename Remove>
  bool Direct(const char* label, int files, Remove remove, Stats& out) {
    std::vector<double> times;
    bool ok = true;
    for (int run = 0; run < runs_ && ok && !g_interrupted; ++run) {
      ws_.Clear();
      if (!PlantTree(ws_.tree(), files)) {
        std::fprintf(stderr, "repair_bench: cannot plant %s\n", ws_.tree().c_str());
        ok = false;
        break;
      }
      Mark(label);
      const Clock::time_point start = Clock::now();
      const bool removed = remove();
      times.push_back(Since(start));
      Mark("end");
      if (!removed || Exists(Wide(ws_.tree()))) {
        std::fprintf(stderr, "repair_bench: %s: the tree was not removed whole\n", label);
        ok = false;
      }
    }
    ws_.Clear();
    if (!ok || times.empty()) return false;
    out = Summarize(times);
    PrintRow(label, files, out);
    return true;
  }

 private:
  const Workspace& ws_;
  std::string dir_;
  int runs_;
};

int Run(const std::string& dir, int runs) {
  const Workspace ws(vyr::ResolveLocation(vyr::kTempFolder));
  if (!ws.ok()) {
    std::fprintf(stderr, "repair_bench: cannot create %s\n", ws.base().c_str());
    return 1;
  }
  const int files = kTopFiles + kSubfolders * kFilesPerSubfolder;
  std::printf(
      "tree: %s, %d files of %d bytes (%d at the top, %d subfolders of %d); %d run(s) per row\n",
      ws.tree().c_str(), files, kFileBytes, kTopFiles, kSubfolders, kFilesPerSubfolder, runs);
  std::printf("backup root: %s; direct copies: %s\n\n", ws.backup().c_str(), ws.copy().c_str());
  std::printf("%-48s %6s %10s %10s %10s\n", "row", "files", "best ms", "median ms", "files/s");
  std::fflush(stdout);

  Bench bench(ws, dir, runs);
  const std::string tree = ws.tree(), copy = ws.copy();
  Stats repairBackup, repairPlain, single, singlePlain, copyDelete, deleteOnly, shell, checked;
  Stats restore, copyBack;
  const bool ok =
      bench.Repair("VYR_Repair, backup root", "tree", files, true, repairBackup) &&
      bench.Repair("VYR_Repair, no backup", "tree", files, false, repairPlain) &&
      bench.Repair("VYR_Repair, backup root, folder of 1 file", "single", 1, true, single) &&
      bench.Repair("VYR_Repair, no backup, folder of 1 file", "single", 1, false, singlePlain) &&
      bench.Direct(
          "(a) CopyFileW + DeleteFileW + RemoveDirectoryW", files,
          [&] { return DirectRemoval(tree, copy); }, copyDelete) &&
      bench.Direct(
          "    DeleteFileW + RemoveDirectoryW", files, [&] { return DirectRemoval(tree, ""); },
          deleteOnly) &&
      bench.Direct(
          "(c) SHFileOperationW FO_DELETE", files, [&] { return ShellDelete(Wide(tree)); },
          shell) &&
      bench.Direct(
          "(d) open, stamp, final path, delete by handle", files,
          [&] { return DirectCheckedRemoval(tree); }, checked) &&
      bench.Restore("VYR_Restore of the repair's archive", files, restore) &&
      bench.DirectCopy("(e) CreateDirectoryW + CopyFileW back", files, copyBack);
  if (!ok) return 1;
  std::printf(
      "(b) the copies packed as well: not measured, packing needs the engine's archive code\n"
      "direct rows list the tree with FindFirstFileW; (a) copies into a mirror of the tree\n\n");
  const auto ratio = [](const char* label, const Stats& a, const Stats& b) {
    std::printf("%-56s %6.2fx (best %.2fx)\n", label, a.median / b.median, a.best / b.best);
  };
  ratio("repair with backup / (a) copy + delete", repairBackup, copyDelete);
  ratio("repair without backup / delete only", repairPlain, deleteOnly);
  ratio("repair without backup / (c) SHFileOperationW", repairPlain, shell);
  ratio("repair without backup / (d) one check per file", repairPlain, checked);
  ratio("restore / (e) copy back", restore, copyBack);
  std::printf("(ratios of the medians)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: repair_bench DIR [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  g_counts.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetVYRCallBack(OnCallback, kHostName);
  int status = 1;
  try {
    status = Run(argv[1], runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "repair_bench: %s\n", e.what());
  }
  if (g_interrupted) {
    std::fprintf(stderr, "repair_bench: interrupted; what was planted is removed\n");
    status = 1;
  }
  VYR_Release();
  CloseHandle(g_counts.done);
  return status;
}
