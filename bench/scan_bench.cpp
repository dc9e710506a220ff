// Pattern-scan throughput of the Windows build: 20,000 generated records of
// the file-system kinds 2, 5, 6 and 9, all at location 25 (the temporary
// folder), scanned through VYR_LoadDB and VYR_Scan over a tree planted there.
// Most sub-patterns name nothing that exists (a missing file in a folder of
// 50 entries, a missing folder, a mask that matches nothing, a file whose
// digest differs); one record in a thousand has a sub-pattern that matches.
//   scan_bench DIR [RUNS] [KINDS]
// Compiles the database into DIR (a Windows path), plants the tree, runs the
// scan RUNS times (default 1) and removes the tree again. KINDS (default
// "2569") keeps only the sub-patterns of those kind digits, to see what each
// kind costs. Prints per run the
// time from VYR_Scan to the finishing callback, records/s, checks/s
// (VYR_ScanCount) and the findings against the number planted.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/probes/md5.h"
#include "tools/vyrdb/source_format.h"
#include "vyr/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignature = "VYRBENCH";
constexpr const char* kHostName = "scan_bench";
constexpr const char* kTreeName = "vyr_scan_bench";
constexpr int kRecords = 20000;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 50;
constexpr int kMatchEvery = 1000;  // records 0, 1000, 2000, ... carry a match
constexpr const char* kExtensions[] = {".dat", ".dll", ".exe", ".txt", ".ini"};

// ---- The planted tree ----------------------------------------------------

void RemoveTree(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  std::string from = path;
  from.push_back('\0');  // a double-NUL-terminated list
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationA(&op);
}

// Removes the tree however the program ends its run.
class PlantedTree {
 public:
  explicit PlantedTree(std::string root) : root_(std::move(root)) {
    RemoveTree(root_);  // left over from an interrupted run
    Folder("");
  }
  ~PlantedTree() { RemoveTree(root_); }
  PlantedTree(const PlantedTree&) = delete;
  PlantedTree& operator=(const PlantedTree&) = delete;

  void Folder(const std::string& relative) {
    if (CreateDirectoryA(Path(relative).c_str(), nullptr)) ++folders_;
  }
  void File(const std::string& relative, const std::string& content) {
    HANDLE h = CreateFileA(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      ok_ = false;
      return;
    }
    DWORD written = 0;
    if (!WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
      ok_ = false;
    }
    CloseHandle(h);
    ++files_;
  }
  const std::string& root() const { return root_; }
  int folders() const { return folders_; }
  int files() const { return files_; }
  bool ok() const { return ok_ && folders_ > 0; }

 private:
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "\\" + relative;
  }
  std::string root_;
  int folders_ = 0, files_ = 0;
  bool ok_ = true;
};

