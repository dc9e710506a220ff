// The pattern scan: pre-scan steps on the host's thread, then every record of
// the main database evaluated on a worker thread of its own.
#pragma once

namespace vyr {

// VYR_Scan: false without a main database or when no thread could be
// started; true once the scan thread runs.
bool StartPatternScan();

}  // namespace vyr
