/*
 * Carries a vyrscan command from its shared options to a finished scan. The session's constructor
 * loads the engine and wires its callback and Ctrl+C to the ScanEvents singleton; the load methods
 * pass each database through Check before the engine reads it, and RunScan starts a scan and waits
 * on ScanEvents for its end. Engine result codes become HostError messages here, with the host
 * probing the file system where a code alone is too vague. A stop request is reported through
 * return values, except where the engine never confirms it and the process is ended.
 */
#include "tools/vyrscan/host_session.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "tools/host/host_error.h"
#include "tools/vyrscan/console_stop.h"
#include "tools/vyrscan/progress_line.h"

namespace vyr::host {

namespace {

// True for a folder as well, which is why UnreadableDatabase asks IsFolder next.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Quote(const std::string& path) {
  return "\"" + path + "\"";
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens and closes the file as a reader; on failure GetLastError tells why.
bool CanOpenForReading(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string TempFileName(const char* extension) {
  return std::string(kHostName) + extension;
}

// Whether the engine's temporary file of this host (vyrscan.tmp, .tmp2) can
// be made in the temporary folder; made and gone again at once.
bool CanCreateTempFile(const char* extension) {
  char folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  // When the buffer is too small, GetTempPathA returns the size it needs and no usable path. On
  // success the path ends in a backslash, so the file name can follow directly.
  if (n == 0 || n >= sizeof folder) return false;
  const std::string path = std::string(folder, n) + TempFileName(extension);
  // CREATE_ALWAYS replaces a leftover file, while share mode 0 makes the call fail if another
  // process has the file open for reading or writing. Closing the handle deletes the file.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A database the engine refused with result 2: the engine does not say
// whether the file is missing, cannot be opened or is damaged, so the host
// looks for itself. tempExtension names the temporary file the load uses
// (null when it uses none).
HostError UnreadableDatabase(const std::string& what, const std::string& path,
                             const char* tempExtension) {
  // Each test relies on the ones before it, and "damaged" is what remains when all of them pass.
  // The folder test precedes the opening, since CreateFileA without backup semantics fails on a
  // folder and would give a misleading reason. The error is returned, and the caller throws it.
  if (!Exists(path)) return HostError(what + " not found: " + Quote(path));
  if (IsFolder(path)) return HostError("the " + what + " " + Quote(path) + " is a folder");
  if (!CanOpenForReading(path)) {
    return HostError("cannot open the " + what + " " + Quote(path) + ": " +
                     SystemMessage(GetLastError()));
  }
  if (tempExtension && !CanCreateTempFile(tempExtension)) {
    return HostError("cannot read the " + what + " " + Quote(path) + ": its temporary file " +
                     TempFileName(tempExtension) + " cannot be created in the temporary folder");
  }
  return HostError("damaged database: the " + what + " " + Quote(path) +
                   " is cut short or corrupt (its header, index or records cannot all be read)");
}

std::string ProgressText(ScanKind kind, const ScanProgress& p, int total, int checks,
                         std::chrono::steady_clock::duration elapsed) {
  // For a pattern scan with 120 of 500 records done, 3 checks and 1 finding, the text reads
  // "pattern scan: record 120/500, 3 checks, ", then the elapsed time and ", 1 threat". A total of
  // 0 leaves out "/500".
  std::string text = kind == ScanKind::kPattern ? "pattern scan: record " : "process scan: file ";
  text += std::to_string(p.done);
  if (total > 0) text += "/" + std::to_string(total);
  text += ", " + std::to_string(checks) + " checks, " + FormatElapsed(elapsed);
  if (p.findings > 0) {
    text += ", " + std::to_string(p.findings) + (p.findings == 1 ? " threat" : " threats");
  }
  if (!p.current.empty()) text += "  " + p.current;
  return text;
}

}  // namespace

// The options are bound by reference, so the struct must outlive the parsing. An option that is
// not given leaves its field at the default.
void AddCommonOptions(CLI::App& command, CommonOptions& options) {
  command.add_option("--engine", options.enginePath,
                     "Engine.dll to load (default: the one beside vyrscan.exe)");
  command.add_option("--signature", options.signature,
                     "Signature text the databases must carry (default: accept any)");
  command.add_flag("--json", options.json, "Write one JSON document on standard output");
  command.add_flag("--quiet", options.quiet, "No progress line and no summary");
  command.add_option("--report", options.report,
                     "Write what is printed to this file as well (the text with its messages, "
                     "or the JSON document)");
  command.add_option("--trusted-key", options.trust.keyPath,
                     "Load only databases signed by this public key (default: vyr-db.pub beside "
                     "vyrscan.exe, when it is there)");
  command.add_flag("--allow-unsigned", options.trust.allowUnsigned,
                   "With a trusted key: run an unsigned database all the same, and say so");
  command.add_flag("--strict", options.trust.strict,
                   "With a trusted key: refuse a database older than the last one accepted");
}

const char* ScanOutcomeName(const ScanRun& run) {
  // Tested first because a run interrupted before its start has stopped set as well, yet must read
  // "not run".
  if (!run.ran) return "not run";
  return run.stopped ? "stopped" : "finished";
}

HostSession::HostSession(const CommonOptions& options)
    : options_(options), key_(LoadTrustedKey(options.trust)) {
  engine_ = std::make_unique<EngineLibrary>(options.enginePath.empty() ? DefaultEnginePath()
                                                                       : options.enginePath);
  api().SetVYRCallBack(&ScanEvents::Callback, kHostName);
  // The stop function is handed over before the Ctrl+C handler is installed, so that a handler
  // firing at once already finds it.
  ScanEvents::Get().SetStop(api().ScanStop);
  InstallConsoleStop();
}

HostSession::~HostSession() {
  // Undoes the constructor in reverse: no new Ctrl+C is taken, then the sink drops its pointer
  // into the engine, then the engine is released. The members go only after this body, so the
  // engine library is still there for Release.
  RemoveConsoleStop();
  ScanEvents::Get().SetStop(nullptr);
  api().Release();
}

const CheckedDatabase& HostSession::Check(const std::string& path, const char* what) {
  // The reference returned points into checked_, and the next call may move the elements as the
  // vector grows; use it only until then. The warning goes to stderr, which keeps the JSON on
  // standard output intact, and is shown even with --quiet.
  checked_.push_back(CheckDatabase(path, what, key_, options_.trust));
  const CheckedDatabase& checked = checked_.back();
  if (!checked.warning().empty()) std::cerr << "vyrscan: warning: " << checked.warning() << "\n";
  return checked;
}

bool HostSession::LoadProcessDatabase(const std::string& path) {
  // The engine reads the path that the check hands back, while the messages below name the path
  // the user gave.
  const std::string& enginePath = Check(path, "process database").enginePath();
  switch (api().ProcessLoadDB(enginePath.c_str(), options_.signature.c_str())) {
    case VYR_OK:
      return true;
    case VYR_CANNOT_OPEN:
      throw UnreadableDatabase("process database", path, ".tmp2");
    case VYR_SIGNATURE_MISMATCH:
      throw HostError("signature mismatch: the process database " + Quote(path) +
                      " does not carry the signature " + Quote(options_.signature));
    default:
      return false;  // stopped while it read
  }
}

void HostSession::LoadMainDatabase(const std::string& path, bool reset) {
  const std::string& enginePath = Check(path, "main database").enginePath();
  // The mode text must stay empty here: a non-empty one only sets the loaded flag, as
  // MarkMainDatabaseLoaded uses it.
  switch (api().LoadDB(reset ? 1 : 0, enginePath.c_str(), "", options_.signature.c_str())) {
    case VYR_OK:
      mainDbPath_ = path;
      return;
    case VYR_CANNOT_OPEN:
      // The load reads only the header and the index: no temporary file.
      throw UnreadableDatabase("main database", path, nullptr);
    case VYR_SIGNATURE_MISMATCH:
      throw HostError("signature mismatch: the main database " + Quote(path) +
                      " does not carry the signature " + Quote(options_.signature));
    // Unlike in LoadProcessDatabase, any other answer is an error, not a stop.
    default:
      throw HostError("the engine did not load the main database " + Quote(path));
  }
}

void HostSession::MarkMainDatabaseLoaded() {
  // Any non-empty mode text: the loader sets its flag and reads nothing.
  if (api().LoadDB(0, "", "vyrscan-no-main-db", "") != VYR_OK) {
    throw HostError("the engine refused to mark a main database as loaded");
  }
}

ScanRun HostSession::RunScan(ScanKind kind, int total) {
  ScanEvents& events = ScanEvents::Get();
  ScanRun run;
  run.kind = kind;
  // An interrupt that came earlier, during loading for instance, still counts: the scan is not
  // started, and the caller gets ran false and stopped true.
  if (events.Interrupted()) {
    run.stopped = true;
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  ProgressLine progress(!options_.quiet);
  // Must precede the start: the scan works on its own thread, and its callbacks may arrive before
  // the start call returns.
  events.Begin(kind);
  const int started = kind == ScanKind::kPattern ? api().Scan() : api().ProcessScan();
  if (!started) {
    throw HostError(kind == ScanKind::kPattern ? "the engine did not start the pattern scan"
                                               : "the engine did not start the process scan");
  }
  run.ran = true;
  const auto interval = std::chrono::milliseconds(progress.console() ? 100 : 250);
  // The wait redraws the progress line through this function, with an interval of 100 ms on a
  // console and 250 ms otherwise. It returns no code when a stop was requested but the engine did
  // not confirm it.
  const std::optional<int> code = events.WaitForEnd(interval, [&] {
    progress.Show(ProgressText(kind, events.Progress(), total, api().ScanCount(),
                               std::chrono::steady_clock::now() - start));
  });
  progress.Finish();
  if (!code) {
    // The scan thread still runs inside Engine.dll: neither release nor
    // unload it under that thread's feet.
    std::fputs("vyrscan: error: the engine did not confirm the stop request; giving up\n", stderr);
    // TerminateProcess runs no destructors and flushes no C streams, so the message is flushed by
    // hand first.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitError);
    return run;
  }
  run.items = events.Progress().done;
  run.elapsed = std::chrono::steady_clock::now() - start;
  // The two scan kinds have separate stop codes, and either one marks the run as stopped.
  run.stopped = *code == VYR_CB_SCAN_STOPPED || *code == VYR_CB_PROCESS_STOPPED;
  // After a Ctrl+C the stop is an ordinary result and is returned. Without one the engine ended
  // the scan itself, and the finish text decides which error is thrown.
  if (run.stopped && !events.Interrupted()) {
    // Not our stop: the engine names what ended the scan.
    const std::string why = events.FinishText();
    if (why == VYR_SCAN_END_DAMAGED) {
      throw HostError("damaged database: the main database " + Quote(mainDbPath_) +
                      " is cut short or corrupt; the scan ended at the damage");
    }
    if (why == VYR_SCAN_END_FAILED) {
      throw HostError(
          std::string(kind == ScanKind::kPattern ? "the pattern scan" : "the process scan") +
          " failed: the engine ran out of memory");
    }
    // Any other reason is an error for the pattern scan only; a process scan falls through and is
    // returned with stopped set.
    if (kind == ScanKind::kPattern) {
      throw HostError(
          "the pattern scan could not run: the engine could not read the main database " +
          Quote(mainDbPath_) + " or use its temporary file " + TempFileName(".tmp") +
          " in the temporary folder");
    }
  }
  return run;
}

}  // namespace vyr::host
