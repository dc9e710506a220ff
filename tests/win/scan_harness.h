// Test harness for scans through the exports: collects the callbacks of a
// scan (copying report blocks while they are valid) and waits for its end.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/db/db_writer.h"
#include "vyr/engine.h"

namespace vyr::test {

struct Report {
  int32_t index = 0;
  int32_t reserved = 0;
  int32_t evidenceCount = 0;
  std::string name;
  bool fileNull = true;
  bool registryNull = true;
  std::string fileEvidence;
  std::string registryEvidence;
};

struct Event {
  int code = -1;
  std::string text;  // the text, or for reports the threat name
  Report report;
};

class ScanRecorder {
 public:
  static ScanRecorder& Get() {
    static ScanRecorder recorder;
    return recorder;
  }

  static void VYR_CALL Callback(int code, const char* text) { Get().Add(code, text); }

  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    finished_ = false;
  }

  // Waits for the finishing code (1/2, or 6/7 for the process scan).
  bool WaitForEnd(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return finished_; });
  }

  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<Report> Reports() {
    std::vector<Report> out;
    for (const Event& e : Events()) {
      if (e.code == VYR_CB_FINDING || e.code == VYR_CB_PROCESS_FINDING) out.push_back(e.report);
    }
    return out;
  }

  std::vector<int> Codes() {
    std::vector<int> out;
    for (const Event& e : Events()) out.push_back(e.code);
    return out;
  }

  // Called on the scan thread, before a callback is recorded; lets a test
  // act at a given moment (stop the scan, for instance).
  std::function<void(int code, const char* text)> onEvent;

 private:
  void Add(int code, const char* text) {
    if (onEvent) onEvent(code, text);
    Event e;
    e.code = code;
    if (code == VYR_CB_FINDING || code == VYR_CB_PROCESS_FINDING) {
      const auto* r = reinterpret_cast<const FindingReport*>(text);
      e.report.index = r->findingIndex;
      e.report.reserved = r->reportReserved;
      e.report.evidenceCount = r->evidenceCount;
      e.report.name = r->threatName;
      e.report.fileNull = r->fileEvidence == nullptr;
      e.report.registryNull = r->registryEvidence == nullptr;
      if (r->fileEvidence) e.report.fileEvidence = r->fileEvidence;
      if (r->registryEvidence) e.report.registryEvidence = r->registryEvidence;
      e.text = e.report.name;
    } else {
      e.text = text ? text : "(null)";
    }
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    if (code == VYR_CB_SCAN_FINISHED || code == VYR_CB_SCAN_STOPPED ||
        code == VYR_CB_PROCESS_FINISHED || code == VYR_CB_PROCESS_STOPPED) {
      finished_ = true;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  bool finished_ = false;
};

// A main database of plain records; the pattern count is the number of the
// last record, as the compiler writes it.
inline bool WriteMainDatabase(const std::string& path, const std::vector<std::string>& records,
                              const std::string& signature = "VYRTEST") {
  db::DatabaseContents c;
  c.signature = signature;
  c.records = records;
  c.patternCount = static_cast<int32_t>(records.size()) - 1;
  c.recordCount = static_cast<int32_t>(records.size());
  c.requireRoundTrip = false;  // tests feed the interpreter odd records on purpose
  return db::WriteDatabaseFile(path, c);
}

// Builds a record: name, count of the sub-patterns, the sub-patterns.
inline std::string Rec(const std::string& name, const std::vector<std::string>& subs) {
  std::string r = name + "\x01" + std::to_string(subs.size());
  for (const std::string& s : subs) r += "\x01" + s;
  return r;
}

// A sub-pattern of a file-system kind at the temporary folder (location 25):
// the kind, its option digits (zeros to the full header) and the path.
inline std::string TempSub(char kind, const std::string& option, const std::string& path) {
  std::string header = std::string(1, kind) + "25" + option;
  header.resize(7, '0');
  return header + path;
}

}  // namespace vyr::test
