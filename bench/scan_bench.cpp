// Pattern-scan throughput of the Windows build, through VYR_LoadDB and
// VYR_Scan: the engine with the scan pass's index of absent names, the engine
// without it (Engine().probeIndexEnabled off: every probe asks the system),
// and, where the benchmark says so, the same Windows calls the probes make,
// called directly in a plain loop. Everything planted (files below the
// temporary folder, class identifiers under HKCR\CLSID) is removed again
// however the program ends its run, Ctrl+C included; what an interrupted run
// left is removed first.
//   scan_bench DIR [RUNS] [MODE]
// Compiles the databases into DIR (a Windows path) and measures RUNS times
// (default 1), printing each run and the best of them. MODE:
//   KINDS   digits, default "2569": the mixed benchmark. 20,000 generated
//           records of the file-system kinds 2, 5, 6 and 9 at location 25
//           (the temporary folder) over a planted tree: mostly a missing file
//           in a folder of 50 entries, a missing folder, a mask that matches
//           nothing, a file whose digest differs; one record in a thousand
//           has a sub-pattern that matches. Only the sub-patterns of the
//           given kinds are kept, to see what each kind costs. Per run, with
//           and without the index: the time from VYR_Scan to the finishing
//           callback, records/s, checks/s (VYR_ScanCount) and the findings
//           against the number planted; then the ratio of records/s.
//   sweep   600 kind-3 records of class identifiers that are not registered,
//           beside the registry opens and value queries the class identifier
//           sweep makes for them.
//   folder  1,000 kind-2 records naming missing files in a folder of 5,000
//           files, beside one GetFileAttributesA per record.
//   scale   kind-3 records in databases of 1,000, 10,000 and 50,000 records,
//           with HKCR\CLSID as the prefix has it (about 600 subkeys, filled
//           to 600) and filled to 20,000: microseconds per record with the
//           index; without it and directly for the database of 1,000
//           records only (they probe each record alike, whatever the
//           database's size, and take about 4 ms a record).
//   index   sweep, folder, the mixed benchmark and scale, in that order.
// The goals each benchmark is held against are printed beside its figures.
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

#include "common/registry_roots.h"
#include "common/text.h"
#include "common/win/registry.h"
#include "common/win/view_access.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/class_key_phase.h"
#include "engine/patterns/class_sweep_locations.h"
#include "engine/probes/md5.h"
#include "engine/probes/probe_views.h"
#include "engine/system/split_places.h"
#include "tools/vyrdb/source_compiler.h"
#include "vyr/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignature = "VYRBENCH";
constexpr const char* kHostName = "scan_bench";
constexpr const char* kTreeName = "vyr_scan_bench";
constexpr const char* kFolderTreeName = "vyr_scan_bench_folder";
constexpr int kRecords = 20000;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 50;
constexpr int kMatchEvery = 1000;  // records 0, 1000, 2000, ... carry a match
constexpr const char* kExtensions[] = {".dat", ".dll", ".exe", ".txt", ".ini"};

constexpr int kSweepRecords = 600;
constexpr int kFolderRecords = 1000;
constexpr int kFolderFiles = 5000;
constexpr int kScaleRecords[] = {1000, 10000, 50000};
constexpr int kScaleClassIds[] = {600, 20000};
constexpr int kScaleComparedUpTo = 1000;  // without the index and directly

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Interruption ------------------------------------------------------------

// Set by Ctrl+C (or the console closing): the scan is stopped and the
// program unwinds, so that what it planted is removed.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_interrupted = true;
  return TRUE;
}

// Marks where a part of the run begins or ends, outside the timed parts: a
// trace of the Windows calls (WINEDEBUG=+reg,+file,+debugstr) can be cut at
// these marks to count the calls of each part.
void Mark(const char* what) {
  OutputDebugStringA((std::string("scan_bench: ") + what + "\n").c_str());
}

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
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "\\" + relative;
  }
  int folders() const { return folders_; }
  int files() const { return files_; }
  bool ok() const { return ok_ && folders_ > 0; }

 private:
  std::string root_;
  int folders_ = 0, files_ = 0;
  bool ok_ = true;
};

