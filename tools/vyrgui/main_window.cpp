/*
 * Puts the engine behind a main window: menu and keys start jobs, a list shows the findings, and a
 * status bar and title tell the outcome. Scan, repair and restore run one at a time on a worker
 * thread. The starting method sets job_ and gives the worker a function that writes into a result
 * member, and Handle joins the worker on the job's done message before the matching On...Done
 * method reads that member. Findings pass from the scan events into model_, and list_ is filled
 * from model_. Paths in settings_ and findings in model_ stay in the system code page, as the
 * engine takes them, and become UTF-8 on the way to the screen or a report.
 */
#include "tools/vyrgui/main_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "tools/host/backups.h"
#include "tools/host/database_version.h"
#include "tools/host/fixer_schedule.h"
#include "tools/host/scan_events.h"
#include "tools/vyrgui/backups_view.h"
#include "tools/vyrgui/ignore_view.h"
#include "tools/vyrgui/remembered_db.h"
#include "tools/vyrgui/repair_job.h"
#include "tools/vyrgui/repair_plan.h"
#include "tools/vyrgui/report_view.h"
#include "tools/vyrgui/restore_summary.h"
#include "tools/vyrgui/session_report.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"
#include "vyr/version.h"

namespace vyr::gui {

namespace {

constexpr wchar_t kClassName[] = L"VyrMainWindow";
// Handle tells the list's notifications from those of the other children by this id.
constexpr int kListId = 10;
// Private messages from the worker's side to this window. The progress message counts only during
// a scan; the other three each end one kind of job. The values must stay distinct, as Handle
// switches on them.
constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kScanDoneMessage = WM_APP + 2;
constexpr UINT kRepairDoneMessage = WM_APP + 3;
constexpr UINT kRestoreDoneMessage = WM_APP + 4;

void AddItem(HMENU menu, int id, const char* title) {
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), FromUtf8(title).c_str());
}

// With MF_POPUP the id parameter carries the submenu's handle. The bar then owns the popup and
// destroys it along with itself.
void AddPopup(HMENU bar, HMENU popup, const char* title) {
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), FromUtf8(title).c_str());
}

std::string FindingCount(int n) {
  return text::Count(n, text::kFindingOne, text::kFindingMany);
}

// The title's ending after a scan, with the findings the list shows now.
std::string FindingsTitle(int shown) {
  // Ignored findings are not in `shown`, so a scan that met nothing but ignored ones also ends
  // with the no-threats title.
  return shown == 0 ? std::string(text::kTitleNoThreats)
                    : text::Format(text::kTitleFinished, {FindingCount(shown)});
}

std::string DatabaseStatus(const std::string& mainDb) {
  return text::Format(text::kStatusDatabase,
                      {host::VersionText(host::ReadDatabaseVersion(mainDb))});
}

std::string ReadyStatus(const std::string& mainDb) {
  return std::string(text::kStatusReady) + " " + DatabaseStatus(mainDb);
}

// The status after a scan ends with the main database's version, which
// the user may be asked for.
std::string FinishedStatus(int shown, std::size_t ignored, int checks, const std::string& mainDb) {
  // Both texts get the same three values in the same order: findings shown, findings ignored,
  // checks made. Keep that order when changing either text.
  return text::Format(shown == 0 ? text::kStatusNoThreats : text::kStatusFinished,
                      {FindingCount(shown), std::to_string(ignored), std::to_string(checks)}) +
         " " + DatabaseStatus(mainDb);
}

// The engine's texts are in the system code page; the window's in UTF-8.
// The engine's texts are in the system code page; the window's in UTF-8.
host::FindingCopy InUtf8(host::FindingCopy finding) {
  // The finding is taken by value, so the model's own copy keeps the engine's bytes, which
  // StartRepair needs unchanged. Convert once only: a second pass would garble letters outside
  // ASCII.
  finding.threatName = AnsiToUtf8(finding.threatName);
  for (host::PlannedAction& a : finding.actions) {
    a.data = AnsiToUtf8(a.data);
    a.object = AnsiToUtf8(a.object);
  }
  return finding;
}

RepairRun InUtf8(RepairRun run) {
  run.backupDir = AnsiToUtf8(run.backupDir);
  run.fixScript = AnsiToUtf8(run.fixScript);
  for (FindingRepair& f : run.findings) {
    f.threatName = AnsiToUtf8(f.threatName);
    for (host::RepairEvent& e : f.events) e.text = AnsiToUtf8(e.text);
  }
  // These events are held apart from those inside each finding, so they need their own conversion.
  for (host::RepairEvent& e : run.allRepairEvents) e.text = AnsiToUtf8(e.text);
  return run;
}

