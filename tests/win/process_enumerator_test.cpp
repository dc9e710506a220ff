// Process and module enumeration against real processes of the Wine session:
// a sleeper.exe we start with test_module.dll loaded, and this test itself.
#include "engine/platform/process_enumerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "common/win/view_access.h"
#include "engine/platform/platform.h"
#include "process_bitness.h"
#include "sleeper_process.h"

namespace vyr {
namespace {

using test::Sleeper;
using test::SleeperPath;
using test::TestModulePath;
using win::UniqueHandle;
using win::UniqueLibrary;

// Runs the same tests over both ways of listing processes, process-status and snapshot, then
// checks that they agree, how one is chosen and how its library is released. Other processes come
// and go, so tests look for entries that must exist, not for an exact list. A list carries its own
// read cursor, which GetProcess and GetModule move. LastError tells the outcome of the latest call
// on an enumerator, so it is read before the next one. The last test covers the debug privilege,
// which belongs to the whole process.
std::string FileName(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

// Both sides are expanded to long names, so an 8.3 short path equals its long form. An empty
// expansion counts as no match; otherwise two paths that both fail to expand would compare equal.
bool SamePath(const std::string& a, const std::string& b) {
  const std::string longA = platform::LongPathName(a);
  return !longA.empty() && EqualsNoCase(longA, platform::LongPathName(b));
}

// Process-status gives the image path; a snapshot may give the name alone.
bool NamesImage(const std::string& entry, const std::string& path) {
  return SamePath(entry, path) || EqualsNoCase(entry, FileName(path));
}

// A module handle is the address where the image is mapped, so its headers can be read directly:
// e_lfanew leads from the DOS header to the NT headers. This works only for modules loaded in this
// process.
uint32_t ImageSizeOf(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfImage;
}

// The result points into the list, so it is valid only while the list lives and is unchanged.
const ProcessEntry* FindProcess(const ProcessList& list, DWORD id) {
  for (const ProcessEntry& entry : list.entries) {
    if (entry.processId == id) return &entry;
  }
  return nullptr;
}

// Returns the first entry with that path, or null. Like FindProcess, it points into the list.
const ModuleEntry* FindModule(const ModuleList& list, const std::string& path) {
  for (const ModuleEntry& entry : list.entries) {
    if (SamePath(entry.path, path)) return &entry;
  }
  return nullptr;
}

// ---- both interfaces, each on its own: true = process-status, false = snapshot

class ProcessEnumeratorTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enumerator_.Init(GetParam()));
    // Init falls back to the other interface when the wanted one is missing. Without this check
    // the snapshot could be tested twice, once under the name of process-status.
    if (enumerator_.ProcessStatusAvailable() != GetParam()) {
      GTEST_SKIP() << "this interface is not available here";
    }
    ASSERT_TRUE(sleeper_.Start({"120", TestModulePath()})) << sleeper_.Failure();
  }
  // Runs after a skip or a failed start in SetUp as well, so Stop is also called on a sleeper that
  // never started.
  void TearDown() override { sleeper_.Stop(); }

  ProcessEnumerator enumerator_;
  Sleeper sleeper_;
};

