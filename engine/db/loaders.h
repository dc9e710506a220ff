// The three exports that bring data from files into the engine: the main
// database (header and index only; the scan streams the records), the
// process database (into the digest map) and skip-data files.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

// VYR_LoadDB: 1 loaded, 2 cannot be opened or read, 6 signature mismatch.
int LoadMainDatabase(bool reset, std::string_view path, std::string_view mode,
                     std::string_view signature);

// VYR_ProcessLoadDB: 1 loaded (or empty path), 2 cannot be opened or read,
// 6 signature mismatch, 0 stopped.
int LoadProcessDatabase(std::string_view path, std::string_view signature);

// VYR_GetSKipData: the unscrambled text, kept in the engine's own buffer.
const char* LoadSkipData(std::string_view path);

// The temporary file of a stream pass: hostName + extension in the
// temporary folder.
std::string StreamTempPath(std::string_view extension);

}  // namespace vyr