host::RestoreReport InUtf8(host::RestoreReport report) {
  for (std::string& object : report.restored) object = AnsiToUtf8(object);
  for (host::KeptObject& k : report.kept) {
    k.object = AnsiToUtf8(k.object);
    k.copy = AnsiToUtf8(k.copy);
  }
  for (host::SkippedObject& s : report.skipped) {
    s.reason = AnsiToUtf8(s.reason);
    s.object = AnsiToUtf8(s.object);
  }
  return report;
}

}  // namespace

// Only stores its arguments; the window, its children and the ignore list come with Create.
MainWindow::MainWindow(Settings settings, std::unique_ptr<host::EngineLibrary> engine)
    : settings_(std::move(settings)), engine_(std::move(engine)) {}

MainWindow::~MainWindow() {
  // The worker's function writes into members of this object and calls the engine's exports, so it
  // must have ended before either goes.
  worker_.Join();
  // Frees the engine's results before the library goes.
  if (engine_) engine_->api().Release();
  // An accelerator table belongs to no window and has to be destroyed by hand, unlike the menu,
  // which goes with the window it is set on.
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
}

// Without an owner the box belongs to the main window. It runs its own message loop until
// answered, so posted messages still reach Handle while Ask waits. Returns the id of the button
// pressed.
int MainWindow::Ask(HWND owner, const std::string& message, UINT type) {
  return MessageBoxW(owner ? owner : window_, FromUtf8(message).c_str(),
                     FromUtf8(text::kMessageTitle).c_str(), type);
}

// CreateWindowExW sends WM_CREATE before it returns, so the children, the menu and the ignore list
// are ready before the window is first shown. False means that the class or the window could not
// be made.
bool MainWindow::Create(int show) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  // Win32 wants a system colour's index plus one here, so that index 0 is not taken for "no
  // brush".
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) return false;
  // The last argument, this, comes back in WM_NCCREATE, where Proc ties the object to the window.
  window_ = CreateWindowExW(0, kClassName, FromUtf8(text::kAppTitle).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1000, 700, nullptr,
                            nullptr, instance, this);
  if (!window_) return false;
  ShowWindow(window_, show);
  UpdateWindow(window_);
  return true;
}

