/*
 * Collects the engine's restore callbacks into a RestoreReport and translates result codes for the
 * hosts. RestoreCapture resets one process-wide Sink, registers its static Callback, and puts the
 * previous callback back when destroyed. Callback files restore codes through AddRestoreEvent and
 * forwards the rest. Because the Sink is shared, a second capture alive at the same time would
 * clear the first one's report.
 */
#include "tools/host/restore_events.h"

#include <mutex>
#include <string_view>
#include <utility>

namespace vyr::host {

namespace {

// "a TAB b" as {a, b}. A text without its TAB is taken whole as the half
// that names the object: the first of "object TAB copy", the second of
// "reason TAB object".
std::pair<std::string, std::string> SplitAtTab(std::string_view text, bool objectFirst) {
  // Only the first TAB splits: "a\tb\tc" gives {"a", "b\tc"}.
  const std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos) {
    return objectFirst ? std::pair{std::string(text), std::string()}
                       : std::pair{std::string(), std::string(text)};
  }
  return {std::string(text.substr(0, tab)), std::string(text.substr(tab + 1))};
}

// The capture's state: the engine's callback reaches it through a plain
// function pointer.
struct Sink {
  // Guards both report and previous, which the callback may use while the host calls Take.
  std::mutex mutex;
  RestoreReport report;
  EngineCallback previous = nullptr;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

}  // namespace

bool AddRestoreEvent(RestoreReport& report, int code, const char* text) {
  // A null text is read as empty, so a restore code still adds its entry and the counts stay
  // right.
  const std::string_view t = text ? text : "";
  switch (code) {
    case VYR_CB_RESTORE_ITEM:
      report.restored.emplace_back(t);
      return true;
    case VYR_CB_RESTORE_KEPT: {
      auto [object, copy] = SplitAtTab(t, true);
      report.kept.push_back({std::move(object), std::move(copy)});
      return true;
    }
    case VYR_CB_RESTORE_SKIPPED: {
      auto [reason, object] = SplitAtTab(t, false);
      report.skipped.push_back({std::move(reason), std::move(object)});
      return true;
    }
    default:
      // Callback relies on this false to know that the code must be passed on.
      return false;
  }
}

RestoreStatus StatusOfRestore(int result) {
  switch (result) {
    case VYR_OK:
      return RestoreStatus::kRestored;
    case VYR_PARTIAL:
      return RestoreStatus::kPartial;
    default:
      return RestoreStatus::kNothing;
  }
}

const char* RestoreStatusName(RestoreStatus status) {
  switch (status) {
    case RestoreStatus::kRestored:
      return "restored";
    case RestoreStatus::kPartial:
      return "partial";
    case RestoreStatus::kNothing:
      break;
  }
  return "nothing restored";
}

bool IsArchiveReason(const std::string& reason) {
  return reason == VYR_RESTORE_CANNOT_OPEN || reason == VYR_RESTORE_DAMAGED ||
         reason == VYR_RESTORE_EMPTY || reason == VYR_RESTORE_NO_ROOM;
}

RestoreCapture::RestoreCapture(SetCallback set, EngineCallback previous, const char* hostName)
    : set_(set), previous_(previous), hostName_(hostName ? hostName : "") {
  {
    // The Sink is set up before the callback is registered, so an event that arrives at once finds
    // an empty report and the right previous callback.
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    sink.report = {};
    sink.previous = previous;
  }
  if (set_) set_(&RestoreCapture::Callback, hostName_.c_str());
}

RestoreCapture::~RestoreCapture() {
  // Registration is undone first and the Sink cleared afterwards; in the other order, an event in
  // between would find no previous callback and be dropped.
  if (set_) set_(previous_, hostName_.c_str());
  Sink& sink = TheSink();
  std::lock_guard lock(sink.mutex);
  sink.report = {};
  sink.previous = nullptr;
}

RestoreReport RestoreCapture::Take() {
  Sink& sink = TheSink();
  std::lock_guard lock(sink.mutex);
  // Moves the report out and leaves an empty one under the same lock, so an event lands in exactly
  // one Take.
  return std::exchange(sink.report, {});
}

void VYR_CALL RestoreCapture::Callback(int code, const char* text) {
  Sink& sink = TheSink();
  EngineCallback previous = nullptr;
  {
    std::lock_guard lock(sink.mutex);
    // The event is filed while the lock is held; previous is copied out below so that it can be
    // called without it.
    if (AddRestoreEvent(sink.report, code, text)) return;
    previous = sink.previous;
  }
  // Outside the lock: the other sink takes its own.
  if (previous) previous(code, text);
}

}  // namespace vyr::host
