// Engine.dll loaded and unloaded past 2,000 times in one process: each unload
// gives back what its load took. The statically linked C++ runtime kept a TLS
// slot, a thread handle, an event and its emergency exception pool per load,
// and the 1,085th load found no TLS slot left and aborted the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "committed_memory.h"
#include "handle_count.h"
#include "vyr/engine.h"

namespace {

// Past the 1,088 TLS slots of a process, with room to spare.
constexpr int kLoads = 2050;
// Loads before the first reading, so that what the host itself sets up on
// first use (its heap, the loader's tables) is not counted.
constexpr int kWarmUpLoads = 20;

std::string EnginePath() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path(buffer, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + "Engine.dll";
}

// TLS slots still free in this process (all taken, then given back).
int FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return static_cast<int>(taken.size());
}

void VYR_CALL IgnoreEvent(int, const char*) {}

// Which cycle runs, for the watchdog: a cycle that never returns ends the
// test with its number instead of standing still until CTest's time-out.
std::atomic<int> g_cycle{-1};
constexpr DWORD kStallSeconds = 120;

DWORD WINAPI Watchdog(LPVOID) {
  int last = -2;
  DWORD still = 0;
  for (;;) {
    Sleep(1000);
    const int now = g_cycle.load();
    still = now == last ? still + 1 : 0;
    last = now;
    if (still >= kStallSeconds) {
      std::fprintf(stderr, "load_unload: cycle %d has not returned for %lu s\n", now,
                   static_cast<unsigned long>(kStallSeconds));
      std::fflush(stderr);
      // Not ExitProcess: it waits for the loader lock, which a cycle stuck in
      // LoadLibrary or FreeLibrary holds.
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
}

template <class Fn>
Fn Export(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

bool LoadAndUnload(const std::string& dll) {
  const HMODULE m = LoadLibraryA(dll.c_str());
  return m && FreeLibrary(m);
}

// A database load that fails, a count and a release on the host's thread.
bool CallExportsInBetween(const std::string& dll) {
  const HMODULE m = LoadLibraryA(dll.c_str());
  if (!m) return false;
  const auto setCallback = Export<decltype(&::SetVYRCallBack)>(m, "SetVYRCallBack");
  const auto loadDb = Export<decltype(&::VYR_LoadDB)>(m, "VYR_LoadDB");
  const auto patternCount = Export<decltype(&::VYR_DBPatternCount)>(m, "VYR_DBPatternCount");
  const auto release = Export<decltype(&::VYR_Release)>(m, "VYR_Release");
  bool ok = setCallback && loadDb && patternCount && release;
  if (ok) {
    const std::string host = "vyr_load_unload_" + std::to_string(GetCurrentProcessId());
    setCallback(IgnoreEvent, host.c_str());
    ok = loadDb(1, "C:\\vyr-load-unload-no-such-folder\\main.db", "", "") != VYR_OK &&
         patternCount() == 0;
    release();
  }
  return FreeLibrary(m) && ok;
}

DWORD WINAPI FreeOnThisThread(LPVOID module) {
  return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : 1;
}

// Loaded on the host's thread, which lives on; unloaded by a thread of its
// own, as when a scan thread holds the last reference.
bool UnloadOnAnotherThread(const std::string& dll) {
  const HMODULE m = LoadLibraryA(dll.c_str());
  if (!m) return false;
  const HANDLE thread = CreateThread(nullptr, 0, FreeOnThisThread, m, 0, nullptr);
  if (!thread) {
    FreeLibrary(m);
    return false;
  }
  DWORD code = 1;
  const bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0 &&
                     GetExitCodeThread(thread, &code) && code == 0;
  CloseHandle(thread);
  return ended;
}

struct Case {
  const char* name;
  bool (*cycle)(const std::string& dll);
};

const Case kCases[] = {
    {"load and unload", LoadAndUnload},
    {"exports called in between", CallExportsInBetween},
    {"unloaded on another thread", UnloadOnAnotherThread},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class LoadUnloadTest : public ::testing::TestWithParam<Case> {};

TEST_P(LoadUnloadTest, EachUnloadGivesBackWhatItsLoadTook) {
  const std::string dll = EnginePath();
  bool (*const cycle)(const std::string&) = GetParam().cycle;
  // A thread of the system's own, made before anything is counted.
  const HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  ASSERT_NE(watchdog, nullptr);
  CloseHandle(watchdog);
  for (int i = 0; i < kWarmUpLoads; ++i) {
    g_cycle = -1 - i;
    ASSERT_TRUE(cycle(dll)) << "warm-up load " << i;
  }
  const int handlesBefore = vyr::test::OwnHandleCount();
  const int tlsBefore = FreeTlsSlots();
  const uint64_t memoryBefore = vyr::test::CommittedPrivateBytes();
  ASSERT_GT(handlesBefore, 0);

  for (int i = 0; i < kLoads; ++i) {
    g_cycle = i;
    ASSERT_TRUE(cycle(dll)) << "load " << i;
    // Pinned or still referenced, it would not cost a second load.
    ASSERT_EQ(GetModuleHandleA("Engine.dll"), nullptr) << "still loaded after load " << i;
  }

  // A few handles of slack for the host and Wine; the leak was two a load.
  EXPECT_LE(vyr::test::OwnHandleCount(), handlesBefore + 4);
  EXPECT_GE(FreeTlsSlots(), tlsBefore - 1);
  // Measured: about 100 bytes a load stay behind (the runtime's table of its
  // thread ids). The exception pool alone was 19 KB (32-bit) or 73 KB
  // (64-bit) a load.
  const int64_t grown = static_cast<int64_t>(vyr::test::CommittedPrivateBytes() - memoryBefore);
  EXPECT_LE(grown, 1024 * 1024) << grown / kLoads << " bytes a load";
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoadUnloadTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (*c != ' ') name += *c;
                           }
                           return name;
                         });

}  // namespace
