/*
 * Moves whole inputs and outputs between memory and C stdio streams, reading in pieces and writing
 * in one call.
 */
#include "tools/vyrdb/command_io.h"

#include <cstdio>

#include "engine/db/db_file.h"

namespace vyr::tools {

std::string ReadInput(const std::string& path) {
  std::string text;
  char piece[4096];
  if (path.empty() || path == "-") {
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, stdin)) > 0) text.append(piece, n);
    return text;
  }
  db::File f = db::OpenForRead(path);
  if (!f) throw Failure{path + ": cannot be opened"};
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f.get())) > 0) text.append(piece, n);
  // fread returns 0 at the end of the file and on an error alike; without this test a partial read
  // would pass for the whole file.
  if (std::ferror(f.get())) throw Failure{path + ": read error"};
  return text;
}

void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path.empty() || path == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      throw Failure{"cannot write standard output"};
    }
    return;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw Failure{path + ": cannot be created"};
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. It
  // also flushes the buffer, so a full disk may show up only here.
  if (std::fclose(f) != 0 || !written) throw Failure{path + ": write error"};
}

}  // namespace vyr::tools
