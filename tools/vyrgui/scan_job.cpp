/*
 * Loads the databases a request names, runs the pattern scan and then, when a process database was
 * given, the process scan. RunScan drives it: LoadDatabases fills in the totals, then RunOne
 * starts each scan and blocks until the wait for its end returns, posting to the window meanwhile.
 * The helpers throw on failure and RunScan turns that into the result's error text; a stop is no
 * error and only sets stopped.
 */
#include "tools/vyrgui/scan_job.h"

#include <chrono>

#include "common/win/handles.h"
#include "tools/host/host_error.h"
#include "tools/host/scan_events.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

// Carries a message ready for the user from a helper to RunScan. It is not a std::exception, so it
// needs the handler of its own there.
struct Failure {
  std::string message;
};

bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The engine's result 2 does not say whether the file is missing, cannot
// be opened or is damaged: look for ourselves.
Failure Unreadable(const char* what, const char* option, const std::string& path) {
  const std::string p = AnsiToUtf8(path);
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {text::Format(text::kErrorDbMissing, {what, p, option})};
  }
  if (IsFolder(path)) return {text::Format(text::kErrorDbFolder, {what, p})};
  // Opening shows whether reading is refused, for example by another program's lock or missing
  // rights. A file that opens although the engine rejected it is reported as damaged.
  const win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return {text::Format(text::kErrorDbUnreadable,
                         {what, p, AnsiToUtf8(host::SystemMessage(GetLastError()))})};
  }
  return {text::Format(text::kErrorDbDamaged, {what, p})};
}

void LoadDatabases(const host::EngineExports& api, const ScanRequest& r, ScanTotals& totals,
                   ScanResult& result) {
  // Checked against the trusted key first, if one is configured; the engine
  // reads the checked copies.
  const std::optional<host::TrustedKey> key = host::LoadTrustedKey(r.trust);
  std::vector<host::CheckedDatabase> checked;
  // Checks one file, collects its warning and gives the path the engine is to read. The checked
  // copy stays in the vector, so it outlives this call.
  const auto check = [&](const std::string& path, const char* what) -> const std::string& {
    checked.push_back(host::CheckDatabase(path, what, key, r.trust));
    const std::string& warning = checked.back().warning();
    if (!warning.empty())
      result.warning += (result.warning.empty() ? "" : "\n") + AnsiToUtf8(warning);
    return checked.back().enginePath();
  };
  int sweep = 0;
  if (!r.processDb.empty()) {
    const std::string processPath = check(r.processDb, "process database");
    switch (api.ProcessLoadDB(processPath.c_str(), r.signature.c_str())) {
      case VYR_OK:
        break;
      case VYR_CANNOT_OPEN:
        throw Unreadable(text::kWhatProcessDb, "--process-db", r.processDb);
      case VYR_SIGNATURE_MISMATCH:
        throw Failure{
            text::Format(text::kErrorDbSignature,
                         {text::kWhatProcessDb, AnsiToUtf8(r.processDb), AnsiToUtf8(r.signature)})};
      default:
        // Other results count as a stop, not a failure: RunScan then starts no scan and sets no
        // error.
        result.stopped = true;
        return;
    }
    // Taken before the main database is loaded, because the later count covers both. With 40 here
    // and 139 after both loads, totals.records becomes 139 - 40 + 1 = 100.
    sweep = api.DBPatternCount();
  }
  const std::string mainPath = check(r.mainDb, "main database");
  // The first argument is 1 when the main database stands alone and 0 when a process database was
  // loaded before it.
  switch (api.LoadDB(r.processDb.empty() ? 1 : 0, mainPath.c_str(), "", r.signature.c_str())) {
    case VYR_OK:
      break;
    case VYR_SIGNATURE_MISMATCH:
      throw Failure{text::Format(text::kErrorDbSignature, {text::kWhatMainDb, AnsiToUtf8(r.mainDb),
                                                           AnsiToUtf8(r.signature)})};
    default:
      throw Unreadable(text::kWhatMainDb, "--db", r.mainDb);
  }
  // VYR_DBPatternCount holds the sweep's count too, and a header's pattern
  // count is the number of its last record.
  totals.records = api.DBPatternCount() - sweep + 1;
  totals.files = sweep;
  // The engine now reads these copies, no longer the last scan's.
  if (r.databases) *r.databases = std::move(checked);
}

// Starts one scan and waits for its finishing callback; true when it was
// stopped.
bool RunOne(const host::EngineExports& api, host::ScanKind kind, const ScanRequest& r,
            ScanTotals& totals, HWND window, UINT progressMessage) {
  host::ScanEvents& events = host::ScanEvents::Get();
  totals.kind = static_cast<int>(kind);
  // Kind and events are set before the start, since the engine may call back as soon as it runs.
  events.Begin(kind);
  const int started = kind == host::ScanKind::kPattern ? api.Scan() : api.ProcessScan();
  if (!started) throw Failure{text::kErrorScanNotStarted};
  const std::optional<int> code = events.WaitForEnd(
      std::chrono::milliseconds(100), [&] { PostMessageW(window, progressMessage, 0, 0); });
  // Posted once more after the wait, so the window also hears of progress made since the last 100
  // ms tick.
  PostMessageW(window, progressMessage, 0, 0);
  const bool stopped = code && (*code == VYR_CB_SCAN_STOPPED || *code == VYR_CB_PROCESS_STOPPED);
  if (!stopped) return false;
  // The engine names what ended a scan it was not asked to stop.
  const std::string why = events.FinishText();
  if (why == VYR_SCAN_END_DAMAGED) {
    throw Failure{text::Format(text::kErrorScanDamaged, {AnsiToUtf8(r.mainDb)})};
  }
  if (why == VYR_SCAN_END_FAILED) throw Failure{text::kErrorScanMemory};
  if (why == VYR_SCAN_END_FILE_ERROR) {
    throw Failure{text::Format(text::kErrorScanFileError, {AnsiToUtf8(r.mainDb)})};
  }
  // None of the causes above was named, so this is taken as the user's stop.
  return true;
}

}  // namespace

ScanResult RunScan(const host::EngineExports& api, const ScanRequest& request, ScanTotals& totals,
                   HWND window, UINT progressMessage) {
  ScanResult result;
  try {
    LoadDatabases(api, request, totals, result);
    if (!result.stopped) {
      // A stopped pattern scan also keeps the process scan from starting.
      result.stopped =
          RunOne(api, host::ScanKind::kPattern, request, totals, window, progressMessage);
    }
    if (!result.stopped && !request.processDb.empty()) {
      result.stopped =
          RunOne(api, host::ScanKind::kProcess, request, totals, window, progressMessage);
    }
  } catch (const Failure& f) {
    result.error = f.message;
  } catch (const host::HostError& e) {
    result.error = AnsiToUtf8(e.what());  // names paths in the system code page
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  // Reached after success, stop and failure alike, so kind does not go on naming a scan that has
  // ended.
  totals.kind = 0;
  result.checks = api.ScanCount();
  return result;
}

}  // namespace vyr::gui
