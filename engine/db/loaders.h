// The three exports that bring data from files into the engine: the main
// database (header and index only; the scan streams the records), the
// process database (into the digest map) and skip-data files.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

enum class LoadResult {
  kLoaded,
  kCannotOpen,  // the file cannot be opened or read, or is damaged
  kSignatureMismatch,
  kStopped,
};

// VYR_LoadDB: loaded, cannot be opened or read, or a signature mismatch.
LoadResult LoadMainDatabase(bool reset, std::string_view path, std::string_view mode,
                            std::string_view signature);

// VYR_ProcessLoadDB: loaded (also for an empty path), cannot be opened or
// read (or damaged), signature mismatch, or stopped.
LoadResult LoadProcessDatabase(std::string_view path, std::string_view signature);

// VYR_GetSKipData: the unscrambled text, kept in the engine's own buffer.
const char* LoadSkipData(std::string_view path);

// The temporary file of a stream pass: hostName + extension in the
// temporary folder.
std::string StreamTempPath(std::string_view extension);

}  // namespace vyr
