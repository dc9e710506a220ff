// The main window: menus and accelerators, the findings list, the progress
// bar and the status bar, and the commands behind them. Engine work runs on
// the EngineWorker; its results come back as window messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/database_trust.h"
#include "tools/host/engine_library.h"
#include "tools/host/ignore_list.h"
#include "tools/host/restore_events.h"
#include "tools/vyrgui/engine_worker.h"
#include "tools/vyrgui/findings_list.h"
#include "tools/vyrgui/findings_model.h"
#include "tools/vyrgui/repair_summary.h"
#include "tools/vyrgui/scan_job.h"

namespace vyr::gui {

// What the program was started with, every default filled in.
struct Settings {
  std::string enginePath;
  std::string mainDb;           // empty: none yet (Scan > Open database)
  std::string processDb;        // empty: no process scan
  bool processDbGiven = false;  // on the command line: an opened database keeps it
  std::string signature;
  std::string backupDir;
  std::string ignoreListPath;
  host::TrustOptions trust;  // --trusted-key, --allow-unsigned, --strict
};

enum Command : int {
  kCmdScan = 1001,
  kCmdOpenDb,
  kCmdSaveReport,
  kCmdStop,
  kCmdExit,
  kCmdToggle,
  kCmdTickAll,
  kCmdUntickAll,
  kCmdNextFinding,
  kCmdPreviousFinding,
  kCmdRepair,
  kCmdIgnore,
  kCmdBackups,
  kCmdIgnoreList,
  kCmdAbout,
};

class MainWindow {
 public:
  MainWindow(Settings settings, std::unique_ptr<host::EngineLibrary> engine);
  ~MainWindow();

  // Creates and shows the window; false when Windows would not.
  bool Create(int show);

  // The message loop; returns the exit code.
  int Run();

  HWND handle() const { return window_; }
  const Settings& settings() const { return settings_; }
  const host::EngineExports& api() const { return engine_->api(); }
  EngineWorker& worker() { return worker_; }

  // Restores one archive on the worker; the result is shown over owner.
  void StartRestore(const std::string& archive, const std::string& threatName, HWND owner);

  // A message box over owner (the main window when null).
  int Ask(HWND owner, const std::string& message, UINT type);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void BuildMenu();
  void Layout();
  void SetStatus(const std::string& text);
  void SetTitleSuffix(const std::string& suffix);
  void UpdateMenu();

  void OnCommand(int id);
  void StartScan();
  void OpenDatabase();
  // Scan > Save report: what this session knows, as text.
  std::string SessionReportText() const;
  void StopScan();
  void OnProgress();
  void OnScanDone();
  void StartRepair();
  void OnRepairDone();
  void OnRestoreDone();
  void ToggleFocused();
  void IgnoreFocused();
  void TakeFindings();

  Settings settings_;
  // The checked database copies the engine reads: declared before the
  // engine, so that they go only after it.
  std::vector<host::CheckedDatabase> databases_;
  std::unique_ptr<host::EngineLibrary> engine_;
  host::IgnoreList ignore_;
  FindingsModel model_;
  FindingsList list_;
  EngineWorker worker_;
  ScanTotals totals_;
  ScanResult scanResult_;
  RepairRun repairRun_;
  std::string scanStatus_;               // the status line of the last scan (UTF-8)
  std::string lastRepairReport_;         // the report of the last repair (UTF-8)
  std::atomic<bool> repairStop_{false};  // Esc during a repair
  int restoreResult_ = 0;
  host::RestoreReport restoreReport_;  // written by the worker, read once it is joined
  std::string restoreArchive_, restoreThreat_;
  HWND restoreOwner_ = nullptr;
  enum class Job { kNone, kScan, kRepair, kRestore } job_ = Job::kNone;
  bool stopAsked_ = false;
  bool closeAsked_ = false;

  HWND window_ = nullptr;
  HWND progress_ = nullptr;
  HWND status_ = nullptr;
  HMENU menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
};

}  // namespace vyr::gui
