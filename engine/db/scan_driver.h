// The pattern scan: pre-scan steps on the host's thread, then every record of
// the main database evaluated on a worker thread of its own.
#pragma once

namespace vyr {

// VYR_Scan: 0 without a main database or when no thread could be started;
// non-zero once the scan thread runs.
int StartPatternScan();

}  // namespace vyr
