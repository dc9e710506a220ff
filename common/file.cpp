// The parts of the file layer that are the same on every platform.
#include "common/file.h"

namespace vyr::file {

bool ReadAt(std::FILE* file, uint64_t offset, void* buffer, std::size_t size) {
  if (!Seek(file, offset)) return false;
  return std::fread(buffer, 1, size, file) == size;
}

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

void RemoveFile(const std::string& path) {
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace vyr::file
