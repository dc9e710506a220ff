// Process-scan throughput of the Windows build: VYR_ProcessLoadDB on a
// process database of 100,000 digests followed by VYR_ProcessScan over every
// process of the prefix, then again with HOLDERS copies of this program
// running (default 4; Wine's own processes give the scan no files to read),
// and VYR_FileScan over 2,000 generated files of mixed sizes (over 500 MB in
// all), some of whose digests are in the database.
//   process_scan_bench files DIR            writes the files into DIR\files
//                                           and their list DIR\process_scan_files.txt
//   process_scan_bench generate DIR MD5LIST compiles the process database (and
//                                           a one-record main database) and
//                                           writes the same digests as ClamAV
//                                           .hdb files, taking the digests of
//                                           the files to be found from MD5LIST
//                                           (md5sum's output over the files)
//   process_scan_bench run DIR [RUNS] [HOLDERS]
//                                           times the loads and scans, best of
//                                           RUNS (default 3)
//   process_scan_bench hold                 a holder: waits until it is ended
// The files and databases are made in processes of their own, so that a run
// times nothing but the engine. The scan with holders runs again with the
// digest cache off (every record reads its file), and the distinct files it
// examined are listed by their Unix names in DIR\process_scan_distinct.txt,
// for md5sum beside it. Besides its report, a run prints lines
// "RESULT <what> <files> <bytes> <seconds>" for the script beside it.
// MB = 10^6 bytes.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/win/handles.h"
#include "common/win/system_family.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/process_sweep.h"
#include "tools/vyrdb/source_compiler.h"
#include "vyr/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignature = "VYRBENCH";
constexpr const char* kHostName = "process_scan_bench";
constexpr int kFiles = 2000;
constexpr long long kMinTotalBytes = 500LL * 1000 * 1000;
constexpr int kDigests = 100000;
// Files 5, 102, 199, ... are in the database: 21 files, of every extension
// and of small, middling and large sizes.
constexpr int kFoundEvery = 97;
constexpr int kFoundFirst = 5;
constexpr const char* kExtensions[] = {".exe", ".dll", ".dat", ".ocx", ".bin"};

bool IsFound(int i) {
  return i % kFoundEvery == kFoundFirst;
}

std::string FilesDir(const std::string& dir) {
  return dir + "\\files";
}
std::string ListPath(const std::string& dir) {
  return dir + "\\process_scan_files.txt";
}
std::string ProcessDbPath(const std::string& dir) {
  return dir + "\\process_scan_process.db";
}
std::string MainDbPath(const std::string& dir) {
  return dir + "\\process_scan_main.db";
}
std::string HdbPath(const std::string& dir, const char* variant) {
  return dir + "\\process_scan_" + variant + ".hdb";
}

std::string Stem(const std::string& name) {
  return name.substr(0, name.rfind('.'));
}
std::string FileThreatName(const std::string& name) {
  return "Bench.File." + Stem(name);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- The files -------------------------------------------------------------

struct FileEntry {
  std::string name;
  long long size = 0;
};

// Sizes from a fixed seed, in integers only, so every build makes the same
// files: roughly log-uniform from 256 bytes to 2 MiB, one file in 200 of 4 to
// 16 MiB, and an empty one; the last large file takes up any shortfall.
std::vector<FileEntry> PlanFiles() {
  std::mt19937_64 random(7);
  std::vector<FileEntry> files(kFiles);
  long long total = 0;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    files[i].name = std::string(name) + kExtensions[i % std::size(kExtensions)];
    const uint64_t r = random();
    if (i == kFiles / 2) {
      files[i].size = 0;
    } else if (i % 200 == 199) {
      files[i].size = (4LL << 20) + static_cast<long long>(r % (12ULL << 20));
    } else {
      const long long base = 256LL << (r % 13);
      files[i].size = base + static_cast<long long>((r >> 8) % static_cast<uint64_t>(base));
    }
    total += files[i].size;
  }
  if (total < kMinTotalBytes) files[kFiles - 1].size += kMinTotalBytes - total;
  return files;
}

