#include "tools/host/scan_events.h"

#include <utility>

namespace vyr::host {

ScanEvents& ScanEvents::Get() {
  static ScanEvents events;
  return events;
}

void VYR_CALL ScanEvents::Callback(int code, const char* text) {
  Get().Add(code, text);
}

void ScanEvents::SetStop(int(VYR_CALL* stop)()) {
  stop_.store(stop);
}

void ScanEvents::Interrupt() {
  {
    // The lock ends with this block, before the stop function runs: a callback made from inside
    // that function would enter Add, which takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    // Only the first request sets the time, so pressing Ctrl+C again does not extend the grace
    // period.
    if (!interrupted_.exchange(true)) interruptedAt_ = std::chrono::steady_clock::now();
  }
  // VYR_ScanStop is one of the two exports a host may call while a scan runs.
  if (auto stop = stop_.load()) stop();
  cv_.notify_all();
}

void ScanEvents::ClearInterrupt() {
  std::lock_guard lock(mutex_);
  interrupted_.store(false);
}

void ScanEvents::Begin(ScanKind kind) {
  std::lock_guard lock(mutex_);
  progress_ = ScanProgress{};
  progress_.kind = kind;
  finishCode_.reset();
  finishText_.clear();
}

std::optional<int> ScanEvents::WaitForEnd(std::chrono::milliseconds interval,
                                          const std::function<void()>& tick,
                                          std::chrono::seconds stopGrace) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The predicate is tested before sleeping, so a finishing code that arrived before this call
    // returns at once.
    if (cv_.wait_for(lock, interval, [&] { return finishCode_.has_value(); })) {
      return finishCode_;
    }
    // Tested once per interval, so the wait can outlast stopGrace by about one interval plus the
    // time tick takes.
    if (interrupted_.load() && std::chrono::steady_clock::now() - interruptedAt_ > stopGrace) {
      return std::nullopt;
    }
    // tick runs unlocked so that it may call Progress or TakeFindings, which lock mutex_
    // themselves, and so that callbacks are not held up by slow output.
    lock.unlock();
    if (tick) tick();
    lock.lock();
  }
}

ScanProgress ScanEvents::Progress() {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::string ScanEvents::FinishText() {
  std::lock_guard lock(mutex_);
  return finishText_;
}

std::vector<FindingCopy> ScanEvents::TakeFindings() {
  std::lock_guard lock(mutex_);
  return std::exchange(findings_, {});
}

std::vector<PlannedAction> ScanEvents::TakeActions(int32_t index) {
  std::lock_guard lock(mutex_);
  return TakeActionsLocked(index);
}

std::vector<PlannedAction> ScanEvents::TakeActionsLocked(int32_t index) {
  // The actions of one report come right before it; whatever else waits
  // here (a report the host never copied) is stale.
  std::vector<PlannedAction> taken;
  for (IndexedAction& a : actions_) {
    if (a.index == index) taken.push_back(std::move(a.action));
  }
  actions_.clear();
  return taken;
}

std::vector<RepairEvent> ScanEvents::TakeRepairEvents() {
  std::lock_guard lock(mutex_);
  return std::exchange(repairEvents_, {});
}

void ScanEvents::Add(int code, const char* text) {
  // The report block and the text are valid only during this call: copy now,
  // outside the lock, and publish the copy.
  std::optional<FindingCopy> copy;
  if ((code == VYR_CB_FINDING || code == VYR_CB_PROCESS_FINDING) && text) {
    copy = CopyReport(*reinterpret_cast<const FindingReport*>(text),
                      code == VYR_CB_FINDING ? Source::kPattern : Source::kProcess);
  }
  std::lock_guard lock(mutex_);
  switch (code) {
    case VYR_CB_RECORD:
    case VYR_CB_PROCESS_FILE:
      ++progress_.done;
      progress_.current = text ? text : "";
      break;
    case VYR_CB_FINDING:
    case VYR_CB_PROCESS_FINDING:
      if (copy) {
        ++progress_.findings;
        copy->actions = TakeActionsLocked(copy->index);
        findings_.push_back(std::move(*copy));
      }
      break;
    case VYR_CB_FINDING_ACTION:
      if (auto action = ParseFindingAction(text ? text : ""))
        actions_.push_back(std::move(*action));
      break;
    case VYR_CB_SCAN_FINISHED:
    case VYR_CB_SCAN_STOPPED:
      // Code 2 also comes from VYR_ProcessLoadDB when a stop arrives while it
      // reads; only a running pattern scan ends with it.
      if (progress_.kind == ScanKind::kPattern) {
        finishCode_ = code;
        finishText_ = text ? text : "";
      }
      break;
    case VYR_CB_REPAIR_LINK:
    case VYR_CB_REPAIR_CHANGED: {
      // The engine announces an item (4) before it removes it, and names it
      // again when it turned out not to be the object copied: it stayed.
      const std::string item = RepairItemText(text);
      for (auto e = repairEvents_.rbegin(); e != repairEvents_.rend(); ++e) {
        if (e->code == VYR_CB_REPAIR_ITEM && e->text == item) {
          repairEvents_.erase(std::next(e).base());
          break;
        }
      }
      repairEvents_.push_back({code, item});
      break;
    }
    case VYR_CB_REPAIR_ITEM:
    case VYR_CB_REPAIR_NO_COPY:
    case VYR_CB_REPAIR_PROTECTED:
    case VYR_CB_REPAIR_NOT_EXACT:
    case VYR_CB_REPAIR_NOT_DEFERRED:
    case VYR_CB_REPAIR_DEFERRED:
      repairEvents_.push_back({code, RepairItemText(text)});
      break;
    case VYR_CB_PROCESS_FINISHED:
    case VYR_CB_PROCESS_STOPPED:
      if (progress_.kind == ScanKind::kProcess) {
        finishCode_ = code;
        finishText_ = text ? text : "";
      }
      break;
    default:
      break;
  }
  if (finishCode_) cv_.notify_all();
}

}  // namespace vyr::host