TEST_P(ProcessEnumeratorTest, ListsTheStartedProcessAndThisOne) {
  auto list = enumerator_.ListProcesses();
  ASSERT_TRUE(list);
  EXPECT_EQ(enumerator_.LastError(), kEnumOk);
  const ProcessEntry* sleeper = FindProcess(*list, sleeper_.id());
  ASSERT_NE(sleeper, nullptr);
  EXPECT_TRUE(NamesImage(sleeper->imagePath, SleeperPath())) << sleeper->imagePath;
  const ProcessEntry* self = FindProcess(*list, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(NamesImage(self->imagePath, platform::ModuleFileName(nullptr))) << self->imagePath;
  if (GetParam()) {  // process-status gives the full path
    EXPECT_TRUE(SamePath(sleeper->imagePath, SleeperPath())) << sleeper->imagePath;
  }
  for (const ProcessEntry& entry : list->entries) {
    EXPECT_FALSE(entry.imagePath.empty()) << entry.processId;  // a path, a name or "-"
    EXPECT_LT(entry.imagePath.size(), kEntryTextBytes);
  }
}

TEST_P(ProcessEnumeratorTest, ModuleListsNameTheLoadedDllWithBaseAndSize) {
  // The DLL is loaded here too, to learn its true size and its base in this process. ownCopy has
  // to stay alive until the lists are read, or the DLL would be missing from this process's list.
  UniqueLibrary ownCopy(LoadLibraryA(TestModulePath().c_str()));
  ASSERT_TRUE(ownCopy);
  const uint32_t imageSize = ImageSizeOf(ownCopy.get());
  // Base addresses are compared as 32-bit values, so the pointer is cut to that width.
  const auto ownBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ownCopy.get()));

  struct Case {
    const char* label;
    DWORD processId;
    std::string image;
    uint32_t base;  // 0: not known to the test
  } cases[] = {
      {"sleeper", sleeper_.id(), SleeperPath(), 0},
      {"this process", GetCurrentProcessId(), platform::ModuleFileName(nullptr), ownBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto modules = enumerator_.ListModules(c.processId);
    ASSERT_TRUE(modules);
    EXPECT_EQ(enumerator_.LastError(), kEnumOk);
    EXPECT_NE(FindModule(*modules, c.image), nullptr);
    const ModuleEntry* dll = FindModule(*modules, TestModulePath());
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(dll->imageSize, imageSize);
    EXPECT_NE(dll->baseAddress, 0u);
    // The DLL may be mapped at another address in the sleeper, so there the base is only required
    // to be non-zero.
    if (c.base != 0) {
      EXPECT_EQ(dll->baseAddress, c.base);
    }
  }
}

TEST_P(ProcessEnumeratorTest, CursorReadsReturnEveryEntryInOrderThenTheEnd) {
  auto processes = enumerator_.ListProcesses();
  ASSERT_TRUE(processes);
  std::vector<DWORD> seen;
  ProcessEntry entry;
  while (enumerator_.GetProcess(processes.get(), entry)) seen.push_back(entry.processId);
  // The read that ended the loop set this code, so it tells a normal end from a failure.
  EXPECT_EQ(enumerator_.LastError(), kEnumEndOfList);
  ASSERT_EQ(seen.size(), ProcessEnumerator::ProcessCount(processes.get()));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], processes->entries[i].processId);
  // Reading again at the end neither wraps round nor changes the error.
  EXPECT_FALSE(enumerator_.GetProcess(processes.get(), entry));
  EXPECT_EQ(enumerator_.LastError(), kEnumEndOfList);

  auto modules = enumerator_.ListModules(sleeper_.id());
  ASSERT_TRUE(modules);
  std::vector<std::string> paths;
  ModuleEntry module;
  while (enumerator_.GetModule(modules.get(), module)) paths.push_back(module.path);
  EXPECT_EQ(enumerator_.LastError(), kEnumEndOfList);
  ASSERT_EQ(paths.size(), ProcessEnumerator::ModuleCount(modules.get()));
  ASSERT_GE(paths.size(), 2u);  // the image and the test DLL at least
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], modules->entries[i].path);
}

TEST_P(ProcessEnumeratorTest, ReadsByIndexMoveTheCursorAndReportTheEnd) {
  auto list = enumerator_.ListProcesses();
  ASSERT_TRUE(list);
  const int length = static_cast<int>(ProcessEnumerator::ProcessCount(list.get()));
  // With three entries, the last index and index 1 differ. With two they would be the same entry,
  // and the cursor check below could not tell a moved cursor from a repeated read.
  ASSERT_GE(length, 3);
  ProcessEntry entry;

  const struct {
    int index;
    // The index equal to the length is the end of the list; one further, or a negative one such as
    // -2, is beyond it.
    uint32_t error;
  } failures[] = {{length, kEnumEndOfList},
                  {length + 1, kEnumBeyondEnd},
                  {-2, kEnumBeyondEnd},
                  {INT_MIN, kEnumBeyondEnd}};
  for (const auto& f : failures) {
    EXPECT_FALSE(enumerator_.GetProcess(list.get(), entry, f.index)) << f.index;
    EXPECT_EQ(enumerator_.LastError(), f.error) << f.index;
  }

  // A read by index advances the cursor by one, whatever the index.
  ASSERT_TRUE(enumerator_.GetProcess(list.get(), entry, length - 1));
  EXPECT_EQ(entry.processId, list->entries[length - 1].processId);
  // The cursor was still at 0 after the failed reads, and the read of the last entry moved it to
  // 1, so this read returns entry 1 and not the end.
  ASSERT_TRUE(enumerator_.GetProcess(list.get(), entry));
  EXPECT_EQ(entry.processId, list->entries[1].processId);

  // At the end of the list, reads by index still work and the cursor stays
  // at the end.
  while (enumerator_.GetProcess(list.get(), entry)) {
  }
  ASSERT_TRUE(enumerator_.GetProcess(list.get(), entry, 0));
  EXPECT_EQ(entry.processId, list->entries[0].processId);
  EXPECT_FALSE(enumerator_.GetProcess(list.get(), entry));
  EXPECT_EQ(enumerator_.LastError(), kEnumEndOfList);
}