// ---- Planted class identifiers ---------------------------------------------

// Subkeys of HKCR\CLSID, the largest parent the class identifier sweep
// probes below, planted in the process's own view (where the sweep looks
// first) and removed however the program ends its run. Their names carry a
// mark that no registered class has, so that what an interrupted run left is
// found and removed first.
class PlantedClassIds {
 public:
  PlantedClassIds() {
    std::vector<std::string> leftovers;
    if (const vyr::win::UniqueKey parent = Parent(KEY_ENUMERATE_SUB_KEYS)) {
      vyr::win::SubkeyList list(parent.get());
      std::string name;
      for (LONG result; (result = list.Next(name)) != ERROR_NO_MORE_ITEMS;) {
        if (result == ERROR_SUCCESS && vyr::StartsWithNoCase(name, kMark)) {
          leftovers.push_back(name);
        }
      }
    }
    for (const std::string& name : leftovers)
      RegDeleteKeyA(vyr::win::RootKey(vyr::kClassesRoot), ("CLSID\\" + name).c_str());
  }
  ~PlantedClassIds() {
    for (int i = 0; i < planted_; ++i) {
      RegDeleteKeyA(vyr::win::RootKey(vyr::kClassesRoot), ("CLSID\\" + Name(i)).c_str());
    }
  }
  PlantedClassIds(const PlantedClassIds&) = delete;
  PlantedClassIds& operator=(const PlantedClassIds&) = delete;