void MainWindow::BuildMenu() {
  HMENU scan = CreatePopupMenu();
  AddItem(scan, kCmdOpenDb, text::kMenuOpenDb);
  AddItem(scan, kCmdSaveReport, text::kMenuSaveReport);
  AppendMenuW(scan, MF_SEPARATOR, 0, nullptr);
  AddItem(scan, kCmdScan, text::kMenuScanStart);
  AddItem(scan, kCmdStop, text::kMenuScanStop);
  AppendMenuW(scan, MF_SEPARATOR, 0, nullptr);
  AddItem(scan, kCmdExit, text::kMenuExit);
  HMENU findings = CreatePopupMenu();
  AddItem(findings, kCmdToggle, text::kMenuToggle);
  AddItem(findings, kCmdTickAll, text::kMenuTickAll);
  AddItem(findings, kCmdUntickAll, text::kMenuUntickAll);
  AppendMenuW(findings, MF_SEPARATOR, 0, nullptr);
  AddItem(findings, kCmdRepair, text::kMenuRepair);
  AddItem(findings, kCmdIgnore, text::kMenuIgnore);
  HMENU tools = CreatePopupMenu();
  AddItem(tools, kCmdBackups, text::kMenuBackups);
  AddItem(tools, kCmdIgnoreList, text::kMenuIgnoreList);
  AppendMenuW(tools, MF_SEPARATOR, 0, nullptr);
  AddItem(tools, kCmdAbout, text::kMenuAbout);
  menu_ = CreateMenu();
  AddPopup(menu_, scan, text::kMenuScan);
  AddPopup(menu_, findings, text::kMenuFindings);
  AddPopup(menu_, tools, text::kMenuTools);
  // From here the window owns the menu; menu_ is kept so that UpdateMenu can grey its items.
  SetMenu(window_, menu_);

  // Run offers each key to this table before the list sees it, so Space and Ctrl+A act on the
  // ticks and not on the list view's own selection. Next and previous finding have keys but no
  // menu item.
  ACCEL keys[] = {
      {FVIRTKEY, VK_F5, kCmdScan},
      {FVIRTKEY | FCONTROL, 'O', kCmdOpenDb},
      {FVIRTKEY | FCONTROL, 'S', kCmdSaveReport},
      {FVIRTKEY, VK_ESCAPE, kCmdStop},
      {FVIRTKEY, VK_SPACE, kCmdToggle},
      {FVIRTKEY | FCONTROL, 'A', kCmdTickAll},
      {FVIRTKEY | FCONTROL, 'U', kCmdUntickAll},
      {FVIRTKEY | FCONTROL, VK_DOWN, kCmdNextFinding},
      {FVIRTKEY | FCONTROL, VK_UP, kCmdPreviousFinding},
      {FVIRTKEY | FCONTROL, 'R', kCmdRepair},
      {FVIRTKEY | FCONTROL, 'I', kCmdIgnore},
      {FVIRTKEY | FCONTROL, 'B', kCmdBackups},
      {FVIRTKEY | FCONTROL, 'L', kCmdIgnoreList},
  };
  accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

// Stacks the list, the progress bar and the status bar from top to bottom. The children must exist
// by then, which WM_CREATE sees to.
void MainWindow::Layout() {
  RECT client{};
  GetClientRect(window_, &client);
  // A status bar places and sizes itself when it gets WM_SIZE, whatever the parameters, so its
  // height is measured only after this.
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT statusArea{};
  GetWindowRect(status_, &statusArea);
  const int statusHeight = statusArea.bottom - statusArea.top;
  const int margin = 6, progressHeight = 18;
  const int bottom = client.bottom - statusHeight;
  // With a client height of 600 and a status bar of 22, bottom is 578: the progress bar covers 554
  // to 572, and the list starts at 6 with height 542 and ends at 548, which leaves a margin of 6
  // on each side of the bar.
  MoveWindow(progress_, margin, bottom - margin - progressHeight, client.right - 2 * margin,
             progressHeight, TRUE);
  MoveWindow(list_.handle(), margin, margin, client.right - 2 * margin,
             bottom - 3 * margin - progressHeight, TRUE);
  // Comes after the move, since the columns are fitted to the list's new width.
  list_.FitColumns();
}

void MainWindow::SetStatus(const std::string& value) {
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(FromUtf8(value).c_str()));
}

// An empty suffix brings back the bare program name.
void MainWindow::SetTitleSuffix(const std::string& suffix) {
  std::string title = text::kAppTitle;
  if (!suffix.empty()) title += " - " + suffix;
  SetWindowTextW(window_, FromUtf8(title).c_str());
}