TEST_P(ProcessEnumeratorTest, FreeListEmptiesOneListAndLeavesTheOthers) {
  auto processes = enumerator_.ListProcesses();
  auto modules = enumerator_.ListModules(sleeper_.id());
  auto again = enumerator_.ListProcesses();
  ASSERT_TRUE(processes && modules && again);

  // FreeList takes the owning pointer itself and leaves it null, which is why the calls below pass
  // a null list.
  ProcessEnumerator::FreeList(processes);
  EXPECT_FALSE(processes);
  EXPECT_EQ(ProcessEnumerator::ProcessCount(processes.get()), 0u);
  ProcessEntry entry;
  // A null list reads like one at its end: count 0 and the end-of-list code.
  EXPECT_FALSE(enumerator_.GetProcess(processes.get(), entry));
  EXPECT_EQ(enumerator_.LastError(), kEnumEndOfList);
  ProcessEnumerator::FreeList(processes);  // a freed list may be freed again

  ModuleEntry module;
  EXPECT_TRUE(enumerator_.GetModule(modules.get(), module));
  // The second process list is separate from the freed one, though both came from the same
  // enumerator.
  EXPECT_TRUE(enumerator_.GetProcess(again.get(), entry));
  ProcessEnumerator::FreeList(modules);
  EXPECT_FALSE(modules);
  EXPECT_EQ(ProcessEnumerator::ModuleCount(modules.get()), 0u);
}

