// The one thread that calls the engine's long-running exports (database
// loads, scans, repairs, restores), so that the window never waits for the
// engine. A job ends by posting its message to the window; progress reaches
// the window the same way.
#pragma once

#include <windows.h>

#include <functional>
#include <thread>

namespace vyr::gui {

class EngineWorker {
 public:
  ~EngineWorker() { Join(); }

  // Runs job on the worker thread, then posts doneMessage to window.
  // False while an earlier job still runs.
  bool Start(HWND window, UINT doneMessage, std::function<void()> job);

  bool Busy() const { return busy_; }

  // Waits for the running job's thread; the window calls it when the done
  // message has arrived (or when it is destroyed).
  void Join();

 private:
  std::thread thread_;
  bool busy_ = false;  // touched by the window's thread only
};

}  // namespace vyr::gui
