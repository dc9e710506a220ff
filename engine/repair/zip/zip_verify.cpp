/*
 * Reopens a written archive from disk and holds its directory against the writer's own records,
 * reading each entry's data back right after its record matches. The first difference or read
 * error ends the check.
 */
#include "engine/repair/zip/zip_verify.h"

#include "engine/repair/zip/zip_reader.h"

namespace vyr::zip {

namespace {

// The header offset counts too, so a record pointing elsewhere fails; the modification time is not
// compared.
bool SameEntry(const EntryInfo& read, const ZipWriter::Entry& written) {
  const CentralHeader& h = written.header;
  return read.name == written.name && read.method == h.method && read.crc32 == h.crc32 &&
         read.compressedSize == h.compressedSize && read.uncompressedSize == h.uncompressedSize &&
         read.localHeaderOffset == h.localHeaderOffset;
}

}  // namespace

Result VerifyArchive(const std::string& path, const std::vector<ZipWriter::Entry>& written) {
  ZipReader reader;
  if (Result r = reader.Open(path); !r) return r;
  // Equal counts keep the index valid for both lists in the loop below.
  if (reader.EntryCount() != written.size()) {
    return Error(Status::kCorrupt, path + " lists " + std::to_string(reader.EntryCount()) +
                                       " entries where " + std::to_string(written.size()) +
                                       " were written");
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!SameEntry(reader.Entries()[i], written[i])) {
      return Error(Status::kCorrupt,
                   "entry " + std::to_string(i) + " of " + path + " differs from what was written");
    }
    if (Result r = reader.Verify(i); !r) return r;
  }
  return Ok();
}

}  // namespace vyr::zip
