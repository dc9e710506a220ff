// The host side of the callback protocol. The engine's callback carries no
// context pointer, so one process-wide sink receives every callback, copies
// each report while its block is valid, counts progress and wakes the host's
// thread when a scan sends its finishing code. A stop request (a console's
// Ctrl+C, a window's Stop button) reaches the engine through VYR_ScanStop; the
// host then waits for the stop callback as usual. The sink has no console or
// window of its own: each host wires its stop request to Interrupt.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/findings.h"
#include "tools/host/repair_outcome.h"
#include "vyr/engine.h"

namespace vyr::host {

enum class ScanKind { kNone, kPattern, kProcess };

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

  // What Interrupt calls to stop a running scan (the engine's VYR_ScanStop);
  // null once the engine is unloaded.
  void SetStop(int(VYR_CALL* stop)());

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
  // The actions callback 19 announced for the finding at `index` and not
  // yet given to a copy: VYR_FileScan's report, which comes as a result.
  std::vector<PlannedAction> TakeActions(int32_t index);
  // The items VYR_Repair and VYR_AllRepair named since the last call.
  std::vector<RepairEvent> TakeRepairEvents();

  // True once a stop was requested (and not cleared since).
  bool Interrupted() const { return interrupted_.load(); }

  // Requests a stop: calls the stop function and wakes WaitForEnd. Safe from
  // any thread, and from a console control handler.
  void Interrupt();

  // Forgets an earlier stop request: a host that scans more than once in
  // one run calls it before starting the next scan.
  void ClearInterrupt();

 private:
  ScanEvents() = default;
  void Add(int code, const char* text);
  std::vector<PlannedAction> TakeActionsLocked(int32_t index);

  std::mutex mutex_;
  std::condition_variable cv_;
  ScanProgress progress_;
  std::vector<FindingCopy> findings_;
  std::vector<RepairEvent> repairEvents_;
  std::vector<IndexedAction> actions_;  // announced, their report not yet copied
  std::optional<int> finishCode_;
  std::string finishText_;
  std::atomic<bool> interrupted_{false};
  std::atomic<int(VYR_CALL*)()> stop_{nullptr};
  std::chrono::steady_clock::time_point interruptedAt_;
};

}  // namespace vyr::host