TEST_P(ProcessEnumeratorTest, ProcessesThatDoNotRunHaveNoModules) {
  Sleeper exited;
  ASSERT_TRUE(exited.Start({"0"})) << exited.Failure();
  // The process must be gone before its modules are asked for, or the list could still hold some.
  ASSERT_TRUE(exited.WaitForExit());
  const struct {
    const char* label;
    DWORD processId;
  } cases[] = {{"exited", exited.id()}, {"never used", 0xFFFFFFFCu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto modules = enumerator_.ListModules(c.processId);
    // A failed call still gives a list, only an empty one. Callers learn of the failure from
    // LastError, not from a null pointer.
    ASSERT_TRUE(modules);
    EXPECT_EQ(ProcessEnumerator::ModuleCount(modules.get()), 0u);
    EXPECT_EQ(enumerator_.LastError(), kEnumSystemCallFailed);
    // A good list afterwards clears the error.
    auto good = enumerator_.ListModules(sleeper_.id());
    EXPECT_EQ(enumerator_.LastError(), kEnumOk);
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ProcessEnumeratorTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           // The text becomes the end of the test name, where GoogleTest allows
                           // only letters, digits and underscores.
                           return std::string(info.param ? "ProcessStatus" : "Snapshot");
                         });

TEST(ProcessEnumeratorAgreementTest, BothInterfacesSeeTheSameModule) {
  ProcessEnumerator status;
  ProcessEnumerator snapshot;
  ASSERT_TRUE(status.Init(true));
  ASSERT_TRUE(snapshot.Init(false));
  // Init may have fallen back to the other interface, and comparing one interface with itself
  // would prove nothing.
  if (!status.ProcessStatusAvailable() || !snapshot.SnapshotAvailable()) {
    GTEST_SKIP() << "one interface is not available here";
  }
  Sleeper sleeper;
  ASSERT_TRUE(sleeper.Start({"120", TestModulePath()})) << sleeper.Failure();
  auto a = status.ListModules(sleeper.id());
  auto b = snapshot.ListModules(sleeper.id());
  ASSERT_TRUE(a && b);
  const ModuleEntry* inA = FindModule(*a, TestModulePath());
  const ModuleEntry* inB = FindModule(*b, TestModulePath());
  ASSERT_TRUE(inA && inB);
  // Both lists describe the one copy of the DLL in the same sleeper, so base and size must be
  // equal here.
  EXPECT_EQ(inA->baseAddress, inB->baseAddress);
  EXPECT_EQ(inA->imageSize, inB->imageSize);
  sleeper.Stop();
}

// ---- processes of both bitnesses ---------------------------------------------

// Under WOW64 (the tests' default prefix), a sleeper of each bitness with its
// own test module: process-status names both programs and both modules, and
// says which view's files the other bitness's paths name.
TEST(ProcessEnumeratorBitnessTest, SeesTheProcessesAndModulesOfBothBitnesses) {
  if (!win::HasTwoViews()) GTEST_SKIP() << "32-bit Windows: one bitness";
  test::Sleeper own, other;
  ASSERT_TRUE(own.Start(SleeperPath(), {"120", TestModulePath()})) << own.Failure();
  ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"120", test::OtherTestModulePath()}))
      << other.Failure();
  ProcessEnumerator enumerator;
  ASSERT_TRUE(enumerator.Init(true));
  ASSERT_TRUE(enumerator.ProcessStatusAvailable());
  auto processes = enumerator.ListProcesses();
  ASSERT_TRUE(processes);
  // What the other bitness's files are to this engine: the 32-bit view for
  // the 64-bit engine, the 64-bit one (read by the helper) for the 32-bit.
  const Wow64View otherView = sizeof(void*) == 8 ? Wow64View::k32 : Wow64View::k64;
  const struct {
    const char* label;
    DWORD id;
    std::string image, module;
    Wow64View view;
  } cases[] = {
      {"own bitness", own.id(), SleeperPath(), TestModulePath(), Wow64View::kNone},
      {"other bitness", other.id(), test::OtherSleeperPath(), test::OtherTestModulePath(),
       otherView},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProcessEntry* entry = FindProcess(*processes, c.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(SamePath(entry->imagePath, c.image)) << entry->imagePath;
    EXPECT_EQ(entry->view, c.view);
    auto modules = enumerator.ListModules(c.id);
    ASSERT_TRUE(modules);
    EXPECT_EQ(enumerator.LastError(), kEnumOk);
    const ModuleEntry* module = FindModule(*modules, c.module);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->view, c.view);
    EXPECT_NE(FindModule(*modules, c.image), nullptr);
    // Only the helper's entries come with their long forms.
    EXPECT_EQ(module->longPath.has_value(), c.view == Wow64View::k64);
  }
}

// The 32-bit engine without a working helper reads a 64-bit process as any
// process it cannot read: "-" and no modules, with nothing held up.
TEST(ProcessEnumeratorBitnessTest, WithoutAWorkingHelperA64BitProcessIsUnreadable) {
  if (win::OwnView() != Wow64View::k32) GTEST_SKIP() << "the 32-bit engine under WOW64 only";
  test::Sleeper other;
  ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"120", test::OtherTestModulePath()}))
      << other.Failure();
  const struct {
    const char* label;
    const wchar_t* helper;
    DWORD limitMs;
  } cases[] = {
      {"no helper asked for", nullptr, 500},
      {"missing", L"vyr_no_such_helper.exe", 500},
      {"a name with a folder", L"..\\bin\\procs64.exe", 500},
      // sleeper64.exe without arguments writes nothing and never ends.
      {"one that never ends", L"sleeper64.exe", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessEnumerator::Libraries libraries;
    libraries.helper = c.helper;
    libraries.helperTimeLimitMs = c.limitMs;
    ProcessEnumerator enumerator(libraries);
    ASSERT_TRUE(enumerator.Init(true));
    const DWORD begun = GetTickCount();
    auto processes = enumerator.ListProcesses();
    EXPECT_LT(GetTickCount() - begun, c.limitMs + 5000);
    ASSERT_TRUE(processes);
    EXPECT_EQ(enumerator.LastError(), kEnumOk);
    const ProcessEntry* entry = FindProcess(*processes, other.id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->imagePath, "-");
    EXPECT_EQ(entry->view, Wow64View::kNone);
    auto modules = enumerator.ListModules(other.id());
    ASSERT_TRUE(modules);
    EXPECT_EQ(ProcessEnumerator::ModuleCount(modules.get()), 0u);
    EXPECT_EQ(enumerator.LastError(), kEnumSystemCallFailed);
  }
}