std::string Md5Hex(const std::string& bytes) {
  vyr::Md5Context context;
  vyr::Md5Init(context);
  vyr::Md5Update(context, bytes.data(), bytes.size());
  std::string out;
  char two[3];
  for (unsigned char b : vyr::Md5Final(context)) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// ---- The generated database ----------------------------------------------

struct Plan {
  std::string source;
  int subPatterns[10] = {};  // by kind digit
  int matching = 0;          // records that must become findings
};

std::string Folder(int k) {
  char name[8];
  std::snprintf(name, sizeof name, "d%02d", k);
  return name;
}
std::string FileName(int j) {
  return "f" + std::to_string(j) + kExtensions[j % std::size(kExtensions)];
}

// Plants the folders every record probes and the evidence of the matching
// records, and writes the source that refers to them.
Plan PlantAndGenerate(PlantedTree& tree, const std::string& kinds) {
  for (int k = 0; k < kFolders; ++k) {
    tree.Folder(Folder(k));
    for (int j = 0; j < kFilesPerFolder; ++j) {
      tree.File(Folder(k) + "\\" + FileName(j), "vyr scan bench " + std::to_string(k * 100 + j));
    }
  }

  std::mt19937_64 random(3);  // the same database every time
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  const auto hex = [&](int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i) out += "0123456789ABCDEF"[random() & 15];
    return out;
  };
  const std::string at = std::string(kTreeName) + "\\";

  Plan plan;
  plan.source = "kind main\nsignature " + std::string(kSignature) + "\n";
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    const std::string folder = at + Folder(below(kFolders)) + "\\";
    std::vector<std::string> subs;
    // Kind 2: mostly a missing file in an existing folder; else a walk of a
    // missing folder, or a file in a missing folder.
    switch (below(7)) {
      case 0:
        subs.push_back("2251000" + folder + "App" + n);
        break;
      case 1:
        subs.push_back("2250000" + at + "Gone" + n + "\\x.exe");
        break;
      default:
        subs.push_back("2250000" + folder + "miss" + n + ".dll");
        break;
    }
    subs.push_back("5250000" + folder + "Link " + n + ".url$LK$:http://www.site" + n +
                   ".example.com/");
    // Kind 6: one in ten names a file that exists, with another digest.
    subs.push_back("6250000" + folder +
                   (below(10) == 0 ? FileName(below(kFilesPerFolder)) : "miss" + n + ".exe") +
                   "$MD5$:" + hex(32));
    subs.push_back("9250000" + folder + "zz" + n + "*.exe");

    if (i % kMatchEvery == 0) {
      const std::string hit = "hit" + std::to_string(i / kMatchEvery);
      tree.Folder(hit);
      switch ((i / kMatchEvery) % 5) {
        case 0:
          tree.File(hit + "\\found.exe", "found " + n);
          subs.push_back("2250000" + at + hit + "\\found.exe");
          break;
        case 1:
          tree.Folder(hit + "\\tree");
          tree.Folder(hit + "\\tree\\sub");
          tree.File(hit + "\\tree\\a.dll", "a");
          tree.File(hit + "\\tree\\b.exe", "b");
          tree.File(hit + "\\tree\\sub\\c.dat", "c");
          subs.push_back("2251000" + at + hit + "\\tree");
          break;
        case 2:
          tree.File(hit + "\\link.url",
                    "[InternetShortcut]\r\nURL=http://Hit" + n + ".example.com/\r\n");
          subs.push_back("5250000" + at + hit + "\\link.url$LK$:http://hit" + n + ".example.com/");
          break;
        case 3: {
          const std::string payload = "payload of record " + n;
          tree.File(hit + "\\payload.bin", payload);
          subs.push_back("6250000" + at + hit + "\\payload.bin$MD5$:" + Md5Hex(payload));
          break;
        }
        default:
          tree.File(hit + "\\adw1.exe", "1");
          tree.File(hit + "\\adw2.exe", "2");
          tree.File(hit + "\\other.exe", "3");
          subs.push_back("9250000" + at + hit + "\\adw*.exe");
          break;
      }
      if (kinds.find(subs.back()[0]) != std::string::npos) ++plan.matching;
    }

    std::erase_if(subs,
                  [&](const std::string& s) { return kinds.find(s[0]) == std::string::npos; });
    if (subs.empty()) subs.push_back("2250000" + at + "never" + n);  // keeps the record count
    plan.source += "threat Bench.FileSystem." + n + "\n";
    for (const std::string& s : subs) {
      plan.source += "  " + s + "\n";
      ++plan.subPatterns[s[0] - '0'];
    }
    plan.source += "end\n";
  }
  return plan;
}

bool Compile(const std::string& source, const std::string& out) {
  try {
    const vyr::db::DatabaseContents contents = vyr::tools::CompileSource(source, "scan.src");
    if (vyr::db::WriteDatabaseFile(out, contents)) return true;
    std::fprintf(stderr, "scan_bench: cannot write %s\n", out.c_str());
  } catch (const vyr::tools::SourceErrors& errors) {
    for (const auto& e : errors.errors()) std::fprintf(stderr, "%s\n", e.ToString().c_str());
  }
  return false;
}

// ---- The scan --------------------------------------------------------------

// Counts what the scan thread reports; the host's thread waits on `done`.
struct Counts {
  std::atomic<int> records{0}, findings{0}, evidence{0}, endCode{-1};
  HANDLE done = nullptr;
};
Counts g_counts;