// Content from a seed per file: the bytes do not depend on the order in
// which files are written, nor on anything but the file's number.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool WriteFileContent(const std::string& path, int number, long long size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  uint64_t state = 0x5659520000000000ULL + static_cast<uint64_t>(number);
  std::vector<uint64_t> piece((1 << 20) / sizeof(uint64_t));
  bool ok = true;
  for (long long left = size; left > 0 && ok;) {
    for (uint64_t& word : piece) word = SplitMix(state);
    const DWORD n = static_cast<DWORD>(std::min<long long>(left, 1 << 20));
    DWORD written = 0;
    ok = WriteFile(h, piece.data(), n, &written, nullptr) && written == n;
    left -= n;
  }
  return CloseHandle(h) && ok;
}

// The list is written last: a list on disk means a complete set of files.
int MakeFiles(const std::string& dir) {
  const std::vector<FileEntry> files = PlanFiles();
  CreateDirectoryA(FilesDir(dir).c_str(), nullptr);
  long long total = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = FilesDir(dir) + "\\" + files[i].name;
    if (!WriteFileContent(path, i, files[i].size)) {
      std::fprintf(stderr, "process_scan_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    total += files[i].size;
  }
  std::FILE* list = std::fopen(ListPath(dir).c_str(), "wb");
  if (!list) {
    std::fprintf(stderr, "process_scan_bench: cannot write %s\n", ListPath(dir).c_str());
    return 1;
  }
  for (const FileEntry& f : files) std::fprintf(list, "%s %lld\n", f.name.c_str(), f.size);
  const bool ok = std::fclose(list) == 0;
  std::printf("%d files, %lld bytes written into %s in %.1f s\n", kFiles, total,
              FilesDir(dir).c_str(), Seconds(start));
  return ok ? 0 : 1;
}

bool ReadList(const std::string& dir, std::vector<FileEntry>& files) {
  std::FILE* list = std::fopen(ListPath(dir).c_str(), "rb");
  if (!list) return false;
  char name[64];
  long long size = 0;
  files.clear();
  while (std::fscanf(list, "%63s %lld", name, &size) == 2) files.push_back({name, size});
  std::fclose(list);
  return files.size() == static_cast<std::size_t>(kFiles);
}

// ---- The databases ---------------------------------------------------------

// md5sum's lines: "<digest>  <path>"; the file's name is the path's last part.
bool ReadDigests(const std::string& path, std::map<std::string, std::string>& byName) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t space = text.find(' ');
    if (space != 32) continue;
    const std::size_t slash = text.find_last_of("/\\");
    if (slash == std::string::npos) continue;
    byName[text.substr(slash + 1)] = vyr::ToLower(text.substr(0, 32));
  }
  std::fclose(f);
  return true;
}

