// The main of every test program.
//
// Under Wine 8.0 a process that exits while another of its threads still
// waits inside the Wine server is now and then killed by a segmentation fault
// after its last test has passed: the exit ends that thread with a signal, a
// second signal reaches it on its way out, and its handler crashes (seen in
// a core dump: NtCurrentTeb inside a nested signal handler of the ending
// thread, while the main thread is in NtTerminateProcess). GoogleTest starts
// such a thread itself on Windows: it watches the thread that runs the tests,
// to free that thread's values when it ends. So the tests run on a thread of
// their own, and the main thread exits only once that thread, the watcher
// and any other thread of the process have ended.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>

namespace {

struct Run {
  int argc;
  char** argv;
  int result = 1;
};

DWORD WINAPI RunTests(LPVOID parameter) {
  Run& run = *static_cast<Run*>(parameter);
  testing::InitGoogleTest(&run.argc, run.argv);
  run.result = RUN_ALL_TESTS();
  return 0;
}

// Threads of this process other than the calling one.
int OtherThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
        entry.th32ThreadID != GetCurrentThreadId()) {
      ++count;
    }
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  Run run{argc, argv};
  // The size the main thread of our programs gets.
  constexpr SIZE_T kStack = 8u << 20;
  HANDLE thread =
      CreateThread(nullptr, kStack, RunTests, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return 1;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Bounded: a thread that a test left behind delays the exit by 2 s at most.
  for (int i = 0; i < 200 && OtherThreads() > 0; ++i) Sleep(10);
  return run.result;
}

#else

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#endif
