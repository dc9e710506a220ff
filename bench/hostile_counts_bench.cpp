// What a damaged header's counts cost, beside the same files with honest
// counts, through the exports of the Windows build:
//   - VYR_LoadDB + VYR_Scan of a main database of 1 and of 1,000 records,
//     its pattern count once the number of the last record and once
//     99,999,999: the time from VYR_Scan to the finishing callback, and the
//     records announced;
//   - VYR_ProcessLoadDB of a process database of one digest record, its
//     record count once 1 and once 99,999,999: the time of the load and the
//     private memory committed after the load and after VYR_Release, against
//     the process before the first load.
//   hostile_counts_bench DIR [RUNS]
// Writes the databases into DIR (a Windows path); RUNS (default 5) per row,
// best and median shown.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/db/db_writer.h"
#include "vyr/engine.h"

#include "committed_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostName = "hostile_counts_bench";
constexpr int32_t kHostileCount = 99'999'999;

HANDLE g_done = nullptr;
volatile LONG g_records = 0;
volatile LONG g_endCode = -1;

void VYR_CALL OnCallback(int code, const char*) {
  if (code == VYR_CB_RECORD) InterlockedIncrement(&g_records);
  if (code == VYR_CB_SCAN_FINISHED || code == VYR_CB_SCAN_STOPPED) {
    InterlockedExchange(&g_endCode, code);
    SetEvent(g_done);
  }
}

bool WriteMain(const std::string& path, int records, int32_t patternCount) {
  vyr::db::DatabaseContents c;
  for (int i = 0; i < records; ++i) {
    c.records.push_back("Bench.Record" + std::to_string(i) +
                        "\x01"
                        "1\x01"
                        "11000Software\\VyrHostileCountsBench-no-such-key-" +
                        std::to_string(i));
  }
  c.patternCount = patternCount;
  c.recordCount = records;
  return vyr::db::WriteDatabaseFile(path, c);
}

bool WriteProcess(const std::string& path, int32_t recordCount) {
  vyr::db::DatabaseContents c;
  c.records = {
      "Bench.Digest\x01x\x01"
      "0123456789abcdef0123456789abcdef"};
  c.recordCount = recordCount;
  return vyr::db::WriteDatabaseFile(path, c);
}

struct Stats {
  double best = 0, median = 0;
};
Stats Summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One pattern-scan row: load, scan to the finishing callback, RUNS times.
bool ScanRow(const char* label, const std::string& path, int runs) {
  std::vector<double> times;
  LONG records = 0;
  for (int run = 0; run < runs; ++run) {
    if (VYR_LoadDB(1, path.c_str(), "", "") != VYR_OK) {
      std::fprintf(stderr, "hostile_counts_bench: VYR_LoadDB refused %s\n", path.c_str());
      return false;
    }
    g_records = 0;
    g_endCode = -1;
    ResetEvent(g_done);
    const Clock::time_point start = Clock::now();
    if (!VYR_Scan()) return false;
    if (WaitForSingleObject(g_done, 600 * 1000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "hostile_counts_bench: no finishing callback within 600 s\n");
      return false;
    }
    times.push_back(Seconds(start));
    records = g_records;
    if (g_endCode != VYR_CB_SCAN_FINISHED) {
      std::fprintf(stderr, "hostile_counts_bench: %s ended with code %ld\n", label, g_endCode);
      return false;
    }
  }
  const Stats s = Summarize(times);
  std::printf("%-44s %11d %8ld %11.2f %11.2f\n", label, VYR_DBPatternCount(), records, s.best * 1e3,
              s.median * 1e3);
  return true;
}

// One process-database row: the load's time and the memory it leaves.
bool ProcessRow(const char* label, const std::string& path, int runs, uint64_t baseline) {
  std::vector<double> times;
  uint64_t afterLoad = 0, afterRelease = 0;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    const int result = VYR_ProcessLoadDB(path.c_str(), "");
    times.push_back(Seconds(start));
    if (result != VYR_OK) {
      std::fprintf(stderr, "hostile_counts_bench: VYR_ProcessLoadDB gave %d\n", result);
      return false;
    }
    afterLoad = std::max(afterLoad, vyr::test::CommittedPrivateBytes());
    VYR_Release();
    afterRelease = std::max(afterRelease, vyr::test::CommittedPrivateBytes());
  }
  const Stats s = Summarize(times);
  const auto mb = [&](uint64_t bytes) {
    return (static_cast<double>(bytes) - static_cast<double>(baseline)) / (1 << 20);
  };
  std::printf("%-44s %11d %11.2f %11.2f %+13.2f %+13.2f\n", label, VYR_DBRecodCount(), s.best * 1e3,
              s.median * 1e3, mb(afterLoad), mb(afterRelease));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hostile_counts_bench DIR [RUNS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetVYRCallBack(OnCallback, kHostName);
  const uint64_t baseline = vyr::test::CommittedPrivateBytes();

  struct MainCase {
    const char* label;
    int records;
    int32_t patternCount;
  };
  const MainCase mainCases[] = {
      {"main, 1 record, pattern count 0", 1, 0},
      {"main, 1 record, pattern count 99,999,999", 1, kHostileCount},
      {"main, 1,000 records, pattern count 999", 1000, 999},
      {"main, 1,000 records, pattern count 99,999,999", 1000, kHostileCount},
  };
  std::printf("%-44s %11s %8s %11s %11s\n", "pattern scan (VYR_Scan to callback 1)", "patterns",
              "records", "best ms", "median ms");
  int status = 0;
  int n = 0;
  for (const MainCase& c : mainCases) {
    const std::string path = dir + "\\hostile_main_" + std::to_string(n++) + ".db";
    if (!WriteMain(path, c.records, c.patternCount) || !ScanRow(c.label, path, runs)) status = 1;
    DeleteFileA(path.c_str());
  }

  struct ProcessCase {
    const char* label;
    int32_t recordCount;
  };
  const ProcessCase processCases[] = {
      {"process, 1 digest, record count 1", 1},
      {"process, 1 digest, record count 99,999,999", kHostileCount},
  };
  std::printf("\n%-44s %11s %11s %11s %13s %13s\n", "VYR_ProcessLoadDB (with its process sweep)",
              "records", "best ms", "median ms", "MB committed", "after release");
  for (const ProcessCase& c : processCases) {
    const std::string path = dir + "\\hostile_process_" + std::to_string(n++) + ".db";
    if (!WriteProcess(path, c.recordCount) || !ProcessRow(c.label, path, runs, baseline)) {
      status = 1;
    }
    DeleteFileA(path.c_str());
  }
  std::printf("(MB: private memory committed beyond the process before the first load)\n");
  VYR_Release();
  CloseHandle(g_done);
  return status;
}
