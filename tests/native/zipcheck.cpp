// Test-only command line over the ZIP writer and reader, so that other ZIP
// tools can check our archives and we can read theirs.
//   zipcheck write [-0] ARCHIVE FILE...   entries named by the files' names
//   zipcheck list ARCHIVE                 name, sizes, method, CRC, flags, time
//   zipcheck test ARCHIVE                 extracts every entry to memory
//   zipcheck extract ARCHIVE FOLDER       every entry to FOLDER/{safe file name}
// Exit code 0 when everything worked, 1 on a failure, 2 on bad usage.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/repair/zip/zip_reader.h"
#include "engine/repair/zip/zip_writer.h"

namespace {

using namespace vyr::zip;

int Usage() {
  std::fprintf(stderr,
               "usage: zipcheck write [-0] ARCHIVE FILE... | list ARCHIVE | test ARCHIVE | "
               "extract ARCHIVE FOLDER\n");
  return 2;
}

int Report(const Result& r, const std::string& what) {
  std::fprintf(stderr, "zipcheck: %s: %s (%s)\n", what.c_str(), r.message.c_str(),
               StatusName(r.status));
  return 1;
}

int Write(const std::string& archive, const std::vector<std::string>& files, Method method) {
  ZipWriter writer;
  if (Result r = writer.Create(archive); !r) return Report(r, archive);
  for (const std::string& file : files) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
      std::fprintf(stderr, "zipcheck: cannot stat %s\n", file.c_str());
      return 1;
    }
    const std::size_t slash = file.find_last_of('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (Result r = writer.AddFile(file, name, DosTimeFromUnixTime(info.st_mtime), method); !r) {
      return Report(r, file);
    }
  }
  if (Result r = writer.Finish(); !r) return Report(r, archive);
  return 0;
}

int List(const ZipReader& reader) {
  for (const EntryInfo& e : reader.Entries()) {
    const CalendarTime t = CalendarFromDosTime(e.time);
    std::printf("%s\t%u\t%u\t%u\t%08x\t%u\t%04d-%02d-%02d %02d:%02d:%02d\n", e.name.c_str(),
                e.uncompressedSize, e.compressedSize, e.method, e.crc32, e.flags, t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  }
  return 0;
}

int Test(ZipReader& reader) {
  int status = 0;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    std::string data;
    if (Result r = reader.ExtractToMemory(i, data); !r)
      status = Report(r, reader.Entries()[i].name);
  }
  return status;
}

int Extract(ZipReader& reader, const std::string& folder) {
  int status = 0;
  for (std::size_t i = 0; i < reader.EntryCount(); ++i) {
    const EntryInfo& e = reader.Entries()[i];
    if (e.IsDirectory()) continue;
    const std::optional<std::string> name = SafeEntryFileName(e.name);
    if (!name) {
      std::fprintf(stderr, "zipcheck: unsafe entry name \"%s\" skipped\n", e.name.c_str());
      status = 1;
      continue;
    }
    if (Result r = reader.ExtractToFile(i, folder + "/" + *name); !r) status = Report(r, e.name);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  if (command == "write") {
    std::size_t at = 1;
    Method method = Method::kDeflate;
    if (args[at] == "-0") {
      method = Method::kStored;
      ++at;
    }
    if (args.size() < at + 1) return Usage();
    return Write(args[at], std::vector<std::string>(args.begin() + at + 1, args.end()), method);
  }
  ZipReader reader;
  if (Result r = reader.Open(args[1]); !r) return Report(r, args[1]);
  if (command == "list" && args.size() == 2) return List(reader);
  if (command == "test" && args.size() == 2) return Test(reader);
  if (command == "extract" && args.size() == 3) return Extract(reader, args[2]);
  return Usage();
}