bool Compile(const std::string& source, const std::string& name, const std::string& out) {
  try {
    const vyr::db::DatabaseContents contents = vyr::tools::CompileSource(source, name);
    if (vyr::db::WriteDatabaseFile(out, contents)) return true;
    std::fprintf(stderr, "process_scan_bench: cannot write %s\n", out.c_str());
  } catch (const vyr::tools::SourceErrors& errors) {
    for (const auto& e : errors.errors()) std::fprintf(stderr, "%s\n", e.ToString().c_str());
  }
  return false;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

struct Digest {
  std::string md5, name;
  long long size = 0;   // of the file, for the found ones
  bool ofFile = false;  // the digest of one of the files
};

// The process database and two .hdb files with the same 100,000 digests.
// ClamAV matches a digest only together with the file size, and can skip
// hashing a file whose size no signature has: in "sizes" every random
// digest carries the size of one of the files, so every file must be hashed
// as the engine hashes it; in "random-sizes" they carry sizes no file has.
int Generate(const std::string& dir, const std::string& md5List) {
  std::vector<FileEntry> files;
  if (!ReadList(dir, files)) {
    std::fprintf(stderr, "process_scan_bench: cannot read %s; run 'files' first\n",
                 ListPath(dir).c_str());
    return 1;
  }
  std::map<std::string, std::string> digestOf;
  if (!ReadDigests(md5List, digestOf)) {
    std::fprintf(stderr, "process_scan_bench: cannot read %s\n", md5List.c_str());
    return 1;
  }

  std::vector<Digest> digests;
  for (int i = 0; i < kFiles; ++i) {
    if (!IsFound(i)) continue;
    const auto it = digestOf.find(files[i].name);
    if (it == digestOf.end()) {
      std::fprintf(stderr, "process_scan_bench: no digest of %s in %s\n", files[i].name.c_str(),
                   md5List.c_str());
      return 1;
    }
    digests.push_back({it->second, FileThreatName(files[i].name), files[i].size, true});
  }
  const std::size_t found = digests.size();
  std::mt19937_64 random(11);  // the same database every time
  static constexpr char kHex[] = "0123456789abcdef";
  while (digests.size() < static_cast<std::size_t>(kDigests)) {
    Digest d;
    for (int k = 0; k < 32; ++k) d.md5 += kHex[random() & 15];
    d.name = "Bench.Random." + std::to_string(digests.size());
    digests.push_back(std::move(d));
  }

  std::string source = "kind process\nsignature " + std::string(kSignature) + "\n";
  std::string sized, randomSized;
  std::mt19937_64 sizes(13);
  for (std::size_t k = 0; k < digests.size(); ++k) {
    const Digest& d = digests[k];
    source += d.md5 + "  " + d.name + "\n";
    long long fileSize = d.size, otherSize = d.size;
    if (!d.ofFile) {
      fileSize = std::max(1LL, files[k % files.size()].size);
      otherSize = 1 + static_cast<long long>(sizes() % 2000000000ULL);
    }
    sized += d.md5 + ":" + std::to_string(fileSize) + ":" + d.name + "\n";
    randomSized += d.md5 + ":" + std::to_string(otherSize) + ":" + d.name + "\n";
  }
  const std::string mainSource = "kind main\nsignature " + std::string(kSignature) +
                                 "\nthreat Bench.Nothing\n  2250000vyr_process_scan_bench\\"
                                 "never.exe\nend\n";
  if (!Compile(source, "process.src", ProcessDbPath(dir)) ||
      !Compile(mainSource, "main.src", MainDbPath(dir))) {
    return 1;
  }
  for (const auto& [path, text] : {std::pair{HdbPath(dir, "sizes"), &sized},
                                   std::pair{HdbPath(dir, "random-sizes"), &randomSized}}) {
    if (!WriteText(path, *text)) {
      std::fprintf(stderr, "process_scan_bench: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("process database %s: %d digests, %zu of them of the files\n",
              ProcessDbPath(dir).c_str(), kDigests, found);
  return 0;
}

// ---- Processes of our own ------------------------------------------------

// The prefix's own processes are Wine's, which cannot be opened for their
// modules: their image paths come back empty. Copies of this program, under
// another name than the host's, give the process scan real images and
// modules to read.
std::string ReadyEventName(DWORD processId) {
  return "vyr_process_scan_bench_ready_" + std::to_string(processId);
}

int Hold() {
  if (HANDLE ready =
          OpenEventA(EVENT_MODIFY_STATE, FALSE, ReadyEventName(GetCurrentProcessId()).c_str())) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  Sleep(600 * 1000);  // ends by itself should the benchmark never stop it
  return 0;
}

class Holders {
 public:
  explicit Holders(std::string copy) : copy_(std::move(copy)) {}
  ~Holders() { Stop(); }
  Holders(const Holders&) = delete;
  Holders& operator=(const Holders&) = delete;

  bool Start(int count) {
    const std::string self = vyr::platform::ModuleFileName(nullptr);
    if (!CopyFileA(self.c_str(), copy_.c_str(), FALSE)) return false;
    for (int i = 0; i < count; ++i) {
      std::string line = "\"" + copy_ + "\" hold";
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info{};
      // Detached: it must not hold the caller's output pipes.
      if (!CreateProcessA(copy_.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        return false;
      }
      processes_.emplace_back(info.hProcess);
      const vyr::win::UniqueHandle thread(info.hThread);
      const vyr::win::UniqueHandle ready(
          CreateEventA(nullptr, TRUE, FALSE, ReadyEventName(info.dwProcessId).c_str()));
      if (!ready || ResumeThread(thread.get()) == static_cast<DWORD>(-1)) return false;
      HANDLE waits[] = {ready.get(), info.hProcess};
      if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) return false;
    }
    return true;
  }

  // The copy stays: the script hashes it with md5sum among the files the
  // scan examined (the next run writes over it).
  void Stop() {
    for (const vyr::win::UniqueHandle& p : processes_) TerminateProcess(p.get(), 0);
    for (const vyr::win::UniqueHandle& p : processes_) WaitForSingleObject(p.get(), 30000);
    processes_.clear();
  }

 private:
  std::string copy_;
  std::vector<vyr::win::UniqueHandle> processes_;
};

// ---- The scans -------------------------------------------------------------

// What the process-scan thread reports; the host's thread waits on `done`
// and reads the rest only after it is set.
struct Counts {
  std::vector<std::string> examined;  // texts of code 5
  std::atomic<int> findings{0}, endCode{-1};
  HANDLE done = nullptr;
};
Counts g_counts;

void VYR_CALL OnCallback(int code, const char* text) {
  switch (code) {
    case VYR_CB_PROCESS_FILE:
      g_counts.examined.emplace_back(text);
      break;
    case VYR_CB_PROCESS_FINDING:
      ++g_counts.findings;
      break;
    case VYR_CB_PROCESS_FINISHED:
    case VYR_CB_PROCESS_STOPPED:
      g_counts.endCode = code;
      SetEvent(g_counts.done);
      break;
    default:
      break;
  }
}

long long SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Best {
  double seconds = 1e300;
  void Add(double s) { seconds = std::min(seconds, s); }
};

void Result(const std::string& what, long long files, long long bytes, double seconds) {
  std::printf("RESULT %s %lld %lld %.6f\n", what.c_str(), files, bytes, seconds);
}

struct Databases {
  std::string process, main;
};

// Best times of VYR_ProcessLoadDB and of the process scan after it, and what
// the last scan examined.
struct ProcessPass {
  Best load, scan;
  std::vector<std::string> examined;
  int reads = 0;  // files the last scan read (the engine's count)
};

// Loads both databases (the process database sweeps the processes) and runs
// the process scan to its end. False, with a message, when anything fails.
bool LoadAndScan(const Databases& dbs, const char* label, int run, ProcessPass& pass) {
  Clock::time_point start = Clock::now();
  const int loaded = VYR_ProcessLoadDB(dbs.process.c_str(), kSignature);
  const double loadSeconds = Seconds(start);
  // VYR_FileScan answers only while a main database is loaded.
  const int mainLoaded = VYR_LoadDB(0, dbs.main.c_str(), "", kSignature);
  if (loaded != VYR_OK || mainLoaded != VYR_OK) {
    std::fprintf(stderr, "process_scan_bench: VYR_ProcessLoadDB gave %d, VYR_LoadDB %d\n", loaded,
                 mainLoaded);
    return false;
  }
  pass.load.Add(loadSeconds);
  const vyr::EngineState& e = vyr::Engine();
  const std::size_t digests = e.digestMap.size();
  const std::size_t explorer = e.explorerRecord ? 1 : 0;  // counted, its image not examined
  const std::size_t processes = e.processRecords.size() + explorer;
  const int patterns = VYR_DBPatternCount();

  g_counts.examined.clear();
  g_counts.findings = 0;
  g_counts.endCode = -1;
  ResetEvent(g_counts.done);
  const int readsBefore = e.processFilesHashed;
  start = Clock::now();
  if (VYR_ProcessScan() == 0) {
    std::fprintf(stderr, "process_scan_bench: VYR_ProcessScan did not start\n");
    return false;
  }
  if (WaitForSingleObject(g_counts.done, 300 * 1000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "process_scan_bench: no finishing callback within 300 s\n");
    VYR_ScanStop();
    WaitForSingleObject(g_counts.done, 30 * 1000);
    return false;
  }
  const double scanSeconds = Seconds(start);
  pass.scan.Add(scanSeconds);
  pass.examined = g_counts.examined;
  pass.reads = e.processFilesHashed - readsBefore;
  const int scanCount = VYR_ScanCount();
  const auto examined = static_cast<long long>(pass.examined.size());
  std::printf(
      "run %d, %s: VYR_ProcessLoadDB %.1f ms (%zu digests, %zu processes recorded, pattern "
      "count %d), VYR_ProcessScan %.1f ms (%lld files examined, %d read, %d findings, end "
      "code %d)\n",
      run, label, loadSeconds * 1e3, digests, processes, patterns, scanSeconds * 1e3, examined,
      pass.reads, g_counts.findings.load(), g_counts.endCode.load());
  std::fflush(stdout);
  if (g_counts.endCode != VYR_CB_PROCESS_FINISHED || scanCount != examined ||
      digests != static_cast<std::size_t>(kDigests) ||
      patterns != examined + static_cast<long long>(explorer)) {
    std::fprintf(stderr, "process_scan_bench: unexpected result (see above)\n");
    return false;
  }
  return true;
}

// Every file once through VYR_FileScan; the files of the database must come
// back with their reports, the others with null.
bool FileScanPass(const std::vector<FileEntry>& files, const std::vector<std::string>& paths,
                  int run, Best& best) {
  int reports = 0, wrong = 0, expected = 0;
  long long bytes = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const FindingReport* report = VYR_FileScan(paths[i].c_str());
    if (!report) {
      if (IsFound(i)) ++wrong;
      continue;
    }
    ++reports;
    if (!IsFound(i) || report->threatName != FileThreatName(files[i].name) ||
        !report->fileEvidence || report->fileEvidence != vyr::ToLower(paths[i]) + "\r\n") {
      ++wrong;
    }
  }
  const double seconds = Seconds(start);
  best.Add(seconds);
  for (int i = 0; i < kFiles; ++i) {
    bytes += files[i].size;
    if (IsFound(i)) ++expected;
  }
  std::printf("run %d: VYR_FileScan %.3f s: %d files, %.1f MB, %d reports (%d expected)%s\n", run,
              seconds, kFiles, static_cast<double>(bytes) / 1e6, reports, expected,
              wrong ? ", WRONG REPORTS" : "");
  std::fflush(stdout);
  return wrong == 0 && reports == expected;
}

double BestSweep(int runs) {
  Best sweep;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    vyr::SweepProcesses(vyr::win::IsNtFamily(), false);  // not loading: the pattern count stays
    sweep.Add(Seconds(start));
  }
  return sweep.seconds;
}

// The files a scan examined, as many times as it did: printed, and their
// bytes counted.
long long ExaminedBytes(const char* label, const std::vector<std::string>& examined) {
  std::printf("files examined by the last process scan, %s:\n", label);
  long long bytes = 0;
  for (const std::string& path : examined) {
    const long long size = SizeOf(path);
    bytes += size;
    std::printf("  %10lld  %s\n", size, path.empty() ? "(empty path)" : path.c_str());
  }
  return bytes;
}

std::string DistinctListPath(const std::string& dir) {
  return dir + "\\process_scan_distinct.txt";
}

// The distinct files a scan examined (each path once, empty paths left out),
// by their Unix names, one a line, for md5sum beside the engine; their count
// and bytes. Wine's kernel32 gives the Unix name of a Windows path.
bool WriteDistinct(const std::string& dir, const std::vector<std::string>& examined,
                   long long& files, long long& bytes) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) {
    std::fprintf(stderr, "process_scan_bench: not under Wine: no list of distinct files\n");
    return false;
  }
  std::map<std::string, std::string> distinct;  // by the lower-case path
  for (const std::string& path : examined) {
    if (!path.empty()) distinct.emplace(vyr::ToLower(path), path);
  }
  std::FILE* list = std::fopen(DistinctListPath(dir).c_str(), "wb");
  if (!list) return false;
  files = 0;
  bytes = 0;
  bool ok = true;
  for (const auto& [key, path] : distinct) {
    std::wstring wide(path.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(),
                                      static_cast<int>(wide.size()));
    char* name = n > 0 ? unixName(wide.c_str()) : nullptr;
    if (!name) {
      std::fprintf(stderr, "process_scan_bench: no Unix name for %s\n", path.c_str());
      ok = false;
      continue;
    }
    std::fprintf(list, "%s\n", name);
    HeapFree(GetProcessHeap(), 0, name);
    ++files;
    bytes += SizeOf(path);
  }
  return std::fclose(list) == 0 && ok;
}

