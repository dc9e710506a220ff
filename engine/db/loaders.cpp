#include "engine/db/loaders.h"

#include <algorithm>

#include "common/scramble.h"
#include "common/text.h"
#include "common/win/system_family.h"
#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "engine/db/workers.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/record_grammar.h"
#include "engine/probes/process_sweep.h"

namespace vyr {

namespace {

using enum LoadResult;

struct HeaderAndIndex {
  db::Header header;
  std::string index;
};

// Header and index of an open database, or the load's failure code. A file
// that ends inside the header or the index is malformed and fails the load
// before anything is added to the counts: streaming from an offset past the
// real data would only find nothing.
LoadResult ReadHeaderAndIndex(std::FILE* file, std::string_view signature, HeaderAndIndex& out) {
  std::optional<db::Header> header = db::ReadHeader(file);
  if (!header) return kCannotOpen;
  if (!db::SignatureMatches(header->signature, signature)) return kSignatureMismatch;
  std::optional<std::string> index = db::ReadIndex(file, header->indexLength);
  if (!index) return kCannotOpen;
  out.header = std::move(*header);
  out.index = std::move(*index);
  return kLoaded;
}

}  // namespace

std::string StreamTempPath(std::string_view extension) {
  return ResolveLocation(kTempFolder) + "\\" + Engine().hostName + std::string(extension);
}

LoadResult LoadMainDatabase(bool reset, std::string_view path, std::string_view mode,
                            std::string_view signature) {
  EngineState& e = Engine();
  if (reset) {
    StopAndWaitForWorkers();
    ResetState();
  }
  e.mainDb.loaded = 0;
  e.mainDb.path = path;
  if (!mode.empty()) {  // nothing is read; an earlier load's index stays in force
    e.mainDb.loaded = 1;
    return kLoaded;
  }
  db::File file = db::OpenDatabase(e.mainDb.path);
  if (!file) return kCannotOpen;
  HeaderAndIndex hi;
  if (const LoadResult r = ReadHeaderAndIndex(file.get(), signature, hi); r != kLoaded) return r;
  AddToCount(e.mainPatternCount, hi.header.patternCount);
  AddToCount(e.recordCount, hi.header.recordCount);
  e.mainDb.indexText = std::move(hi.index);
  e.mainDb.streamOffset = static_cast<uint32_t>(db::kHeaderSize + hi.header.indexLength);
  e.mainDb.loaded = 1;
  return kLoaded;
}

LoadResult LoadProcessDatabase(std::string_view path, std::string_view signature) {
  EngineState& e = Engine();
  StopAndWaitForWorkers();
  ResetState();
  if (path.empty()) return kLoaded;
  db::File file = db::OpenDatabase(std::string(path));
  if (!file) return kCannotOpen;
  HeaderAndIndex hi;
  if (const LoadResult r = ReadHeaderAndIndex(file.get(), signature, hi); r != kLoaded) return r;
  AddToCount(e.processPatternCount, hi.header.patternCount);
  AddToCount(e.recordCount, hi.header.recordCount);
  if (e.stopRequested != 0) {
    e.Notify(VYR_CB_SCAN_STOPPED);
    return kStopped;
  }

  const db::RecordIndex index(hi.index);
  db::StreamRequest request;
  request.streamOffset = static_cast<uint32_t>(db::kHeaderSize + hi.header.indexLength);
  request.index = &index;
  request.recordLimit = e.processPatternCount;
  request.tempPath = StreamTempPath(".tmp2");
  request.stop = &e.stopRequested;
  request.checkStopInLoops = false;
  // The map grows with the records read: the header's counts are only
  // display texts, and a damaged one may claim a hundred million records.
  db::StreamOutcome outcome = db::StreamOutcome::kFileError;
  try {
    outcome = db::ReadRecordStream(file.get(), request, [&](const std::string& record) {
      // Fields: threat name, (unused), digest, further fields ignored.
      const std::string_view name = grammar::Field(record, 0);
      const std::string_view digest = grammar::Field(record, 2);
      if (name.empty() || digest.empty()) return;
      e.digestMap.insert_or_assign(ToLower(digest), std::string(name));
    });
  } catch (...) {
    FreeAll(e.digestMap);  // no half-loaded map after a failure
    throw;
  }
  file.reset();
  switch (outcome) {
    case db::StreamOutcome::kComplete:
      break;
    case db::StreamOutcome::kStopped:
      // A stop that arrived while the records were read: as one that
      // arrived while the header was read, nothing stays loaded.
      FreeAll(e.digestMap);
      e.Notify(VYR_CB_SCAN_STOPPED);
      return kStopped;
    case db::StreamOutcome::kDamaged:
    case db::StreamOutcome::kFileError:
      // A damaged database, or its temporary file unusable: a digest map
      // that holds only part of the file would miss threats without a word.
      FreeAll(e.digestMap);
      return kCannotOpen;
  }

  e.ntFamily = win::IsNtFamily() ? 1 : 0;
  SweepProcesses(e.ntFamily == 1, true);
  return kLoaded;
}

const char* LoadSkipData(std::string_view path) {
  std::string& buffer = Engine().skipData;
  buffer.clear();
  db::File file = db::OpenForRead(std::string(path));
  if (!file) return buffer.c_str();
  char piece[db::kInputPiece];
  std::string raw;
  while (const std::size_t got = std::fread(piece, 1, sizeof piece, file.get()))
    raw.append(piece, got);
  if (!raw.empty()) buffer = DescrambleText(raw);
  return buffer.c_str();
}

}  // namespace vyr