// A 64-bit process that ends after the helper listed it has no modules, and
// its id, once another process has it, is not given the listed ones.
TEST(ProcessEnumeratorBitnessTest, AListedProcessThatEndedHasNoModules) {
  if (win::OwnView() != Wow64View::k32) GTEST_SKIP() << "the 32-bit engine under WOW64 only";
  test::Sleeper other;
  ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"120", test::OtherTestModulePath()}))
      << other.Failure();
  ProcessEnumerator enumerator;
  ASSERT_TRUE(enumerator.Init(true));
  auto processes = enumerator.ListProcesses();
  ASSERT_TRUE(processes);
  const ProcessEntry* entry = FindProcess(*processes, other.id());
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->view, Wow64View::k64);
  const DWORD id = other.id();
  other.Stop();
  // Wine hands an ended process's id to the next process it starts.
  Sleeper next;
  ASSERT_TRUE(next.Start({"120"})) << next.Failure();
  for (const DWORD gone : {id, next.id()}) {
    auto modules = enumerator.ListModules(gone);
    ASSERT_TRUE(modules);
    EXPECT_EQ(FindModule(*modules, test::OtherTestModulePath()), nullptr) << gone;
  }
}

// ---- the one-pass module list of the sweep ---------------------------------------

bool SameEntries(const ModuleList& a, const ModuleList& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const ModuleEntry& x = a.entries[i];
    const ModuleEntry& y = b.entries[i];
    if (x.path != y.path || x.baseAddress != y.baseAddress || x.imageSize != y.imageSize ||
        x.view != y.view || x.longPath != y.longPath) {
      return false;
    }
  }
  return true;
}

// Whatever stands behind it, the one-pass list is ListModules' list: the
// same entries with the same letter case, views and order, and the same
// failures, also where kernel32.dll offers no snapshot, and for a process of
// the other bitness (its views, or the helper's listing).
TEST(ProcessEnumeratorOnePassTest, GivesWhatListModulesGives) {
  UniqueLibrary ownCopy(LoadLibraryA(TestModulePath().c_str()));
  ASSERT_TRUE(ownCopy);
  Sleeper sleeper;
  ASSERT_TRUE(sleeper.Start({"120", TestModulePath()})) << sleeper.Failure();
  Sleeper exited;
  ASSERT_TRUE(exited.Start({"0"})) << exited.Failure();
  ASSERT_TRUE(exited.WaitForExit());
  test::Sleeper other;
  const bool twoViews = win::HasTwoViews();
  if (twoViews) {
    ASSERT_TRUE(other.Start(test::OtherSleeperPath(), {"120", test::OtherTestModulePath()}))
        << other.Failure();
  }
  const struct {
    const char* label;
    ProcessEnumerator::Libraries libraries;
    bool preferStatus;
  } interfaces[] = {
      {"process-status", {}, true},
      {"snapshot", {}, false},
      {"process-status without a snapshot library", {"psapi.dll", "no-such-vyr-kernel.dll"}, true},
  };
  struct Process {
    const char* label;
    DWORD processId;
    bool listed;
  };
  std::vector<Process> processes = {
      {"sleeper", sleeper.id(), true},
      {"this process", GetCurrentProcessId(), true},
      {"exited", exited.id(), false},
      {"never used", 0xFFFFFFFCu, false},
  };
  if (twoViews) processes.push_back({"other bitness", other.id(), true});
  for (const auto& i : interfaces) {
    ProcessEnumerator enumerator(i.libraries);
    ASSERT_TRUE(enumerator.Init(i.preferStatus)) << i.label;
    // The helper's listing of the other bitness comes with ListProcesses.
    ASSERT_TRUE(enumerator.ListProcesses());
    for (const Process& p : processes) {
      SCOPED_TRACE(std::string(i.label) + ", " + p.label);
      auto expected = enumerator.ListModules(p.processId);
      const uint32_t expectedError = enumerator.LastError();
      auto modules = enumerator.ListModulesInOnePass(p.processId);
      ASSERT_TRUE(expected && modules);
      EXPECT_EQ(enumerator.LastError(), expectedError);
      if (std::string(p.label) != "other bitness" || i.preferStatus) {
        EXPECT_EQ(enumerator.LastError(), p.listed ? kEnumOk : kEnumSystemCallFailed);
      }
      EXPECT_TRUE(SameEntries(*modules, *expected));
      if (std::string(p.label) != "other bitness") {
        EXPECT_EQ(FindModule(*modules, TestModulePath()) != nullptr, p.listed);
      }
      EXPECT_EQ(modules->cursor, 0u);
    }
    // The interface it loaded is the one Init reported, and only that one.
    EXPECT_NE(enumerator.ProcessStatusAvailable(), enumerator.SnapshotAvailable());
  }
  sleeper.Stop();
  if (twoViews) other.Stop();
}