int Run(const std::string& dir, int runs, int holderCount) {
  std::vector<FileEntry> files;
  if (!ReadList(dir, files)) {
    std::fprintf(stderr, "process_scan_bench: cannot read %s; run 'files' first\n",
                 ListPath(dir).c_str());
    return 1;
  }
  std::vector<std::string> paths;
  long long fileBytes = 0;
  for (const FileEntry& f : files) {
    paths.push_back(FilesDir(dir) + "\\" + f.name);
    fileBytes += f.size;
  }
  const Databases dbs{ProcessDbPath(dir), MainDbPath(dir)};

  g_counts.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_counts.examined.reserve(4096);
  SetVYRCallBack(OnCallback, kHostName);
  std::printf("best of %d runs; MB = 10^6 bytes\n", runs);
  ProcessPass bare, held, heldUncached;
  long long distinctFiles = 0, distinctBytes = 0;
  Best fileScan;
  double bareSweep = 0, heldSweep = 0;
  long long heldBytes = 0;
  bool ok = true;
  for (int run = 1; run <= runs && ok; ++run) {
    ok = LoadAndScan(dbs, "the prefix's processes", run, bare) &&
         FileScanPass(files, paths, run, fileScan);
  }
  if (ok) bareSweep = BestSweep(runs);
  if (ok && holderCount > 0) {
    Holders holders(dir + "\\process_scan_holder.exe");
    if (!holders.Start(holderCount)) {
      std::fprintf(stderr, "process_scan_bench: cannot start %d holder processes\n", holderCount);
      ok = false;
    }
    const std::string label = "with " + std::to_string(holderCount) + " holders";
    for (int run = 1; run <= runs && ok; ++run) ok = LoadAndScan(dbs, label.c_str(), run, held);
    // The same scan with every record reading its file, as before the
    // digests of a pass were kept.
    const std::string uncached = label + ", without the digest cache";
    vyr::Engine().digestCacheEnabled = false;
    for (int run = 1; run <= runs && ok; ++run) {
      ok = LoadAndScan(dbs, uncached.c_str(), run, heldUncached);
    }
    vyr::Engine().digestCacheEnabled = true;
    if (ok) {
      heldSweep = BestSweep(runs);
      heldBytes = ExaminedBytes(label.c_str(), held.examined);
      ok = WriteDistinct(dir, held.examined, distinctFiles, distinctBytes);
    }
  }
  if (ok) {
    const long long bareBytes = ExaminedBytes("the prefix's processes", bare.examined);
    Result("load", kDigests, 0, bare.load.seconds);
    Result("sweep", 0, 0, bareSweep);
    Result("procscan", static_cast<long long>(bare.examined.size()), bareBytes, bare.scan.seconds);
    if (holderCount > 0) {
      Result("load-held", kDigests, 0, held.load.seconds);
      Result("sweep-held", 0, 0, heldSweep);
      Result("procscan-held", static_cast<long long>(held.examined.size()), heldBytes,
             held.scan.seconds);
      Result("procscan-held-nocache", static_cast<long long>(heldUncached.examined.size()),
             heldBytes, heldUncached.scan.seconds);
      Result("reads-held", held.reads, 0, 0);
      Result("reads-held-nocache", heldUncached.reads, 0, 0);
      Result("distinct-held", distinctFiles, distinctBytes, 0);
    }
    Result("filescan", kFiles, fileBytes, fileScan.seconds);
  }
  VYR_Release();
  CloseHandle(g_counts.done);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold") return Hold();
  if (argc < 3 || (mode != "files" && mode != "generate" && mode != "run") ||
      (mode == "generate" && argc < 4)) {
    std::fprintf(stderr,
                 "usage: process_scan_bench files DIR | generate DIR MD5LIST | "
                 "run DIR [RUNS] [HOLDERS]\n");
    return 2;
  }
  const std::string dir = argv[2];
  if (mode == "files") return MakeFiles(dir);
  if (mode == "generate") return Generate(dir, argv[3]);
  return Run(dir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3,
             argc > 4 ? std::max(0, std::atoi(argv[4])) : 4);
}
