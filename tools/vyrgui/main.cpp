// vyrgui.exe: the Vyr engine in a window, for people cleaning their own
// machine. Loads Engine.dll from beside itself (or --engine), and the
// databases beside it unless the command line names others.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/host/engine_library.h"
#include "tools/host/host_error.h"
#include "tools/host/ignore_list.h"
#include "tools/host/scan_events.h"
#include "tools/vyrgui/main_window.h"
#include "tools/vyrgui/options.h"
#include "tools/vyrgui/remembered_db.h"
#include "tools/vyrgui/repair_job.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"
#include "vyr/version.h"

namespace {

using namespace vyr;

void Fail(const std::string& message) {
  MessageBoxW(nullptr, gui::FromUtf8(message).c_str(),
              gui::FromUtf8(gui::text::kMessageTitle).c_str(), MB_ICONERROR | MB_OK);
}

// --version: on the standard output when the caller gave one (a console,
// a pipe), else in a message box.
void ShowVersion() {
  const std::string line = std::string("vyrgui ") + VYR_VERSION_TEXT + "\r\n";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return;
  }
  MessageBoxW(nullptr, gui::FromUtf8(line).c_str(), gui::FromUtf8(gui::text::kMessageTitle).c_str(),
              MB_ICONINFORMATION | MB_OK);
}

// Asks only whether the attributes can be read, so a folder counts as existing too.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The arguments without the program name, converted to ANSI like the paths used here. If the
// command line cannot be split the result is empty, the same as starting without options.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(gui::ToAnsi(argv[i]));
  LocalFree(argv);
  return args;
}

// %LOCALAPPDATA%\Vyr\Backups: the user's own, and not roamed with the profile.
std::string DefaultBackupDir() {
  char folder[MAX_PATH] = {};
  // Compared with S_OK rather than tested with FAILED, because S_FALSE means that the folder does
  // not exist.
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return {};
  }
  return std::string(folder) + "\\Vyr\\Backups";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  try {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    std::string problem;
    const std::optional<gui::GuiOptions> options = gui::ParseOptions(Arguments(), &problem);
    if (!options) {
      Fail(gui::text::Format(gui::text::kErrorUsage, {problem, gui::text::kUsage}));
      return 2;
    }
    if (options->version) {
      ShowVersion();
      return 0;
    }
    const std::string exe = host::ExecutablePath();
    const std::string beside = exe.empty() ? std::string(".") : host::FolderOf(exe);
    gui::Settings settings;
    settings.enginePath = options->enginePath.empty() ? host::DefaultEnginePath()
                                                      : host::FullPath(options->enginePath);
    // Without --db: main.db beside the program, else the one opened last;
    // without either the window opens and offers to open one.
    if (!options->mainDb.empty()) {
      settings.mainDb = host::FullPath(options->mainDb);
    } else if (Exists(beside + "\\main.db")) {
      settings.mainDb = beside + "\\main.db";
    } else if (const std::string kept = gui::RememberedMainDb(); !kept.empty() && Exists(kept)) {
      settings.mainDb = kept;
    }
    settings.processDbGiven = options->processDbGiven;
    if (options->processDbGiven) {
      if (!options->processDb.empty()) settings.processDb = host::FullPath(options->processDb);
    } else {
      // The process database of the same set: beside the program, or beside
      // the main database opened last.
      const std::string set = options->mainDb.empty() && !settings.mainDb.empty()
                                  ? host::FolderOf(settings.mainDb)
                                  : beside;
      if (Exists(set + "\\process.db")) settings.processDb = set + "\\process.db";
    }
    settings.signature = options->signature;
    settings.trust = {options->trustedKey, options->allowUnsigned, options->strict};
    settings.backupDir =
        options->backupDir.empty() ? DefaultBackupDir() : host::FullPath(options->backupDir);
    settings.ignoreListPath = options->ignoreList.empty() ? host::IgnoreList::DefaultPath()
                                                          : host::FullPath(options->ignoreList);

    if (!Exists(settings.enginePath)) {
      Fail(gui::text::Format(gui::text::kErrorEngineMissing,
                             {gui::AnsiToUtf8(settings.enginePath)}));
      return 2;
    }
    std::unique_ptr<host::EngineLibrary> engine;
    try {
      engine = std::make_unique<host::EngineLibrary>(settings.enginePath);
    } catch (const host::HostError& e) {
      Fail(gui::text::Format(gui::text::kErrorEngineLoad,
                             {gui::AnsiToUtf8(settings.enginePath), gui::AnsiToUtf8(e.what())}));
      return 2;
    }
    engine->api().SetVYRCallBack(&host::ScanEvents::Callback, gui::kHostName);
    int code = 0;
    {
      gui::MainWindow window(std::move(settings), std::move(engine));
      if (!window.Create(show)) return 2;
      code = window.Run();
    }
    return code;
  } catch (const std::exception& e) {
    Fail(e.what());
    return 2;
  }
}
