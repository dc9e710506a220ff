#include "tools/vyrscan/host_session.h"

#include <windows.h>

#include <cstdio>

#include "tools/vyrscan/host_error.h"
#include "tools/vyrscan/progress_line.h"

namespace vyr::host {

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Quote(const std::string& path) {
  return "\"" + path + "\"";
}

std::string ProgressText(ScanKind kind, const ScanProgress& p, int total, int checks,
                         std::chrono::steady_clock::duration elapsed) {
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

void AddCommonOptions(CLI::App& command, CommonOptions& options) {
  command.add_option("--engine", options.enginePath,
                     "Engine.dll to load (default: the one beside vyrscan.exe)");
  command.add_option("--signature", options.signature,
                     "Signature text the databases must carry (default: accept any)");
  command.add_flag("--json", options.json, "Write one JSON document on standard output");
  command.add_flag("--quiet", options.quiet, "No progress line and no summary");
}

const char* ScanOutcomeName(const ScanRun& run) {
  if (!run.ran) return "not run";
  return run.stopped ? "stopped" : "finished";
}

HostSession::HostSession(const CommonOptions& options) : options_(options) {
  engine_ = std::make_unique<EngineLibrary>(options.enginePath.empty() ? DefaultEnginePath()
                                                                       : options.enginePath);
  api().SetVYRCallBack(&ScanEvents::Callback, kHostName);
  ScanEvents::Get().InstallStopHandler(api().ScanStop);
}

HostSession::~HostSession() {
  ScanEvents::Get().RemoveStopHandler();
  api().Release();
}

bool HostSession::LoadProcessDatabase(const std::string& path) {
  switch (api().ProcessLoadDB(path.c_str(), options_.signature.c_str())) {
    case VYR_OK:
      return true;
    case VYR_CANNOT_OPEN:
      if (!Exists(path)) throw HostError("process database not found: " + Quote(path));
      throw HostError("cannot read the process database " + Quote(path) +
                      ": it cannot be opened or is not a database, or its temporary file " +
                      kHostName + ".tmp2 cannot be created in the temporary folder");
    case VYR_SIGNATURE_MISMATCH:
      throw HostError("signature mismatch: the process database " + Quote(path) +
                      " does not carry the signature " + Quote(options_.signature));
    default:
      return false;  // stopped while it read
  }
}

void HostSession::LoadMainDatabase(const std::string& path, bool reset) {
  switch (api().LoadDB(reset ? 1 : 0, path.c_str(), "", options_.signature.c_str())) {
    case VYR_OK:
      return;
    case VYR_CANNOT_OPEN:
      if (!Exists(path)) throw HostError("main database not found: " + Quote(path));
      throw HostError("cannot read the main database " + Quote(path) +
                      ": it cannot be opened, or it is not a database");
    case VYR_SIGNATURE_MISMATCH:
      throw HostError("signature mismatch: the main database " + Quote(path) +
                      " does not carry the signature " + Quote(options_.signature));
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
  if (events.Interrupted()) {
    run.stopped = true;
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  ProgressLine progress(!options_.quiet);
  events.Begin(kind);
  const int started = kind == ScanKind::kPattern ? api().Scan() : api().ProcessScan();
  if (!started) {
    throw HostError(kind == ScanKind::kPattern ? "the engine did not start the pattern scan"
                                               : "the engine did not start the process scan");
  }
  run.ran = true;
  const auto interval = std::chrono::milliseconds(progress.console() ? 100 : 250);
  const std::optional<int> code = events.WaitForEnd(interval, [&] {
    progress.Show(ProgressText(kind, events.Progress(), total, api().ScanCount(),
                               std::chrono::steady_clock::now() - start));
  });
  progress.Finish();
  if (!code) {
    // The scan thread still runs inside Engine.dll: neither release nor
    // unload it under that thread's feet.
    std::fputs("vyrscan: error: the engine did not confirm the stop request; giving up\n", stderr);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitError);
    return run;
  }
  run.items = events.Progress().done;
  run.elapsed = std::chrono::steady_clock::now() - start;
  run.stopped = *code == VYR_CB_SCAN_STOPPED || *code == VYR_CB_PROCESS_STOPPED;
  if (run.stopped && !events.Interrupted() && kind == ScanKind::kPattern) {
    throw HostError(std::string("the pattern scan could not run: the engine could not reopen the "
                                "main database or create its temporary file ") +
                    kHostName + ".tmp in the temporary folder");
  }
  return run;
}

}  // namespace vyr::host
