// Reading a freshly written archive back before anything relies on it.
// Platform-free.
#pragma once

#include <string>
#include <vector>

#include "engine/repair/zip/zip_format.h"
#include "engine/repair/zip/zip_writer.h"

namespace vyr::zip {

// Opens the archive at `path` and checks that its central directory lists
// exactly `written` (names, methods, CRC-32s and sizes, in order) and that
// every entry reads back through to its end with its CRC-32 and size. Ok only
// when all of that holds.
Result VerifyArchive(const std::string& path, const std::vector<ZipWriter::Entry>& written);

}  // namespace vyr::zip