void VYR_CALL OnCallback(int code, const char* text) {
  switch (code) {
    case VYR_CB_RECORD:
      ++g_counts.records;
      break;
    case VYR_CB_FINDING:
      ++g_counts.findings;
      g_counts.evidence += reinterpret_cast<const FindingReport*>(text)->evidenceCount;
      break;
    case VYR_CB_SCAN_FINISHED:
    case VYR_CB_SCAN_STOPPED:
      g_counts.endCode = code;
      SetEvent(g_counts.done);
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_bench DIR [RUNS]\n");
    return 2;
  }
  const std::string dbPath = std::string(argv[1]) + "\\scan_bench_main.db";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const std::string kinds = argc > 3 ? argv[3] : "2569";

  PlantedTree tree(vyr::ResolveLocation(25) + "\\" + kTreeName);
  Clock::time_point start = Clock::now();
  const Plan plan = PlantAndGenerate(tree, kinds);
  const double plantSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!tree.ok()) {
    std::fprintf(stderr, "scan_bench: cannot plant the tree in %s\n", tree.root().c_str());
    return 1;
  }
  if (!Compile(plan.source, dbPath)) return 1;
  std::printf("database: %s, %d records; sub-patterns kind 2: %d, 5: %d, 6: %d, 9: %d\n",
              dbPath.c_str(), kRecords, plan.subPatterns[2], plan.subPatterns[5],
              plan.subPatterns[6], plan.subPatterns[9]);
  std::printf("tree: %s, %d folders, %d files (planted in %.0f ms)\n", tree.root().c_str(),
              tree.folders(), tree.files(), plantSeconds * 1e3);
  std::fflush(stdout);

  g_counts.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetVYRCallBack(OnCallback, kHostName);
  int status = 0;
  double best = 1e300;
  for (int run = 1; run <= runs; ++run) {
    // Reset: counters and findings start from nothing in every run.
    start = Clock::now();
    const int loaded = VYR_LoadDB(1, dbPath.c_str(), "", kSignature);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (loaded != VYR_OK) {
      std::fprintf(stderr, "scan_bench: VYR_LoadDB gave %d\n", loaded);
      status = 1;
      break;
    }
    g_counts.records = g_counts.findings = g_counts.evidence = 0;
    g_counts.endCode = -1;
    ResetEvent(g_counts.done);

    start = Clock::now();
    if (VYR_Scan() == 0) {
      std::fprintf(stderr, "scan_bench: VYR_Scan did not start\n");
      status = 1;
      break;
    }
    const double startSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (WaitForSingleObject(g_counts.done, 300 * 1000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "scan_bench: no finishing callback within 300 s\n");
      VYR_ScanStop();
      WaitForSingleObject(g_counts.done, 30 * 1000);
      status = 1;
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, seconds);
    const int checks = VYR_ScanCount();
    std::printf(
        "run %d: %.0f ms (VYR_LoadDB %.1f ms, VYR_Scan returned after %.1f ms), end code %d\n"
        "  records  %6d  %10.0f records/s\n"
        "  checks   %6d  %10.0f checks/s\n"
        "  findings %6d  (%d planted), %d evidence items\n",
        run, seconds * 1e3, loadSeconds * 1e3, startSeconds * 1e3, g_counts.endCode.load(),
        g_counts.records.load(), g_counts.records / seconds, checks, checks / seconds,
        g_counts.findings.load(), plan.matching, g_counts.evidence.load());
    std::fflush(stdout);
    if (g_counts.endCode != VYR_CB_SCAN_FINISHED || g_counts.records != kRecords ||
        g_counts.findings != plan.matching) {
      std::fprintf(stderr, "scan_bench: unexpected result (see above)\n");
      status = 1;
    }
  }
  if (runs > 1 && status == 0) {
    std::printf("best of %d: %.0f ms, %.0f records/s\n", runs, best * 1e3, kRecords / best);
  }
  VYR_Release();
  CloseHandle(g_counts.done);
  return status;
}
