// The process scan: every recorded process image and module hashed and
// looked up in the digest map, on a thread of its own; and the same check
// for one file on the caller's thread.
#pragma once

#include <string>

#include "vyr/engine.h"

namespace vyr {

// VYR_ProcessScan: true when the process-scan thread was started.
bool StartProcessScan();

// VYR_FileScan: the report of a file whose digest is in the digest map and
// that was not seen before, or null.
FindingReport* ScanOneFile(const std::string& path);

// The per-file check of the process scan (reports with code 8).
void ExamineFile(const std::string& path);

}  // namespace vyr