// Processes that end while the sweep lists them: each one-pass list comes
// back (a snapshot of a process being stopped must not hang the sweep), and
// one of a process still running holds its module. Half of twelve sleepers
// are stopped one by one from another thread while the lists of all of them
// are taken again and again.
TEST(ProcessEnumeratorOnePassTest, ProcessesEndingDuringTheListsNeverHangIt) {
  constexpr int kSleepers = 12;
  std::vector<std::unique_ptr<Sleeper>> sleepers;
  for (int i = 0; i < kSleepers; ++i) {
    sleepers.push_back(std::make_unique<Sleeper>());
    ASSERT_TRUE(sleepers.back()->Start({"120", TestModulePath()})) << sleepers.back()->Failure();
  }
  std::vector<DWORD> ids;
  for (const auto& s : sleepers) ids.push_back(s->id());
  ProcessEnumerator enumerator;
  ASSERT_TRUE(enumerator.Init(true));
  std::atomic<int> stopped{0};
  std::thread stopper([&] {
    for (int i = 0; i < kSleepers; i += 2) {
      Sleep(15);
      sleepers[static_cast<std::size_t>(i)]->Stop();
      ++stopped;
    }
  });
  // Joined however the test ends.
  struct Joiner {
    std::thread& thread;
    ~Joiner() { thread.join(); }
  } joiner{stopper};
  const DWORD start = GetTickCount();
  int lists = 0, round = 0;
  while (stopped < kSleepers / 2 || round < 3) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto modules = enumerator.ListModulesInOnePass(ids[i]);
      ASSERT_TRUE(modules);
      ++lists;
      // An odd sleeper runs until the end of the test.
      if (i % 2 == 1) {
        EXPECT_NE(FindModule(*modules, TestModulePath()), nullptr) << ids[i];
      }
    }
    ++round;
    ASSERT_LT(GetTickCount() - start, 60000u) << "the lists took a minute";
  }
  EXPECT_GE(lists, kSleepers * 3);
}

// ---- loading the interfaces ---------------------------------------------------

