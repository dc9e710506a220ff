#include "tools/vyrgui/engine_worker.h"

#include <utility>

namespace vyr::gui {

bool EngineWorker::Start(HWND window, UINT doneMessage, std::function<void()> job) {
  if (busy_) return false;
  Join();
  busy_ = true;
  thread_ = std::thread([window, doneMessage, job = std::move(job)] {
    job();  // jobs catch their own errors: nothing may end this thread early
    PostMessageW(window, doneMessage, 0, 0);
  });
  return true;
}

void EngineWorker::Join() {
  if (thread_.joinable()) thread_.join();
  busy_ = false;
}

}  // namespace vyr::gui