  // Plants until HKCR\CLSID has `total` subkeys; false when a key cannot be
  // created (or the run was interrupted).
  bool FillTo(int total) {
    for (int have = Subkeys(); have >= 0 && have < total; ++have) {
      if (g_interrupted) return false;
      HKEY created = nullptr;
      if (RegCreateKeyExA(vyr::win::RootKey(vyr::kClassesRoot),
                          ("CLSID\\" + Name(planted_)).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          &created, nullptr) != ERROR_SUCCESS) {
        return false;
      }
      RegCloseKey(created);
      ++planted_;
    }
    return Subkeys() >= total;
  }
  // HKCR\CLSID's subkeys as the sweep sees them; -1 when it cannot be read.
  static int Subkeys() {
    const vyr::win::UniqueKey parent = Parent(KEY_QUERY_VALUE);
    DWORD subkeys = 0;
    if (!parent ||
        RegQueryInfoKeyA(parent.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return -1;
    }
    return static_cast<int>(subkeys);
  }
  int planted() const { return planted_; }

 private:
  static constexpr const char* kMark = "{7E57BE4C-";
  static vyr::win::UniqueKey Parent(REGSAM access) {
    return vyr::win::OpenKey(vyr::win::RootKey(vyr::kClassesRoot), "CLSID", access);
  }
  static std::string Name(int i) {
    char name[40];
    std::snprintf(name, sizeof name, "%s0000-0000-0000-%012X}", kMark, i);
    return name;
  }
  int planted_ = 0;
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

struct ScanResult {
  bool finished = false;  // the finishing callback came
  double seconds = 0, loadSeconds = 0, startSeconds = 0;
  int records = 0, checks = 0, findings = 0, evidence = 0, endCode = -1;
};

// Loads the database and scans it once, with or without the index.
ScanResult Scan(const std::string& dbPath, bool index) {
  ScanResult r;
  Clock::time_point start = Clock::now();
  const int loaded = VYR_LoadDB(1, dbPath.c_str(), "", kSignature);
  r.loadSeconds = Since(start);
  if (loaded != VYR_OK) {
    std::fprintf(stderr, "scan_bench: VYR_LoadDB gave %d\n", loaded);
    return r;
  }
  vyr::Engine().probeIndexEnabled = index;
  g_counts.records = g_counts.findings = g_counts.evidence = 0;
  g_counts.endCode = -1;
  ResetEvent(g_counts.done);

  Mark(index ? "scan with index" : "scan without index");
  start = Clock::now();
  if (VYR_Scan() == 0) {
    std::fprintf(stderr, "scan_bench: VYR_Scan did not start\n");
    return r;
  }
  r.startSeconds = Since(start);
  while (WaitForSingleObject(g_counts.done, 100) != WAIT_OBJECT_0) {
    if (!g_interrupted && Since(start) <= 600) continue;
    if (!g_interrupted) std::fprintf(stderr, "scan_bench: no finishing callback within 600 s\n");
    VYR_ScanStop();
    if (WaitForSingleObject(g_counts.done, 30 * 1000) != WAIT_OBJECT_0) return r;
    break;
  }
  r.seconds = Since(start);
  Mark("end");
  r.finished = true;
  r.checks = VYR_ScanCount();
  r.records = g_counts.records;
  r.findings = g_counts.findings;
  r.evidence = g_counts.evidence;
  r.endCode = g_counts.endCode;
  return r;
}

// The fastest of several runs.
struct Best {
  double seconds = 1e300;
  void Add(double s) { seconds = std::min(seconds, s); }
  double PerRecordUs(int records) const { return seconds * 1e6 / records; }
};

const char* Verdict(bool met) {
  return met ? "met" : "NOT met";
}

// ---- The mixed benchmark: kinds 2, 5, 6 and 9 ------------------------------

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

// Plants the tree, runs the mixed benchmark with and without the index and
// removes the tree again.
int RunMixed(const std::string& dir, int runs, const std::string& kinds) {
  const std::string dbPath = dir + "\\scan_bench_main.db";
  PlantedTree tree(vyr::ResolveLocation(25) + "\\" + kTreeName);
  Clock::time_point start = Clock::now();
  const Plan plan = PlantAndGenerate(tree, kinds);
  const double plantSeconds = Since(start);
  if (!tree.ok()) {
    std::fprintf(stderr, "scan_bench: cannot plant the tree in %s\n", tree.root().c_str());
    return 1;
  }
  if (!Compile(plan.source, dbPath)) return 1;
  std::printf("mixed benchmark, kinds %s\n", kinds.c_str());
  std::printf("database: %s, %d records; sub-patterns kind 2: %d, 5: %d, 6: %d, 9: %d\n",
              dbPath.c_str(), kRecords, plan.subPatterns[2], plan.subPatterns[5],
              plan.subPatterns[6], plan.subPatterns[9]);
  std::printf("tree: %s, %d folders, %d files (planted in %.0f ms)\n", tree.root().c_str(),
              tree.folders(), tree.files(), plantSeconds * 1e3);
  std::fflush(stdout);

  int status = 0;
  Best best[2];  // [0] with the index, [1] without
  int checks[2] = {-1, -1}, evidence[2] = {-1, -1};
  bool same = true;
  for (int run = 1; run <= runs && status == 0; ++run) {
    // Alternately first, so that neither always meets a colder system.
    for (int turn = 0; turn < 2 && status == 0; ++turn) {
      const int which = (run + turn + 1) % 2;
      const ScanResult r = Scan(dbPath, which == 0);
      if (!r.finished || g_interrupted) {
        status = 1;
        break;
      }
      best[which].Add(r.seconds);
      std::printf(
          "run %d, %s: %.0f ms (VYR_LoadDB %.1f ms, VYR_Scan returned after %.1f ms), end code "
          "%d\n"
          "  records  %6d  %10.0f records/s\n"
          "  checks   %6d  %10.0f checks/s\n"
          "  findings %6d  (%d planted), %d evidence items\n",
          run, which == 0 ? "with index" : "without index", r.seconds * 1e3, r.loadSeconds * 1e3,
          r.startSeconds * 1e3, r.endCode, r.records, r.records / r.seconds, r.checks,
          r.checks / r.seconds, r.findings, plan.matching, r.evidence);
      std::fflush(stdout);
      if (r.endCode != VYR_CB_SCAN_FINISHED || r.records != kRecords ||
          r.findings != plan.matching) {
        std::fprintf(stderr, "scan_bench: unexpected result (see above)\n");
        status = 1;
      }
      if (checks[which] < 0) {
        checks[which] = r.checks;
        evidence[which] = r.evidence;
      }
      same = same && r.checks == checks[which] && r.evidence == evidence[which];
    }
  }
  if (status != 0) return status;
  same = same && checks[0] == checks[1] && evidence[0] == evidence[1];
  const double with = kRecords / best[0].seconds, without = kRecords / best[1].seconds;
  std::printf(
      "best of %d: with index %.0f ms, %.0f records/s; without index %.0f ms, %.0f "
      "records/s\n",
      runs, best[0].seconds * 1e3, with, best[1].seconds * 1e3, without);
  std::printf("with / without index: %.2fx records/s (goal >= 5x: %s); checks and evidence %s\n",
              with / without, Verdict(with >= 5 * without),
              same ? "the same with and without" : "DIFFER with and without");
  return same ? 0 : 1;
}

// ---- The class identifier sweep (kind 3) ------------------------------------

// Class identifiers no machine has registered (random, the same every run).
std::vector<std::string> UnregisteredClassIds(int count) {
  std::mt19937_64 random(17);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    const uint64_t a = random(), b = random();
    char id[40];
    std::snprintf(id, sizeof id, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    ids.push_back(id);
  }
  return ids;
}

std::string ClassSweepSource(const std::vector<std::string>& ids, int count) {
  std::string source = "kind main\nsignature " + std::string(kSignature) + "\n";
  for (int i = 0; i < count; ++i) {
    source += "threat Bench.ClassSweep." + std::to_string(i) + "\n  30000" + ids[i] + "\nend\n";
  }
  return source;
}

// The Windows calls of the direct probes.
struct DirectCalls {
  long long opens = 0, valueQueries = 0, nameQueries = 0;
};

// One key probe as the registry value probe makes it: the key opened for
// full access in the process's own view, and the value asked for when one is
// named; where the two views may differ, the key opened in the other view
// and, when it is there, told apart from the own view's key by the name the
// registry stores it under, then probed in the other view as well.
void DirectKeyProbe(uint32_t root, const std::string& key, const std::string& value,
                    DirectCalls& calls) {
  const HKEY rootKey = vyr::win::RootKey(root);
  const auto probeIn = [&](REGSAM view) {
    HKEY opened = nullptr;
    ++calls.opens;
    if (RegOpenKeyExA(rootKey, key.c_str(), 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS) {
      return;
    }
    const vyr::win::UniqueKey owner(opened);
    if (value.empty()) return;
    DWORD type = 0, size = 0;
    ++calls.valueQueries;
    RegQueryValueExA(opened, value.c_str(), nullptr, &type, nullptr, &size);
  };
  probeIn(0);
  if (!vyr::KeyMayDiffer(root, key)) return;
  const REGSAM other = vyr::win::ViewAccess(vyr::probes::OtherView());
  HKEY opened = nullptr;
  ++calls.opens;
  if (RegOpenKeyExA(rootKey, key.c_str(), 0, KEY_QUERY_VALUE | other, &opened) != ERROR_SUCCESS) {
    return;
  }
  const vyr::win::UniqueKey otherKey(opened);
  ++calls.opens;
  if (RegOpenKeyExA(rootKey, key.c_str(), 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
    const vyr::win::UniqueKey ownKey(opened);
    calls.nameQueries += 2;
    const auto otherName = vyr::win::KeyObjectName(otherKey.get());
    const auto ownName = vyr::win::KeyObjectName(ownKey.get());
    if (otherName && ownName && *otherName == *ownName) return;  // one key, already probed
  }
  probeIn(other);
}

// The probes of one kind-3 record, in the sweep's order: the class keys of
// the four roots, then the hook locations of the user, the machine and the
// default user (the key named by the identifier, and the identifier as a
// value of the location).
void DirectClassSweep(const std::string& id, DirectCalls& calls) {
  using vyr::kClassesRoot, vyr::kCurrentUser, vyr::kLocalMachine, vyr::kUsers;
  for (const uint32_t root : {kClassesRoot, kCurrentUser, kLocalMachine, kUsers}) {
    for (std::size_t j = 0; j < vyr::kClassKeyNames.size(); ++j) {
      std::string key = j == 0 ? id : std::string(vyr::kClassKeyNames[j]) + "\\" + id;
      if (root == kUsers) key = ".DEFAULT\\" + key;
      DirectKeyProbe(root, key, "", calls);
    }
  }
  for (const uint32_t root : {kCurrentUser, kLocalMachine}) {
    for (const std::string_view location : vyr::kHookLocations) {
      DirectKeyProbe(root, vyr::HookKey("Software\\", location, id), "", calls);
      DirectKeyProbe(root, "Software\\" + std::string(location), id, calls);
    }
  }
  for (const std::string_view location : vyr::kHookLocations) {
    DirectKeyProbe(kUsers, vyr::HookKey(".DEFAULT\\Software\\", location, id), "", calls);
    DirectKeyProbe(kUsers, ".DEFAULT\\Software\\" + std::string(location), id, calls);
  }
}

// Seconds for the direct probes of the first `count` identifiers.
double DirectClassSweeps(const std::vector<std::string>& ids, int count, DirectCalls& calls) {
  calls = {};
  Mark("direct probes");
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count && !g_interrupted; ++i) DirectClassSweep(ids[i], calls);
  const double seconds = Since(start);
  Mark("end");
  return seconds;
}

// Scans the database with and without the index; false when a scan did not
// finish or gave other than `records` records and no findings, or the two
// counted different checks.
bool ScanBoth(const std::string& dbPath, int records, Best& with, Best* without, int& checks) {
  for (int which = 0; which < (without ? 2 : 1); ++which) {
    const ScanResult r = Scan(dbPath, which == 0);
    if (!r.finished || g_interrupted) return false;
    if (r.endCode != VYR_CB_SCAN_FINISHED || r.records != records || r.findings != 0 ||
        (which == 1 && r.checks != checks)) {
      std::fprintf(stderr,
                   "scan_bench: unexpected result %s the index: end code %d, %d records, %d "
                   "findings, %d checks\n",
                   which == 0 ? "with" : "without", r.endCode, r.records, r.findings, r.checks);
      return false;
    }
    checks = r.checks;
    (which == 0 ? with : *without).Add(r.seconds);
  }
  return true;
}

void PrintRow(const char* what, const Best& best, int records, const Best& direct) {
  std::printf("  %-14s %9.1f ms %9.1f us/record  %5.2fx direct\n", what, best.seconds * 1e3,
              best.PerRecordUs(records), best.seconds / direct.seconds);
}

int RunSweep(const std::string& dir, int runs) {
  const std::string dbPath = dir + "\\scan_bench_sweep.db";
  const std::vector<std::string> ids = UnregisteredClassIds(kSweepRecords);
  if (!Compile(ClassSweepSource(ids, kSweepRecords), dbPath)) return 1;
  std::printf(
      "kind-3 sweep: %d records of class identifiers that are not registered; "
      "HKCR\\CLSID has %d subkeys\n",
      kSweepRecords, PlantedClassIds::Subkeys());
  std::fflush(stdout);
  Best with, without, direct;
  DirectCalls calls;
  int checks = 0;
  for (int run = 1; run <= runs; ++run) {
    if (!ScanBoth(dbPath, kSweepRecords, with, &without, checks)) return 1;
    direct.Add(DirectClassSweeps(ids, kSweepRecords, calls));
    if (g_interrupted) return 1;
  }
  std::printf("best of %d (%d checks with and without the index):\n", runs, checks);
  PrintRow("with index", with, kSweepRecords, direct);
  PrintRow("without index", without, kSweepRecords, direct);
  PrintRow("direct probes", direct, kSweepRecords, direct);
  std::printf(
      "  direct probes per record: %.0f RegOpenKeyExA, %.0f RegQueryValueExA, %.0f key "
      "name queries\n",
      static_cast<double>(calls.opens) / kSweepRecords,
      static_cast<double>(calls.valueQueries) / kSweepRecords,
      static_cast<double>(calls.nameQueries) / kSweepRecords);
  const double ratio = with.seconds / direct.seconds;
  std::printf("goal: with index <= 0.3x direct: %s (%.2fx)\n", Verdict(ratio <= 0.3), ratio);
  return 0;
}

// ---- Missing files in a large folder (kind 2) ------------------------------

int RunFolder(const std::string& dir, int runs) {
  const std::string dbPath = dir + "\\scan_bench_folder.db";
  PlantedTree tree(vyr::ResolveLocation(25) + "\\" + kFolderTreeName);
  const Clock::time_point start = Clock::now();
  tree.Folder("big");
  for (int i = 0; i < kFolderFiles && !g_interrupted; ++i) {
    tree.File("big\\file" + std::to_string(i) + kExtensions[i % std::size(kExtensions)], "");
  }
  const double plantSeconds = Since(start);
  if (!tree.ok() || g_interrupted) {
    std::fprintf(stderr, "scan_bench: cannot plant the tree in %s\n", tree.root().c_str());
    return 1;
  }
  std::string source = "kind main\nsignature " + std::string(kSignature) + "\n";
  std::vector<std::string> missing;
  for (int i = 0; i < kFolderRecords; ++i) {
    const std::string name = "big\\miss" + std::to_string(i) + ".dll";
    source += "threat Bench.MissingFile." + std::to_string(i) + "\n  2250000" + kFolderTreeName +
              "\\" + name + "\nend\n";
    missing.push_back(tree.Path(name));
  }
  if (!Compile(source, dbPath)) return 1;
  std::printf(
      "missing files: %d kind-2 records naming missing files in %s (%d files, planted "
      "in %.0f ms)\n",
      kFolderRecords, tree.Path("big").c_str(), tree.files(), plantSeconds * 1e3);
  std::fflush(stdout);

  Best with, without, direct;
  int checks = 0;
  for (int run = 1; run <= runs; ++run) {
    if (!ScanBoth(dbPath, kFolderRecords, with, &without, checks)) return 1;
    Mark("direct lookups");
    const Clock::time_point lookups = Clock::now();
    int found = 0;
    for (const std::string& path : missing) {
      if (g_interrupted) return 1;
      found += GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    direct.Add(Since(lookups));
    Mark("end");
    if (found != 0) {
      std::fprintf(stderr, "scan_bench: %d of the missing files exist\n", found);
      return 1;
    }
  }
  std::printf("best of %d (%d checks with and without the index):\n", runs, checks);
  PrintRow("with index", with, kFolderRecords, direct);
  PrintRow("without index", without, kFolderRecords, direct);
  PrintRow("direct lookups", direct, kFolderRecords, direct);
  std::printf("  direct: one GetFileAttributesA per record\n");
  const double ratio = with.seconds / direct.seconds;
  std::printf("goal: with index <= 0.2x direct: %s (%.2fx)\n", Verdict(ratio <= 0.2), ratio);
  return 0;
}

// ---- Cost per record against the database and registry sizes --------------

int RunScale(const std::string& dir, int runs) {
  const int largest = *std::max_element(std::begin(kScaleRecords), std::end(kScaleRecords));
  const std::vector<std::string> ids = UnregisteredClassIds(largest);
  std::vector<std::string> dbPaths;
  for (const int records : kScaleRecords) {
    dbPaths.push_back(dir + "\\scan_bench_scale_" + std::to_string(records) + ".db");
    if (!Compile(ClassSweepSource(ids, records), dbPaths.back())) return 1;
  }
  std::printf(
      "scale: kind-3 records of class identifiers that are not registered; us per "
      "record\n");
  PlantedClassIds planted;
  for (const int classIds : kScaleClassIds) {
    const Clock::time_point start = Clock::now();
    if (!planted.FillTo(classIds)) {
      std::fprintf(stderr, "scan_bench: cannot plant class identifiers under HKCR\\CLSID\n");
      return 1;
    }
    std::printf("HKCR\\CLSID with %d subkeys (%d planted in %.0f ms):\n",
                PlantedClassIds::Subkeys(), planted.planted(), Since(start) * 1e3);
    std::printf("  %8s %12s %14s %14s\n", "records", "with index", "without index", "direct");
    std::fflush(stdout);
    double fastest = 1e300, slowest = 0;  // with the index, us per record
    for (std::size_t size = 0; size < std::size(kScaleRecords); ++size) {
      const int records = kScaleRecords[size];
      const bool compared = records <= kScaleComparedUpTo;
      Best with, without, direct;
      DirectCalls calls;
      int checks = 0;
      for (int run = 1; run <= runs; ++run) {
        if (!ScanBoth(dbPaths[size], records, with, compared ? &without : nullptr, checks)) {
          return 1;
        }
        if (compared) direct.Add(DirectClassSweeps(ids, records, calls));
        if (g_interrupted) return 1;
      }
      if (compared) {
        std::printf("  %8d %12.1f %14.1f %14.1f\n", records, with.PerRecordUs(records),
                    without.PerRecordUs(records), direct.PerRecordUs(records));
      } else {
        std::printf("  %8d %12.1f %14s %14s\n", records, with.PerRecordUs(records), "-", "-");
      }
      fastest = std::min(fastest, with.PerRecordUs(records));
      slowest = std::max(slowest, with.PerRecordUs(records));
      std::fflush(stdout);
    }
    std::printf("  with index: %.1f to %.1f us per record, slowest / fastest %.2fx (goal: flat)\n",
                fastest, slowest, slowest / fastest);
  }
  return 0;
}

int Run(const std::string& dir, int runs, const std::string& mode) {
  if (mode == "sweep") return RunSweep(dir, runs);
  if (mode == "folder") return RunFolder(dir, runs);
  if (mode == "scale") return RunScale(dir, runs);
  if (mode == "index") {
    int status = 0;
    for (int (*benchmark)(const std::string&, int) : {RunSweep, RunFolder}) {
      status |= benchmark(dir, runs);
      std::printf("\n");
      if (g_interrupted) return 1;
    }
    status |= RunMixed(dir, runs, "2569");
    std::printf("\n");
    if (g_interrupted) return 1;
    return status | RunScale(dir, runs);
  }
  if (mode.empty() || mode.find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "scan_bench: unknown mode %s\n", mode.c_str());
    return 2;
  }
  return RunMixed(dir, runs, mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_bench DIR [RUNS] [KINDS|sweep|folder|scale|index]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const std::string mode = argc > 3 ? argv[3] : "2569";
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  g_counts.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetVYRCallBack(OnCallback, kHostName);
  int status = 1;
  try {
    status = Run(argv[1], runs, mode);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: %s\n", e.what());
  }
  if (g_interrupted) std::fprintf(stderr, "scan_bench: interrupted; what was planted is removed\n");
  VYR_Release();
  CloseHandle(g_counts.done);
  return status;
}
