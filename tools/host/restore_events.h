// What VYR_Restore tells the host, gathered in the order it came: the
// objects put back (callback 15), the ones kept because something else
// stands there now (16, "object TAB copy") and the ones not put back (17,
// "reason TAB object"). Both hosts show these lists instead of guessing
// from the archive what came back.
//
// The engine's callback carries no context, and the hosts register one
// process-wide callback for their scans: while a RestoreCapture lives, its
// own callback takes the restore's codes and hands every other code to the
// one it replaced.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vyr/engine.h"

namespace vyr::host {

struct KeptObject {
  std::string object;  // left as it stands
  std::string copy;    // where the backup's copy was written; empty for a registry value
  bool operator==(const KeptObject&) const = default;
};

struct SkippedObject {
  std::string reason;  // one of the VYR_RESTORE_* texts
  std::string object;
  bool operator==(const SkippedObject&) const = default;
};

struct RestoreCounts {
  std::size_t restored = 0, kept = 0, skipped = 0;
  bool operator==(const RestoreCounts&) const = default;
};

struct RestoreReport {
  std::vector<std::string> restored;
  std::vector<KeptObject> kept;
  std::vector<SkippedObject> skipped;

  RestoreCounts Counts() const { return {restored.size(), kept.size(), skipped.size()}; }
};

// Adds one callback to report. False, and nothing added, for a code that is
// not a restore's. A text without its TAB is all object (the copy, resp.
// the reason, is then empty).
bool AddRestoreEvent(RestoreReport& report, int code, const char* text);

enum class RestoreStatus { kRestored, kPartial, kNothing };

// VYR_Restore's result: 1 all back, 7 part, anything else nothing.
RestoreStatus StatusOfRestore(int result);

// "restored", "partial", "nothing restored".
const char* RestoreStatusName(RestoreStatus status);

// True for the reasons whose object is the archive itself (it cannot be
// opened, is damaged, holds no backup, or a volume has no room for it).
bool IsArchiveReason(const std::string& reason);

class RestoreCapture {
 public:
  using SetCallback = void(VYR_CALL*)(EngineCallback callback, const char* hostName);

  // Registers the capture's callback with set (the engine's SetVYRCallBack);
  // codes other than a restore's go on to previous, which is registered
  // again when the capture ends. One capture at a time.
  RestoreCapture(SetCallback set, EngineCallback previous, const char* hostName);
  ~RestoreCapture();

  RestoreCapture(const RestoreCapture&) = delete;
  RestoreCapture& operator=(const RestoreCapture&) = delete;

  // What came since the capture began, or since the last Take.
  RestoreReport Take();

 private:
  static void VYR_CALL Callback(int code, const char* text);

  SetCallback set_;
  EngineCallback previous_;
  std::string hostName_;
};

}  // namespace vyr::host