// Works from worker_.Busy() and job_, so call it after worker_.Start has run or after the worker
// was joined, and again whenever the list becomes empty or stops being so. Greying is only the
// visible half: the methods behind the commands check Busy themselves.
void MainWindow::UpdateMenu() {
  const bool busy = worker_.Busy();
  const bool scanning = busy && job_ == Job::kScan;
  const bool any = !model_.shown().empty();
  auto enable = [&](int id, bool on) {
    // MF_BYCOMMAND finds the item in the submenus too, so the bar's handle is enough.
    EnableMenuItem(menu_, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  };
  enable(kCmdScan, !busy);
  // A scan and a repair can be stopped; a restore runs to its end.
  enable(kCmdStop, scanning || (busy && job_ == Job::kRepair));
  for (int id : {kCmdToggle, kCmdTickAll, kCmdUntickAll, kCmdRepair, kCmdIgnore}) {
    enable(id, !busy && any);
  }
  enable(kCmdBackups, !busy);
  enable(kCmdIgnoreList, !busy);
  DrawMenuBar(window_);
}

int MainWindow::Run() {
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop on
  // both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A key that was turned into a command must not be dispatched as well, or the focused control
    // would act on it a second time.
    if (TranslateAcceleratorW(window_, accelerators_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MainWindow::Proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // CreateWindowExW has not returned yet, and WM_CREATE already uses window_, so the handle is
    // stored here.
    self->window_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A few messages, such as the first WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object
  // is tied to the window yet.
  if (!self) return DefWindowProcW(hwnd, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT MainWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE: {
      HINSTANCE instance = GetModuleHandleW(nullptr);
      list_.Create(window_, kListId);
      progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  window_, nullptr, instance, nullptr);
      status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                                0, 0, 0, window_, nullptr, instance, nullptr);
      BuildMenu();
      std::vector<std::string> problems;
      try {
        // If Load throws, the assignment does not happen: ignore_ stays as it was, the reason
        // joins the other problems, and the window still opens.
        ignore_ = host::IgnoreList::Load(settings_.ignoreListPath, &problems);
      } catch (const std::exception& e) {
        problems.push_back(e.what());
      }
      if (!problems.empty()) {
        std::string all;
        for (const std::string& p : problems) all += AnsiToUtf8(p) + "\n";
        // Shown from within WM_CREATE, so this box appears before the main window does.
        Ask(nullptr,
            text::Format(text::kIgnoreProblems, {AnsiToUtf8(settings_.ignoreListPath), all}),
            MB_ICONWARNING | MB_OK);
      }
      SetStatus(settings_.mainDb.empty() ? text::kStatusNoDb : ReadyStatus(settings_.mainDb));
      UpdateMenu();
      SetFocus(list_.handle());
      return 0;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(l);
      info->ptMinTrackSize = {420, 260};
      return 0;
    }
    // The frame has no use for the keyboard, so focus goes on to the list whenever the window gets
    // it.
    case WM_SETFOCUS:
      SetFocus(list_.handle());
      return 0;
    case WM_COMMAND:
      // The low word is the command id, whether it came from the menu or from a key.
      OnCommand(LOWORD(w));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      // Only this notification code of the list promises that l points to an NMLISTVIEW, so both
      // checks come before the cast.
      if (header->idFrom == kListId && header->code == LVN_ITEMCHANGED) {
        list_.OnItemChanged(model_, *reinterpret_cast<const NMLISTVIEW*>(l));
      }
      return 0;
    }
    case kProgressMessage:
      OnProgress();
      return 0;
    case kScanDoneMessage:
      // Joining comes first in all three done cases: afterwards the thread no longer writes its
      // result member, and the handler finds the worker idle and may enable the menu or open a
      // window.
      worker_.Join();
      OnScanDone();
      return 0;
    case kRepairDoneMessage:
      worker_.Join();
      OnRepairDone();
      return 0;
    case kRestoreDoneMessage:
      worker_.Join();
      OnRestoreDone();
      return 0;
    case WM_CLOSE:
      // The engine's thread must end before the engine is unloaded.
      if (worker_.Busy()) {
        closeAsked_ = true;
        if (job_ == Job::kScan) StopScan();
        return 0;
      }
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void MainWindow::OnCommand(int id) {
  switch (id) {
    case kCmdScan:
      StartScan();
      break;
    case kCmdOpenDb:
      OpenDatabase();
      break;
    case kCmdSaveReport:
      if (!worker_.Busy()) SaveReport(window_, SessionReportText());
      break;
    case kCmdStop:
      StopScan();
      break;
    case kCmdExit:
      // Goes through WM_CLOSE like the window's own close button, so the check for a running job
      // applies here too.
      PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case kCmdToggle:
      ToggleFocused();
      break;
    case kCmdTickAll:
    case kCmdUntickAll:
      if (worker_.Busy()) break;
      model_.TickAll(id == kCmdTickAll);
      // The findings stay the same, so only their ticks are redrawn and the list keeps its place.
      for (std::size_t i = 0; i < model_.shown().size(); ++i) list_.ShowTick(model_, i);
      break;
    case kCmdNextFinding:
      list_.MoveToFinding(model_, 1);
      break;
    case kCmdPreviousFinding:
      list_.MoveToFinding(model_, -1);
      break;
    case kCmdRepair:
      StartRepair();
      break;
    case kCmdIgnore:
      IgnoreFocused();
      break;
    case kCmdBackups:
      if (!worker_.Busy()) ShowBackups(*this);
      break;
    case kCmdIgnoreList:
      if (!worker_.Busy()) ShowIgnoreList(*this, ignore_);
      break;
    case kCmdAbout: {
      const auto orNone = [](const std::string& path) {
        return path.empty() ? std::string(text::kAboutNone) : AnsiToUtf8(path);
      };
      const auto version = [](const std::string& path) {
        return path.empty() ? std::string() : host::VersionText(host::ReadDatabaseVersion(path));
      };
      Ask(nullptr,
          text::Format(text::kAbout, {VYR_VERSION_TEXT, AnsiToUtf8(settings_.enginePath),
                                      orNone(settings_.mainDb), orNone(settings_.processDb),
                                      version(settings_.mainDb), version(settings_.processDb)}),
          MB_ICONINFORMATION | MB_OK);
      break;
    }
    default:
      break;
  }
}

void MainWindow::StartScan() {
  if (worker_.Busy()) return;
  if (settings_.mainDb.empty()) {
    Ask(nullptr, text::kNoDbToScan, MB_ICONINFORMATION | MB_OK);
    return;
  }
  model_.Clear();
  list_.Fill(model_);
  // Throws away findings left over from an earlier run, which would otherwise turn up as results
  // of this one.
  host::ScanEvents::Get().TakeFindings();
  stopAsked_ = false;
  job_ = Job::kScan;
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  SetStatus(text::kStatusLoading);
  SetTitleSuffix(text::kTitleScanning);
  // The request copies the paths and options, so the thread does not read settings_. databases_ is
  // the exception: it goes by pointer and belongs to the scan until the worker is joined.
  ScanRequest request{settings_.mainDb, settings_.processDb, settings_.signature, settings_.trust,
                      &databases_};
  const host::EngineExports* api = &engine_->api();
  // api, a plain pointer, and request are captured by value, as this method returns while the scan
  // is still running. totals_ is shared with OnProgress, which reads it during the scan.
  worker_.Start(window_, kScanDoneMessage, [this, api, request] {
    scanResult_ = RunScan(*api, request, totals_, window_, kProgressMessage);
  });
  // Must follow Start, as the menu state depends on the worker being busy.
  UpdateMenu();
}

// Gathers settings, the last scan, the last repair and the backups into one text. It reads
// databases_, which a running scan may be filling, so OnCommand calls it only when the worker is
// idle.
std::string MainWindow::SessionReportText() const {
  SessionFacts facts;
  facts.program = std::string("vyrgui ") + VYR_VERSION_TEXT;
  facts.engine = AnsiToUtf8(settings_.enginePath);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char time[32];
  std::snprintf(time, sizeof time, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  facts.time = time;
  for (const auto& [what, path] : {std::pair{"Main database", settings_.mainDb},
                                   std::pair{"Process database", settings_.processDb}}) {
    ReportedDatabase db{what, AnsiToUtf8(path), host::ReadDatabaseVersion(path), "not checked"};
    // What the last scan checked says more: its trust, and the version of
    // the very bytes it loaded.
    for (const host::CheckedDatabase& checked : databases_) {
      // Compares the paths as plain strings in the system code page, before any conversion. A
      // database that the last scan did not check finds no match and keeps "not checked".
      if (checked.path() == path) {
        db.version = checked.version();
        db.trust = checked.trust();
      }
    }
    facts.databases.push_back(std::move(db));
  }
  facts.scanStatus = scanStatus_;
  for (const ShownFinding& s : model_.shown()) facts.findings.push_back(InUtf8(s.finding));
  for (const host::FindingCopy& f : model_.ignored()) facts.ignored.push_back(InUtf8(f));
  facts.lastRepair = lastRepairReport_;
  facts.backupDir = AnsiToUtf8(settings_.backupDir);
  try {
    // Each archive is taken by value because its texts are converted in place and then moved into
    // the report.
    for (host::BackupArchive a : host::ListBackups(settings_.backupDir)) {
      a.file = AnsiToUtf8(a.file);
      a.name.threatName = AnsiToUtf8(a.name.threatName);
      facts.backups.push_back(std::move(a));
    }
  } catch (const std::exception&) {
    // No backup folder yet: no backups.
  }
  return SessionReport(facts);
}

void MainWindow::OpenDatabase() {
  if (worker_.Busy()) return;
  // The dialog reads its first suggestion from this buffer, so it must start as an empty string.
  wchar_t path[MAX_PATH] = L"";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  // Pairs of label and pattern, each ended by a null; the literal's own final null closes the
  // list.
  dialog.lpstrFilter = L"Signature databases (*.db)\0*.db\0All files\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  // The dialog structure holds only a pointer, so the converted title needs a variable that lives
  // until the dialog returns.
  const std::wstring title = FromUtf8(text::kOpenDbTitle);
  dialog.lpstrTitle = title.c_str();
  // OFN_NOCHANGEDIR keeps the dialog from moving the program's current folder, on which relative
  // paths depend.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return;  // cancelled
  settings_.mainDb = ToAnsi(path);
  // The process database of the same set, unless the command line chose one.
  if (!settings_.processDbGiven) {
    // C:\Sets\new.db gives the folder C:\Sets and the candidate C:\Sets\process.db.
    const std::string folder = settings_.mainDb.substr(0, settings_.mainDb.find_last_of('\\'));
    const std::string beside = folder + "\\process.db";
    // With no such file the path is emptied, so the process database of the former set is not
    // scanned together with the new main one.
    settings_.processDb =
        GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES ? beside : std::string();
  }
  // The findings listed so far came from the database used before.
  model_.Clear();
  list_.Fill(model_);
  SetTitleSuffix("");
  // A failure here concerns only the next start; the opened database is used in this session
  // either way.
  if (!RememberMainDb(settings_.mainDb)) {
    Ask(nullptr, text::kDbNotRemembered, MB_ICONWARNING | MB_OK);
  }
  SetStatus(text::Format(text::kStatusDbOpened, {AnsiToUtf8(settings_.mainDb)}) + " " +
            DatabaseStatus(settings_.mainDb));
}

// One command for two jobs: a repair is stopped through a flag, a scan through the engine. In both
// cases the job still ends with its done message, and until then the worker counts as busy.
void MainWindow::StopScan() {
  if (worker_.Busy() && job_ == Job::kRepair) {
    repairStop_ = true;
    SetStatus(text::kStatusStoppingRepair);
    return;
  }
  if (!worker_.Busy() || job_ != Job::kScan) return;
  // Set before the status changes: OnProgress then leaves the status line alone, so a late
  // progress message does not overwrite the stopping text.
  stopAsked_ = true;
  // One of the two exports a host may call while a scan runs.
  api().ScanStop();
  SetStatus(text::kStatusStopping);
}

void MainWindow::TakeFindings() {
  std::vector<host::FindingCopy> found = host::ScanEvents::Get().TakeFindings();
  // Progress messages often bring nothing new, and the return spares a refill of the whole list.
  if (found.empty()) return;
  model_.Add(std::move(found), ignore_);
  list_.Fill(model_);
}

void MainWindow::OnProgress() {
  // A progress message can still be waiting in the queue when its scan has ended; it is dropped
  // here.
  if (job_ != Job::kScan || !worker_.Busy()) return;
  // Comes before the check of stopAsked_, so findings made before the scan really ends still reach
  // the list.
  TakeFindings();
  if (stopAsked_) return;
  const host::ScanProgress p = host::ScanEvents::Get().Progress();
  const bool pattern = totals_.kind == static_cast<int>(host::ScanKind::kPattern);
  // A pattern scan is measured in records, the other kind in files; p.done is set against the
  // matching total.
  const int total = pattern ? totals_.records.load() : totals_.files.load();
  // The total can still be 0 early on. The range then becomes 0 to 1, since an empty range could
  // show no progress.
  SendMessageW(progress_, PBM_SETRANGE32, 0, total > 0 ? total : 1);
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(p.done), 0);
  SetStatus(text::Format(pattern ? text::kStatusPatternScan : text::kStatusProcessScan,
                         {std::to_string(p.done), std::to_string(total),
                          std::to_string(api().ScanCount()), AnsiToUtf8(p.current)}));
}

void MainWindow::OnScanDone() {
  job_ = Job::kNone;
  // Findings reported after the last progress message are still waiting and must be in the model
  // before they are counted.
  TakeFindings();
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  const int shown = static_cast<int>(model_.shown().size());
  if (!scanResult_.error.empty()) {
    SetStatus(text::kStatusFailed);
    SetTitleSuffix(text::kTitleFailed);
    UpdateMenu();
    if (!closeAsked_) Ask(nullptr, scanResult_.error, MB_ICONERROR | MB_OK);
  } else if (scanResult_.stopped) {
    // Kept in scanStatus_ as well as shown, because the session report quotes it later, when the
    // status bar may say something else.
    scanStatus_ = text::Format(text::kStatusStopped, {FindingCount(shown)});
    SetStatus(scanStatus_);
    SetTitleSuffix(text::kTitleStopped);
  } else {
    scanStatus_ =
        FinishedStatus(shown, model_.ignored().size(), scanResult_.checks, settings_.mainDb);
    SetStatus(scanStatus_);
    SetTitleSuffix(FindingsTitle(shown));
  }
  UpdateMenu();
  // An unsigned database allowed, or an older one than before: said once.
  if (scanResult_.error.empty() && !scanResult_.warning.empty() && !closeAsked_) {
    Ask(nullptr, scanResult_.warning, MB_ICONWARNING | MB_OK);
  }
  // Asks again for the close that WM_CLOSE put off while the scan ran; the worker is idle now, so
  // this one goes through.
  if (closeAsked_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void MainWindow::ToggleFocused() {
  if (worker_.Busy()) return;
  const std::optional<std::size_t> f = list_.FocusedFinding(model_);
  if (!f) return;
  // *f is a position in shown(), not the engine's own index of the finding.
  model_.SetTicked(*f, !model_.shown()[*f].ticked);
  list_.ShowTick(model_, *f);
}

void MainWindow::IgnoreFocused() {
  if (worker_.Busy()) return;
  const std::optional<std::size_t> f = list_.FocusedFinding(model_);
  if (!f) {
    Ask(nullptr, text::kIgnoreNoFinding, MB_ICONINFORMATION | MB_OK);
    return;
  }
  const std::string name = AnsiToUtf8(model_.shown()[*f].finding.threatName);
  if (Ask(nullptr, text::Format(text::kConfirmIgnore, {name}), MB_ICONQUESTION | MB_YESNO) !=
      IDYES) {
    return;
  }
  // Changes the model and the list of ignored findings together, so the position in f must not be
  // used after this. If the save below fails, the finding still stays ignored in this session.
  model_.Ignore(*f, ignore_);
  if (!ignore_.Save(settings_.ignoreListPath)) {
    Ask(nullptr, text::Format(text::kIgnoreSaveFailed, {AnsiToUtf8(settings_.ignoreListPath)}),
        MB_ICONERROR | MB_OK);
  }
  list_.Fill(model_);
  const int shown = static_cast<int>(model_.shown().size());
  // The finding counts are new, while the number of checks is still that of the last scan.
  SetStatus(FinishedStatus(shown, model_.ignored().size(), scanResult_.checks, settings_.mainDb));
  SetTitleSuffix(FindingsTitle(shown));
  UpdateMenu();
}

// Asks first, then prepares the backup folder, and only then starts the worker. Each way out
// before that leaves job_ and the findings untouched.
void MainWindow::StartRepair() {
  if (worker_.Busy()) return;
  const int ticked = model_.TickedCount();
  if (ticked == 0) {
    Ask(nullptr, text::kNothingTicked, MB_ICONINFORMATION | MB_OK);
    return;
  }
  const std::string folder = AnsiToUtf8(settings_.backupDir);
  // What the repair will do, item by item, before anything is touched.
  std::vector<host::FindingCopy> plan;
  for (const ShownFinding& s : model_.shown()) {
    if (s.ticked) plan.push_back(InUtf8(s.finding));
  }
  if (!AskWithReportView(
          window_, text::Format(text::kPlanTitle, {PlanHeading(plan), folder}).c_str(),
          {{text::kColumnFinding, 180}, {text::kColumnAction, 220}, {text::kColumnObject, 600}},
          PlanRows(plan), PlanReport(plan, folder), text::kButtonRepair)) {
    return;
  }
  // An empty string means the folder is ready. It is prepared only after the user agreed, so a
  // cancelled plan creates nothing.
  if (const std::string why = PrepareBackupFolder(settings_.backupDir); !why.empty()) {
    Ask(nullptr, text::Format(text::kErrorBackupFolder, {folder, why}), MB_ICONERROR | MB_OK);
    return;
  }
  std::vector<RepairTarget> targets;
  for (const ShownFinding& s : model_.shown()) {
    // Takes the engine's index and the unconverted name from the model, not from plan, whose texts
    // are already UTF-8 for display.
    if (s.ticked) targets.push_back({s.finding.index, s.finding.threatName});
  }
  job_ = Job::kRepair;
  SetStatus(text::kStatusRepairing);
  SetTitleSuffix(text::kTitleRepairing);
  const host::EngineExports* api = &engine_->api();
  const std::string backupDir = settings_.backupDir;
  // Cleared before the thread starts, or a stop asked during an earlier repair would carry over to
  // this one.
  repairStop_ = false;
  worker_.Start(window_, kRepairDoneMessage, [this, api, targets, backupDir] {
    repairRun_ = RunRepair(*api, targets, backupDir, repairStop_);
  });
  UpdateMenu();
}

void MainWindow::OnRepairDone() {
  job_ = Job::kNone;
  // The exchange leaves repairRun_ empty, so no result of this run can be mistaken for one of the
  // next.
  const RepairRun run = InUtf8(std::exchange(repairRun_, {}));
  const RepairSummary summary = Summarise(run);
  // Only findings removed in full are handed over here, so that those with work left can stay in
  // the list.
  model_.Repaired(summary.fullyRemoved);
  list_.Fill(model_);
  SetStatus(RepairStatus(summary));
  SetTitleSuffix(run.stopped ? text::kTitleRepairStopped : text::kTitleRepaired);
  UpdateMenu();
  // The largest size_t serves as "no limit" on the lines. The text is kept for the session report
  // as well as shown below.
  lastRepairReport_ = RepairReport(run, summary, std::numeric_limits<std::size_t>::max());
  ShowReportView(
      window_, text::Format(text::kRepairResultTitle, {RepairHeading(summary)}).c_str(),
      {{text::kColumnFinding, 180}, {text::kColumnOutcome, 260}, {text::kColumnObject, 560}},
      RepairRows(run, summary), lastRepairReport_);
  // The question comes up only when the repair left something deferred, as && stops at the first
  // false.
  if (summary.deferred && Ask(nullptr, text::kOfferFixer, MB_ICONQUESTION | MB_YESNO) == IDYES) {
    const host::FixerSchedule schedule = host::ScheduleFixer(kHostName);
    if (schedule.scheduled) {
      Ask(nullptr, text::Format(text::kFixerScheduled, {AnsiToUtf8(schedule.command)}),
          MB_ICONINFORMATION | MB_OK);
    } else {
      // A missing fixer is named by the path where it was looked for; a failed write names the
      // registry value and the system's reason.
      const std::string detail =
          schedule.fixerMissing
              ? AnsiToUtf8(schedule.fixerPath)
              : std::string("HKCU\\") + host::kRunOnceKey + "\\" + host::kRunOnceValue + ": " +
                    AnsiToUtf8(host::SystemMessage(static_cast<DWORD>(schedule.status)));
      Ask(nullptr,
          text::Format(schedule.fixerMissing ? text::kFixerNotFound : text::kFixerNotWritten,
                       {detail}),
          MB_ICONERROR | MB_OK);
    }
  }
}

// archive goes to the engine as it is, in the system code page; the members keep it, the threat's
// name and the owner for OnRestoreDone. Does nothing while another job runs.
void MainWindow::StartRestore(const std::string& archive, const std::string& threatName,
                              HWND owner) {
  if (worker_.Busy()) return;
  job_ = Job::kRestore;
  restoreArchive_ = archive;
  restoreThreat_ = threatName;
  restoreOwner_ = owner;
  SetStatus(text::kStatusRestoring);
  SetTitleSuffix(text::kTitleRestoring);
  const host::EngineExports* api = &engine_->api();
  worker_.Start(window_, kRestoreDoneMessage, [this, api, archive] {
    // The engine says what it did through the callback, on this thread and
    // during the call; the window reads it once the done message came.
    host::RestoreCapture capture(api->SetVYRCallBack, &host::ScanEvents::Callback, kHostName);
    restoreResult_ = api->Restore(archive.c_str());
    // Taken while the capture still lives; it ends with this function.
    restoreReport_ = capture.Take();
  });
  UpdateMenu();
}

void MainWindow::OnRestoreDone() {
  job_ = Job::kNone;
  // Done before the result is shown, because ShowReportView comes last and the menu should not
  // stay greyed behind it.
  UpdateMenu();
  const host::RestoreStatus status = host::StatusOfRestore(restoreResult_);
  const host::RestoreReport report = InUtf8(std::exchange(restoreReport_, {}));
  SetStatus(RestoreStatusText(report));
  SetTitleSuffix(RestoreTitle(status));
  // The result opens over the window that asked for the restore, or over the main window if none
  // was given.
  ShowReportView(
      restoreOwner_ ? restoreOwner_ : window_,
      text::Format(text::kRestoreResultTitle, {RestoreStatusText(report)}).c_str(),
      {{text::kColumnOutcome, 260}, {text::kColumnObject, 520}, {text::kColumnDetail, 300}},
      RestoreRows(report),
      // The copied or saved report holds every line.
      RestoreReportText(status, report, AnsiToUtf8(restoreThreat_), AnsiToUtf8(restoreArchive_),
                        report.restored.size() + report.kept.size() + report.skipped.size()));
}

}  // namespace vyr::gui
