/*
 * LoadDatabase takes the header, the index and the stream from one open file and gathers them in a
 * LoadedDatabase, which the other functions only interpret. Stream damage is recorded there
 * instead of thrown, so each caller can choose: RequireComplete refuses such a database, while
 * IntegrityProblems lists the damage beside the header counts that disagree with the index. Both
 * compare the number of records read with indexEntries, so the two must be kept in step.
 */
#include "tools/vyrdb/database_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/decompiler.h"

namespace vyr::tools {

namespace {

// Only makes up a name and creates nothing. The 64 random bits, printed as 16 hex digits, keep
// runs at the same time from sharing a file; the current directory serves when the system names no
// temporary one.
std::string TempStreamPath() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  std::random_device random;
  const uint64_t tag = (uint64_t{random()} << 32) ^ random();
  char name[40];
  std::snprintf(name, sizeof name, "vyrdb-%016llx.tmp", static_cast<unsigned long long>(tag));
  return (dir / name).string();
}

}  // namespace

LoadedDatabase LoadDatabase(const std::string& path) {
  db::File f = db::OpenForRead(path);
  if (!f) throw Failure{path + ": cannot be opened"};
  std::string head(db::kHeaderSize, '\0');
  if (std::fread(head.data(), 1, head.size(), f.get()) != head.size()) {
    throw Failure{path + ": shorter than the 112-byte header"};
  }
  LoadedDatabase loaded;
  loaded.preamble = head.substr(0, db::kSignatureOffset);
  loaded.signatureText =
      db::FieldText(std::string_view(head).substr(db::kSignatureOffset, db::kSignatureSize));
  const auto header = db::ReadHeader(f.get());
  // A missing header leaves index empty too, so the one check below covers both, and header can be
  // dereferenced after it.
  const auto index = header ? db::ReadIndex(f.get(), header->indexLength) : std::nullopt;
  if (!index)
    throw Failure{path + ": the index length is negative or the file ends inside the index"};
  loaded.header = *header;
  std::error_code ec;
  loaded.fileSize = std::filesystem::file_size(path, ec);

  // An empty index lists no record; the stream behind it is still read, so
  // that a damaged one is noticed.
  const db::RecordIndex entries(*index);
  loaded.indexEntries = index->empty() ? 0 : entries.size();
  db::StreamRequest request;
  request.streamOffset = static_cast<uint32_t>(db::kHeaderSize + header->indexLength);
  request.index = &entries;
  // The limit is the number of the last record, not a count: 5 entries give 4.
  request.recordLimit = static_cast<int32_t>(entries.size() - 1);
  request.tempPath = TempStreamPath();
  const db::StreamOutcome outcome = db::ReadRecordStream(
      f.get(), request, [&](const std::string& record) { loaded.records.push_back(record); });
  // Whatever the stream held behind an empty index is dropped, so that records agrees with the
  // indexEntries of 0 set above.
  if (loaded.indexEntries == 0) loaded.records.clear();
  if (outcome == db::StreamOutcome::kFileError) {
    throw Failure{path + ": cannot be read to its end, or the temporary file " + request.tempPath +
                  " cannot be created or written"};
  }
  // Reported by the commands that need every record.
  loaded.damaged = outcome == db::StreamOutcome::kDamaged;
  return loaded;
}

// kindOption must be empty or a name KindFromName knows, because the result is dereferenced
// without a test. The guess at the end sees only the records that could be read.
DatabaseKind KindOf(const LoadedDatabase& loaded, const std::string& kindOption) {
  if (!kindOption.empty()) return *vyr::KindFromName(kindOption);
  if (const auto preamble = vyr::ParsePreamble(loaded.preamble)) return preamble->kind;
  return tools::GuessKind(loaded.records);
}

void RequireComplete(const LoadedDatabase& loaded, const std::string& path) {
  // Tested before the damage flag, since a stream cut short may set both and this message says how
  // many records are left.
  if (loaded.records.size() < loaded.indexEntries) {
    throw Failure{path + ": the stream holds only " + std::to_string(loaded.records.size()) +
                  " of the " + std::to_string(loaded.indexEntries) +
                  " records its index lists (damaged or cut short)"};
  }
  // Still needed when the count is right: all 5 of 5 records may come out of a stream whose final
  // check fails.
  if (loaded.damaged) {
    throw Failure{path + ": the stream is damaged or cut short (it fails zlib's checks)"};
  }
}

std::vector<IntegrityProblem> IntegrityProblems(const LoadedDatabase& loaded) {
  std::vector<IntegrityProblem> problems;
  if (loaded.records.size() < loaded.indexEntries) {
    problems.push_back({true, "the stream ends after " + std::to_string(loaded.records.size()) +
                                  " of " + std::to_string(loaded.indexEntries) + " records"});
  } else if (loaded.damaged) {
    problems.push_back({true, "the stream is damaged or cut short (it fails zlib's checks)"});
  }
  const db::Header& h = loaded.header;
  // The pattern count is the number of the last record read, so it is compared with the last
  // stored number. With 10 records that is 9: a count of 12 names 3 records past the index, and a
  // count of 6 leaves records 7..9 unread. Negative counts are taken as 0, and an empty index
  // gives -1, so even a count of 0 then names 1 record too many.
  const int64_t lastRead = std::max<int64_t>(h.patternCount, 0);
  const int64_t lastStored = static_cast<int64_t>(loaded.indexEntries) - 1;
  if (lastRead > lastStored) {
    problems.push_back(
        {false, "the pattern count names " + std::to_string(lastRead - lastStored) +
                    " record(s) past the index; the loaders stop at the index's end"});
  } else if (lastRead < lastStored) {
    problems.push_back({false, "records " + std::to_string(lastRead + 1) + ".." +
                                   std::to_string(lastStored) + " are never read by the loaders"});
  }
  // The sign is tested before the cast, which would turn a negative count into a huge unsigned
  // one.
  if (h.recordCount < 0 || static_cast<std::size_t>(h.recordCount) != loaded.indexEntries) {
    problems.push_back({false, "the record count " + std::to_string(h.recordCount) +
                                   " differs from the " + std::to_string(loaded.indexEntries) +
                                   " records the index lists"});
  }
  return problems;
}

}  // namespace vyr::tools
