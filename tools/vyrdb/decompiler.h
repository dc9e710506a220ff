// Database records back in source form (source_compiler.h has the form), for
// vyrdb dump and info.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/db_preamble.h"

namespace vyr::tools {

// What a database file holds, as the decompiler needs it.
struct DecompileInput {
  DatabaseKind kind = DatabaseKind::kMain;
  std::string signature;  // plain text of the signature field, spaces kept
  int32_t patternCount = 0;
  int32_t recordCount = 0;
  std::vector<std::string> records;  // plain records, as the reader hands them over
  std::optional<uint64_t> version;   // from the preamble: written as a "version" line
};

/// @brief Writes records back in source form. Records the checker accepts come
/// out as blocks or digest lines, all others as "raw" lines, so compiling the
/// result gives the same records and header values again.
std::string DecompileRecords(const DecompileInput& input);

// Process databases hold three fields with an MD5 last; anything else is main.
DatabaseKind GuessKind(const std::vector<std::string>& records);

}  // namespace vyr::tools
