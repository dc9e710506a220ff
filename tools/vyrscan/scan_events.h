// The host side of the callback protocol. The engine's callback carries no
// context pointer, so one process-wide sink receives every callback, copies
// each report while its block is valid, counts progress and wakes the host's
// thread when a scan sends its finishing code. Ctrl+C (and Ctrl+Break) ask
// the engine to stop through VYR_ScanStop; the host then waits for the stop
// callback as usual.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/vyrscan/findings.h"
#include "vyr/engine.h"

namespace vyr::host {

enum class ScanKind { kNone, kPattern, kProcess };

// One text the engine sent about an item while repairing: removed (code 4),
// left in place (9, 10, 11), or neither removed nor deferred (12).
struct RepairEvent {
  int code = VYR_CB_REPAIR_ITEM;
  std::string text;
};

struct ScanProgress {
  ScanKind kind = ScanKind::kNone;
  int done = 0;         // records announced (code 0) or files examined (code 5)
  std::string current;  // the threat name or the file path last announced
  int findings = 0;     // reports of this scan so far
};

class ScanEvents {
 public:
  static ScanEvents& Get();

  // The EngineCallback handed to SetVYRCallBack.
  static void VYR_CALL Callback(int code, const char* text);

  // Installs the console control handler; stop is what it calls (VYR_ScanStop).
  void InstallStopHandler(int(VYR_CALL* stop)());
  void RemoveStopHandler();

  // Starts counting for a scan about to be started.
  void Begin(ScanKind kind);

  // Waits for the finishing code of the current scan (1/2 or 6/7), calling
  // tick every interval meanwhile. After a stop request it waits at most
  // stopGrace for the stop callback; nullopt when that passes.
  std::optional<int> WaitForEnd(std::chrono::milliseconds interval,
                                const std::function<void()>& tick,
                                std::chrono::seconds stopGrace = std::chrono::seconds(60));

  ScanProgress Progress();
  // The text of the last finishing callback: empty for a stop, otherwise
  // what ended the scan (VYR_SCAN_END_DAMAGED, ...).
  std::string FinishText();
  std::vector<FindingCopy> TakeFindings();
  // The items VYR_Repair and VYR_AllRepair named since the last call.
  std::vector<RepairEvent> TakeRepairEvents();

  // True once Ctrl+C (or Ctrl+Break) was pressed.
  bool Interrupted() const { return interrupted_.load(); }

  // Called by the console control handler.
  void Interrupt();

 private:
  ScanEvents() = default;
  void Add(int code, const char* text);

  std::mutex mutex_;
  std::condition_variable cv_;
  ScanProgress progress_;
  std::vector<FindingCopy> findings_;
  std::vector<RepairEvent> repairEvents_;
  std::optional<int> finishCode_;
  std::string finishText_;
  std::atomic<bool> interrupted_{false};
  std::atomic<int(VYR_CALL*)()> stop_{nullptr};
  std::chrono::steady_clock::time_point interruptedAt_;
};

}  // namespace vyr::host