TEST(ProcessEnumeratorInitTest, PrefersOneInterfaceAndFallsBackToTheOther) {
  // test_module.dll lacks every entry point of both interfaces.
  const std::string noEntries = TestModulePath();
  const struct {
    const char* label;
    // The first name is the library for process-status, the second the one for snapshots; empty
    // braces keep the defaults. The names are plain pointers, so noEntries has to outlive the
    // enumerators.
    ProcessEnumerator::Libraries libraries;
    bool preferStatus;
    // ok is what Init returns; status and snapshot tell which interface is in use afterwards,
    // never both. With no psapi.dll and process-status preferred, the row expects true, false,
    // true.
    bool ok;
    bool status;
    bool snapshot;
  } cases[] = {
      {"process-status preferred", {}, true, true, true, false},
      {"snapshot preferred", {}, false, true, false, true},
      {"no psapi.dll", {"no-such-vyr-psapi.dll", "kernel32.dll"}, true, true, false, true},
      {"no snapshot library", {"psapi.dll", "no-such-vyr-kernel.dll"}, false, true, true, false},
      {"entry points missing", {noEntries.c_str(), "kernel32.dll"}, true, true, false, true},
      {"neither library", {"no-such-vyr-a.dll", "no-such-vyr-b.dll"}, true, false, false, false},
      {"neither has the entry points",
       {noEntries.c_str(), noEntries.c_str()},
       false,
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessEnumerator enumerator(c.libraries);
    EXPECT_EQ(enumerator.Init(c.preferStatus), c.ok);
    EXPECT_EQ(enumerator.LastError(), c.ok ? kEnumOk : kEnumNoInterface);
    EXPECT_EQ(enumerator.ProcessStatusAvailable(), c.status);
    EXPECT_EQ(enumerator.SnapshotAvailable(), c.snapshot);
    // A library without the entry points is not kept.
    EXPECT_EQ(GetModuleHandleA(noEntries.c_str()), nullptr);
    // Without an interface the list calls still return lists, empty ones, and name the missing
    // interface as the error.
    if (!c.ok) {
      auto processes = enumerator.ListProcesses();
      ASSERT_TRUE(processes);
      EXPECT_EQ(ProcessEnumerator::ProcessCount(processes.get()), 0u);
      EXPECT_EQ(enumerator.LastError(), kEnumNoInterface);
      auto modules = enumerator.ListModules(GetCurrentProcessId());
      ASSERT_TRUE(modules);
      EXPECT_EQ(ProcessEnumerator::ModuleCount(modules.get()), 0u);
      EXPECT_EQ(enumerator.LastError(), kEnumNoInterface);
    }
  }
}

TEST(ProcessEnumeratorInitTest, ListsNothingBeforeInit) {
  ProcessEnumerator enumerator;
  EXPECT_EQ(enumerator.LastError(), kEnumOk);
  EXPECT_FALSE(enumerator.ProcessStatusAvailable());
  EXPECT_FALSE(enumerator.SnapshotAvailable());
  auto processes = enumerator.ListProcesses();
  ASSERT_TRUE(processes);
  EXPECT_EQ(ProcessEnumerator::ProcessCount(processes.get()), 0u);
  // The error was kEnumOk after construction; the list call, not the missing Init, sets this code.
  EXPECT_EQ(enumerator.LastError(), kEnumNoInterface);
}

TEST(ProcessEnumeratorInitTest, ReleasesItsLibraryOnReinitAndWhenDestroyed) {
  // GetModuleHandleA takes no reference, so it can tell whether the library is loaded without
  // keeping it. If another holder had it loaded, the null checks below would fail for no fault of
  // the enumerator.
  if (GetModuleHandleA("psapi.dll")) GTEST_SKIP() << "psapi.dll is loaded by someone else";
  {
    ProcessEnumerator enumerator;
    ASSERT_TRUE(enumerator.Init(true));
    ASSERT_TRUE(enumerator.ProcessStatusAvailable());
    EXPECT_NE(GetModuleHandleA("psapi.dll"), nullptr);
    ASSERT_TRUE(enumerator.Init(false));
    EXPECT_TRUE(enumerator.SnapshotAvailable());
    EXPECT_FALSE(enumerator.ProcessStatusAvailable());
    // Switching to snapshots must let go of psapi.dll at once, not only on destruction.
    EXPECT_EQ(GetModuleHandleA("psapi.dll"), nullptr);
    // Loaded once more so that the destructor, at the end of the block, has a library to release.
    ASSERT_TRUE(enumerator.Init(true));
  }
  EXPECT_EQ(GetModuleHandleA("psapi.dll"), nullptr);
}

// ---- the debug privilege --------------------------------------------------------

TEST(ProcessEnumeratorPrivilegeTest, ToggleFlipsTheStateOrChangesNothing) {
  const std::optional<bool> before = DebugPrivilegeEnabled();
  // The toggle may fail, for example when the account does not hold the privilege. The state must
  // then be as before, even if it could not be read at all.
  if (!ToggleDebugPrivilege()) {
    EXPECT_EQ(DebugPrivilegeEnabled(), before);
    return;
  }
  // A successful toggle implies a readable state, and the next line dereferences it.
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(DebugPrivilegeEnabled(), !*before);
  // The second toggle checks the way back and also restores the privilege for the tests that
  // follow in this process.
  EXPECT_TRUE(ToggleDebugPrivilege());
  EXPECT_EQ(DebugPrivilegeEnabled(), before);
}

}  // namespace
}  // namespace vyr
