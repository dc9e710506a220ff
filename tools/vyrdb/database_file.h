// A database file as dump and info read it: its header fields, its index and
// every record its stream holds, read with the engine's own reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/db_preamble.h"
#include "engine/db/db_format.h"

namespace vyr::tools {

struct LoadedDatabase {
  std::string preamble;
  std::string signatureText;  // spaces kept, unlike the loaders' view
  db::Header header;
  std::size_t indexEntries = 0;
  uint64_t fileSize = 0;
  std::vector<std::string> records;  // every record the index lists
  bool damaged = false;              // the stream ends early, cannot be inflated or fails its check
};

// Reads the header, the index and the stream; Failure when the file cannot be
// opened, its header or index is cut short, or it cannot be read to its end.
// A damaged stream is no failure here: `damaged` says so.
LoadedDatabase LoadDatabase(const std::string& path);

// The --kind option when given, else the preamble's kind, else the kind the
// records look like.
DatabaseKind KindOf(const LoadedDatabase& loaded, const std::string& kindOption);

// Failure unless the stream held every record the index lists, undamaged.
void RequireComplete(const LoadedDatabase& loaded, const std::string& path);

// What is wrong with a database as a file of its own, in the order info
// shows it: its stream (ends early, fails its checks) and header counts
// that disagree with the index (records the loaders never read, or read
// past its end; a record count other than the records listed). A database
// vyrdb built without count overrides has none.
struct IntegrityProblem {
  bool stream = false;  // the stream itself: records are lost
  std::string text;
};
std::vector<IntegrityProblem> IntegrityProblems(const LoadedDatabase& loaded);

}  // namespace vyr::tools
