// Database loading throughput of the Windows build: VYR_ProcessLoadDB on a
// process database of 100,000 digests, and ReadRecordStream with a trivial
// handler on a main database of 20,000 records, each against a raw zlib
// inflate of the same stream in the same run (read from the file in 4096-byte
// pieces into a 32768-byte buffer). The loader's steps timed on their own
// (inflating into its larger output blocks, the temporary file's writes as
// they were made per piece and as they are made per block, descrambling,
// filling the digest map) show where its time goes; the records it hands
// over are checked against the stream cut in memory. Last, each database is
// signed with a key made for the run, and the hosts' check of it
// (tools/host/database_trust.h) is timed against its load.
//   db_load_bench generate DIR   compiles the two generated sources into DIR
//   db_load_bench run DIR [RUNS] times the loads, best of RUNS (default 7)
// Generation is a process of its own, so that the peak memory figures of a
// run show the loaders and not the compiler.
// MB = 10^6 bytes of inflated (scrambled) stream data.
#include <windows.h>

#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/db_signature.h"
#include "common/scramble.h"
#include "common/text.h"
#include "common/win/cng_signature.h"
#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/record_grammar.h"
#include "tools/host/database_trust.h"
#include "tools/vyrdb/source_compiler.h"
#include "vyr/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace db = vyr::db;
namespace grammar = vyr::grammar;

constexpr const char* kSignature = "VYRBENCH";
constexpr const char* kHostName = "db_load_bench";
constexpr int kProcessRecords = 100000;
constexpr int kMainRecords = 20000;
// The raw inflate baseline's output buffer.
constexpr std::size_t kRawOutputPiece = 32768;

std::string ProcessDbPath(const std::string& dir) {
  return dir + "\\db_load_process.db";
}
std::string MainDbPath(const std::string& dir) {
  return dir + "\\db_load_main.db";
}

// ---- Generated sources -------------------------------------------------

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  std::string Hex(int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) out += kDigits[random_() & 15];
    return out;
  }
  std::string Guid() {
    std::string g = Hex(32);
    for (char& c : g) c = vyr::UpperAscii(c);
    return "{" + g.substr(0, 8) + "-" + g.substr(8, 4) + "-" + g.substr(12, 4) + "-" +
           g.substr(16, 4) + "-" + g.substr(20) + "}";
  }
  // A made-up product word: two to four syllables, capitalised.
  std::string Word() {
    static constexpr const char* kSyllables[] = {
        "ad",  "bar", "co",  "del", "fin", "go",  "hot", "ix", "jet", "ka",  "lo", "max",
        "net", "op",  "pro", "quo", "ra",  "sky", "tor", "un", "vex", "web", "zu", "zen"};
    std::string w;
    const int n = 2 + static_cast<int>(random_() % 3);
    for (int i = 0; i < n; ++i) w += kSyllables[random_() % std::size(kSyllables)];
    w[0] = vyr::UpperAscii(w[0]);
    return w;
  }
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }

 private:
  std::mt19937_64 random_;  // fully specified by the standard: the same files every time
};

std::string ProcessSource() {
  static constexpr const char* kFamilies[] = {"Trojan.Downloader", "Spyware.Keylogger",
                                              "Adware.Popup",      "Trojan.Dropper",
                                              "Spyware.Browser",   "Adware.Toolbar"};
  Generator g(1);
  std::string src = "kind process\nsignature " + std::string(kSignature) + "\n";
  for (int i = 0; i < kProcessRecords; ++i) {
    src += g.Hex(32) + "  " + kFamilies[g.Below(static_cast<int>(std::size(kFamilies)))] + "." +
           g.Word() + "." + std::to_string(i) + "\n";
  }
  return src;
}

// Records as real ones look: three to eight sub-patterns of a made-up product
// (its keys, autostart value, class identifier, files and folders, shortcut),
// none of which exists on the machine, so a scan of this database only probes.
std::string MainSource() {
  Generator g(2);
  std::string src = "kind main\nsignature " + std::string(kSignature) + "\n";
  for (int i = 0; i < kMainRecords; ++i) {
    const std::string product = g.Word() + std::to_string(i);
    const std::string vendor = g.Word() + " Software";
    std::vector<std::string> subs = {
        "12000Software\\" + vendor + "\\" + product,
        "12100Software\\Microsoft\\Windows\\CurrentVersion\\Run$SK$:" + product,
        "2161000" + vendor + "\\" + product,
        "2230000" + g.Word() + std::to_string(i) + ".dll",
    };
    const std::string optional[] = {
        "30000" + g.Guid(),
        "11200Software\\Microsoft\\Internet Explorer\\Main$SK$:Start Page$SV$:$SF$:" + product +
            ".example.com$SC$:about:blank",
        "2260000Downloaded Program Files\\" + g.Word() + std::to_string(i) + ".ocx",
        "5110000Links\\" + product + " Search.url$LK$:http://search." + g.Hex(6) + ".example.com/",
        "6230000" + g.Word() + std::to_string(i) + ".exe$MD5$:" + g.Hex(32),
        "9160000" + vendor + "\\" + product + "\\*.exe",
    };
    for (const std::string& extra : optional) {
      if (g.Below(2) == 0) subs.push_back(extra);
    }
    src += "threat Adware." + product + "\n";
    for (const std::string& s : subs) src += "  " + s + "\n";
    src += "end\n";
  }
  return src;
}

bool Compile(const std::string& source, const std::string& name, const std::string& out) {
  try {
    const db::DatabaseContents contents = vyr::tools::CompileSource(source, name);
    if (db::WriteDatabaseFile(out, contents)) return true;
    std::fprintf(stderr, "db_load_bench: cannot write %s\n", out.c_str());
  } catch (const vyr::tools::SourceErrors& errors) {
    for (const auto& e : errors.errors()) std::fprintf(stderr, "%s\n", e.ToString().c_str());
  }
  return false;
}

int Generate(const std::string& dir) {
  return Compile(ProcessSource(), "process.src", ProcessDbPath(dir)) &&
                 Compile(MainSource(), "main.src", MainDbPath(dir))
             ? 0
             : 1;
}

// ---- Measurements ------------------------------------------------------

template <class F>
double BestSeconds(int runs, F&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Report(const char* what, long long records, long long bytes, double seconds) {
  std::printf("  %-34s %8.1f ms %12.0f records/s %8.1f MB/s\n", what, seconds * 1e3,
              static_cast<double>(records) / seconds, static_cast<double>(bytes) / 1e6 / seconds);
  std::fflush(stdout);
}

void ReportMemory(const char* when) {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m)) {
    std::printf("  memory %-27s unavailable\n", when);
    return;
  }
  const auto mb = [](SIZE_T bytes) { return static_cast<double>(bytes) / 1e6; };
  std::printf("  memory %-27s working set %6.1f MB (peak %6.1f), pagefile %6.1f MB (peak %6.1f)\n",
              when, mb(m.WorkingSetSize), mb(m.PeakWorkingSetSize), mb(m.PagefileUsage),
              mb(m.PeakPagefileUsage));
  std::fflush(stdout);
}

struct DatabaseInfo {
  std::string path;
  db::Header header;
  std::string indexText;
  uint32_t streamOffset = 0;
  long long records = 0;  // handed over by the reader: patternCount + 1
};

bool ReadInfo(const std::string& path, DatabaseInfo& info) {
  db::File f = db::OpenDatabase(path);
  if (!f) return false;
  std::optional<db::Header> header = db::ReadHeader(f.get());
  if (!header) return false;
  std::optional<std::string> index = db::ReadIndex(f.get(), header->indexLength);
  if (!index) return false;
  info.path = path;
  info.header = *header;
  info.indexText = std::move(*index);
  info.streamOffset = static_cast<uint32_t>(db::kHeaderSize + header->indexLength);
  info.records = header->patternCount + 1LL;
  return true;
}

class RawInflater {
 public:
  RawInflater() { ok_ = inflateInit(&zs_) == Z_OK; }
  ~RawInflater() {
    if (ok_) inflateEnd(&zs_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // Inflates one input piece into `out`, calling sink(bytes, n) per piece
  // of output: whenever `out` is full, at the end, and when the input is
  // used up unless `wholeBlocks` holds (then the output waits for the next
  // input piece). False at the end of the stream or on an error.
  template <class Sink>
  bool Feed(const unsigned char* in, std::size_t n, std::vector<unsigned char>& out,
            bool wholeBlocks, Sink&& sink) {
    if (!ok_) return false;
    zs_.next_in = const_cast<unsigned char*>(in);
    zs_.avail_in = static_cast<uInt>(n);
    for (;;) {
      zs_.next_out = out.data() + filled_;
      zs_.avail_out = static_cast<uInt>(out.size() - filled_);
      const int r = inflate(&zs_, Z_NO_FLUSH);
      filled_ = out.size() - zs_.avail_out;
      const bool end = r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR);
      const bool full = zs_.avail_out == 0;
      if (filled_ > 0 && (full || end || !wholeBlocks)) {
        sink(out.data(), filled_);
        filled_ = 0;
      }
      if (end) return false;
      if (!full) return true;  // input used up
    }
  }

 private:
  z_stream zs_{};
  bool ok_ = false;
  std::size_t filled_ = 0;  // output waiting in `out` for more
};

// Raw inflate from the file in the loader's input pieces of 4096 bytes into
// output pieces of `outSize` bytes, filled across input pieces when
// `wholeBlocks` holds. onOutput(bytes, n) sees each output piece,
// afterInput() runs after each input piece.
template <class OnOutput, class AfterInput>
long long InflateFromFile(const DatabaseInfo& info, std::size_t outSize, bool wholeBlocks,
                          OnOutput&& onOutput, AfterInput&& afterInput) {
  db::File f = db::OpenDatabase(info.path);
  if (!f || fseeko64(f.get(), info.streamOffset, SEEK_SET) != 0) return -1;
  RawInflater z;
  std::vector<unsigned char> in(db::kInputPiece), out(outSize);
  long long total = 0;
  for (std::size_t got; (got = std::fread(in.data(), 1, in.size(), f.get())) > 0;) {
    const bool more =
        z.Feed(in.data(), got, out, wholeBlocks, [&](const unsigned char* p, std::size_t n) {
          total += static_cast<long long>(n);
          onOutput(p, n);
        });
    afterInput();
    if (!more) break;
  }
  return total;
}

long long InflateFromFile(const DatabaseInfo& info, std::size_t outSize = kRawOutputPiece,
                          bool wholeBlocks = false) {
  return InflateFromFile(
      info, outSize, wholeBlocks, [](const unsigned char*, std::size_t) {}, [] {});
}

long long CompressedSize(const DatabaseInfo& info) {
  db::File f = db::OpenDatabase(info.path);
  if (!f || fseeko64(f.get(), 0, SEEK_END) != 0) return -1;
  return ftello64(f.get()) - info.streamOffset;
}

std::string ReadStreamBytes(const DatabaseInfo& info) {
  db::File f = db::OpenDatabase(info.path);
  std::string bytes;
  if (!f || fseeko64(f.get(), info.streamOffset, SEEK_SET) != 0) return bytes;
  char piece[1 << 16];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, f.get())) > 0;)
    bytes.append(piece, got);
  return bytes;
}

long long InflateFromMemory(const std::string& stream, std::string* keep) {
  RawInflater z;
  std::vector<unsigned char> out(kRawOutputPiece);
  long long total = 0;
  z.Feed(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), out, false,
         [&](const unsigned char* p, std::size_t n) {
           total += static_cast<long long>(n);
           if (keep) keep->append(reinterpret_cast<const char*>(p), n);
         });
  return total;
}

bool StreamRecords(const DatabaseInfo& info, const std::string& tempPath,
                   const db::RecordHandler& handler) {
  db::File f = db::OpenDatabase(info.path);
  if (!f) return false;
  const db::RecordIndex index(info.indexText);
  db::StreamRequest request;
  request.streamOffset = info.streamOffset;
  request.index = &index;
  request.recordLimit = info.header.patternCount;
  request.tempPath = tempPath;
  request.stop = &vyr::Engine().stopRequested;
  request.checkStopInLoops = false;
  return db::ReadRecordStream(f.get(), request, handler) == db::StreamOutcome::kComplete;
}

bool Describe(const char* label, const DatabaseInfo& info, long long& inflated) {
  inflated = InflateFromFile(info);  // also brings the file into the page cache
  const db::RecordIndex index(info.indexText);
  long long indexed = 0;
  for (long long i = 0; i < info.records; ++i) indexed += index.Length(i);
  std::printf("%s: %s\n  %lld records, stream %lld bytes compressed, %lld inflated\n", label,
              info.path.c_str(), info.records, CompressedSize(info), inflated);
  if (inflated != indexed) {
    std::fprintf(stderr, "db_load_bench: %s inflates to %lld bytes, its index says %lld\n",
                 info.path.c_str(), inflated, indexed);
    return false;
  }
  return true;
}

// Record count, byte count and a digest of the records in stream order.
struct RecordSum {
  long long records = 0, bytes = 0;
  uint64_t digest = 1469598103934665603ULL;
  void Add(const std::string& record) {
    ++records;
    bytes += static_cast<long long>(record.size());
    for (const char c : record)
      digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    digest = (digest ^ 0xFF) * 1099511628211ULL;  // the record's end
  }
  bool operator==(const RecordSum&) const = default;
};

// Inflates into the temporary file, one write per output piece of `outSize`
// bytes: through the stream buffer with a flush per input piece (what the
// reader's blocks save), or unbuffered and in whole blocks (as the reader
// writes). Gives the number of writes and deletes the file.
enum class Writes { kFlushedPerInputPiece, kUnbuffered };
long long WriteTemporaryFile(const DatabaseInfo& info, const std::string& tempPath,
                             std::size_t outSize, Writes how) {
  db::File temp = db::CreateTempFile(tempPath);
  if (!temp) return 0;
  if (how == Writes::kUnbuffered) std::setvbuf(temp.get(), nullptr, _IONBF, 0);
  long long writes = 0;
  InflateFromFile(
      info, outSize, how == Writes::kUnbuffered,
      [&](const unsigned char* p, std::size_t n) {
        std::fwrite(p, 1, n, temp.get());
        ++writes;
      },
      [&] {
        if (how == Writes::kFlushedPerInputPiece) std::fflush(temp.get());
      });
  temp.reset();
  db::DeleteFileIfExists(tempPath);
  return writes;
}

// The raw inflate baseline, the temporary file's writes as the reader made
// them before and as it makes them now, and the reader itself.
bool StreamPhases(const DatabaseInfo& info, long long inflated, int runs, RecordSum& handed) {
  const std::string tempPath = vyr::ResolveLocation(25) + "\\" + kHostName + ".bench.tmp";

  const double raw = BestSeconds(runs, [&] { InflateFromFile(info); });
  Report("raw inflate, 4096 in / 32768 out", info.records, inflated, raw);
  const double rawBlocks = BestSeconds(runs, [&] { InflateFromFile(info, db::kWriteBlock, true); });
  Report("raw inflate, 4096 in / block out", info.records, inflated, rawBlocks);

  const auto writes = [&](const char* label, double base, std::size_t outSize, Writes how) {
    long long count = 0;
    const double seconds =
        BestSeconds(runs, [&] { count = WriteTemporaryFile(info, tempPath, outSize, how); });
    Report(label, info.records, inflated, seconds);
    std::printf("  %-34s %8.1f ms   (%lld writes, %.1f us each)\n", "    of which the writes",
                (seconds - base) * 1e3, count,
                (seconds - base) * 1e6 / static_cast<double>(std::max(count, 1LL)));
  };
  writes("  + writes per piece, flushed", raw, kRawOutputPiece, Writes::kFlushedPerInputPiece);
  writes("  + writes per block (the reader's)", rawBlocks, db::kWriteBlock, Writes::kUnbuffered);

  long long handedRecords = 0;
  const double loader = BestSeconds(runs, [&] {
    handedRecords = 0;
    StreamRecords(info, tempPath, [&](const std::string&) { ++handedRecords; });
  });
  Report("ReadRecordStream, trivial handler", handedRecords, inflated, loader);
  std::printf("  %-34s %8.2f   (goal: at most 2)\n", "ratio loader / raw inflate", loader / raw);

  // Untimed: the texts, compared with the stream cut in memory at the end.
  handed = RecordSum();
  StreamRecords(info, tempPath, [&](const std::string& record) { handed.Add(record); });
  if (handedRecords != info.records || handed.records != info.records) {
    std::fprintf(stderr, "db_load_bench: %lld records handed over, %lld expected\n", handed.records,
                 info.records);
    return false;
  }
  return true;
}

// The process loader's record handler, on records already in memory.
template <class Map>
void FillDigestMap(const std::vector<std::string>& records, Map& map) {
  for (const std::string& record : records) {
    const std::vector<std::string_view> fields = db::SplitFields(record);
    if (fields.size() < 3 || fields[0].empty() || fields[2].empty()) continue;
    map[vyr::ToLower(fields[2])] = std::string(fields[0]);
  }
}

// The same result without the field vector: the name is field 0, the digest
// field 2, each found by searching for the separators.
template <class Map>
void FillDigestMapLean(const std::vector<std::string>& records, Map& map) {
  for (const std::string& record : records) {
    const std::string_view name = grammar::Field(record, 0);
    const std::string_view digest = grammar::Field(record, 2);
    if (name.empty() || digest.empty()) continue;
    map.insert_or_assign(vyr::ToLower(digest), std::string(name));
  }
}

// Reference figures that hold the whole stream in memory; run last, so that
// they do not show in the peak memory of the loaders.
// Also checks that the reader handed over the texts of the stream cut in
// memory.
bool MemoryPhases(const char* label, const DatabaseInfo& info, long long inflated, int runs,
                  bool digestMap, const RecordSum& handed) {
  std::printf("%s, in memory:\n", label);
  const std::string stream = ReadStreamBytes(info);
  const double memory = BestSeconds(runs, [&] { InflateFromMemory(stream, nullptr); });
  Report("raw inflate from memory", info.records, inflated, memory);
  std::string plain;
  InflateFromMemory(stream, &plain);
  const db::RecordIndex index(info.indexText);
  std::vector<std::string> records;
  const double descramble = BestSeconds(runs, [&] {
    records.clear();
    std::size_t at = 0;
    for (long long i = 0; i < info.records; ++i) {
      const std::size_t n = index.Length(i);
      records.push_back(vyr::DescrambleText(std::string_view(plain).substr(at, n)));
      at += n;
    }
  });
  Report("descramble alone", info.records, inflated, descramble);
  RecordSum expected;
  for (const std::string& record : records) expected.Add(record);
  if (!(handed == expected)) {
    std::fprintf(stderr,
                 "db_load_bench: ReadRecordStream handed over %lld records (%lld bytes) that "
                 "differ from the %lld (%lld) of the stream cut in memory\n",
                 handed.records, handed.bytes, expected.records, expected.bytes);
    return false;
  }
  // As the reader does it: one text whose storage serves every record.
  std::size_t differ = 0;
  const double reused = BestSeconds(runs, [&] {
    differ = 0;
    std::string text;
    std::size_t at = 0;
    for (long long i = 0; i < info.records; ++i) {
      const std::size_t n = index.Length(i);
      vyr::DescrambleTextInto(std::string_view(plain).substr(at, n), text);
      if (text.size() != records[i].size()) ++differ;
      at += n;
    }
  });
  Report("  into one reused text", info.records, inflated, reused);
  if (differ != 0) std::printf("  REUSED TEXT DIFFERS on %zu records\n", differ);
  if (!digestMap) return true;
  const double fill = BestSeconds(runs, [&] {
    std::unordered_map<std::string, std::string> map;
    FillDigestMap(records, map);
  });
  Report("digest map filled as the loader does", info.records, inflated, fill);
  const double reserved = BestSeconds(runs, [&] {
    std::unordered_map<std::string, std::string> map;
    map.reserve(records.size());
    FillDigestMap(records, map);
  });
  Report("  the same, map reserved first", info.records, inflated, reserved);
  const double lean = BestSeconds(runs, [&] {
    std::unordered_map<std::string, std::string> map;
    map.reserve(records.size());
    FillDigestMapLean(records, map);
  });
  Report("  reserved, no field vector", info.records, inflated, lean);
  return true;
}

// The hosts' check of a signed database (tools/host/database_trust.h):
// reading every byte, SHA-256 and the ECDSA check by CNG, and the private
// copy the engine then reads; against the load of the same database.
bool TrustPhase(const char* label, const std::string& path, int runs,
                const std::function<void()>& load) {
  const auto key = vyr::win::GenerateSigningKey();
  std::string bytes;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  const auto signature = key ? vyr::win::SignData(*key, bytes) : std::nullopt;
  if (!signature) {
    std::fprintf(stderr, "db_load_bench: CNG cannot sign here\n");
    return false;
  }
  const std::string sigPath = path + ".sig";
  std::FILE* out = std::fopen(sigPath.c_str(), "wb");
  const std::string text = vyr::FormatSignature({key->publicKey, *signature});
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
  std::fclose(out);
  const std::optional<vyr::host::TrustedKey> trusted =
      vyr::host::TrustedKey{"(generated)", key->publicKey};
  vyr::host::TrustOptions options;
  bool ok = true;
  const double check = BestSeconds(runs, [&] {
    try {
      const vyr::host::CheckedDatabase checked =
          vyr::host::CheckDatabase(path, "database", trusted, options);
      ok = ok && checked.trust() == "signed";
    } catch (const std::exception& e) {
      std::fprintf(stderr, "db_load_bench: %s\n", e.what());
      ok = false;
    }
  });
  const double loaded = BestSeconds(runs, load);
  std::printf("%s, signed (%zu bytes):\n", label, bytes.size());
  std::printf("  %-34s %8.1f ms\n", "check of its signature, and copy", check * 1e3);
  std::printf("  %-34s %8.1f ms\n", "its load", loaded * 1e3);
  std::printf("  %-34s %8.2f   (goal: below 1)\n", "ratio check / load", check / loaded);
  std::remove(sigPath.c_str());
  return ok;
}

int Run(const std::string& dir, int runs) {
  SetVYRCallBack(nullptr, kHostName);
  std::printf("best of %d runs; MB = 10^6 bytes of inflated stream\n", runs);
  ReportMemory("at start");

  DatabaseInfo main, process;
  for (auto [info, path] : {std::pair{&main, MainDbPath(dir)}, {&process, ProcessDbPath(dir)}}) {
    if (!ReadInfo(path, *info)) {
      std::fprintf(stderr, "db_load_bench: cannot read %s; run 'generate' first\n", path.c_str());
      return 1;
    }
  }
  long long mainInflated = 0, processInflated = 0;
  RecordSum mainHanded, processHanded;
  if (!Describe("main database", main, mainInflated) ||
      !StreamPhases(main, mainInflated, runs, mainHanded) ||
      !Describe("process database", process, processInflated) ||
      !StreamPhases(process, processInflated, runs, processHanded)) {
    return 1;
  }
  ReportMemory("after the stream passes");

  // The export: reset, header, index, the stream into the digest map. The
  // previous map is freed outside the timed call.
  int result = 0;
  double load = 1e300;
  for (int i = 0; i < runs; ++i) {
    VYR_ProcessLoadDB("", "");
    const Clock::time_point start = Clock::now();
    result = VYR_ProcessLoadDB(process.path.c_str(), kSignature);
    load = std::min(load, std::chrono::duration<double>(Clock::now() - start).count());
  }
  const std::size_t mapped = vyr::Engine().digestMap.size();
  Report("VYR_ProcessLoadDB", process.records, processInflated, load);
  std::printf("  %-34s result %d, %zu digests in the map\n", "", result, mapped);
  ReportMemory("after VYR_ProcessLoadDB");
  VYR_ProcessLoadDB("", "");

  if (!MemoryPhases("main database", main, mainInflated, runs, false, mainHanded) ||
      !MemoryPhases("process database", process, processInflated, runs, true, processHanded)) {
    return 1;
  }
  // The main database's load, as a scan needs it: VYR_LoadDB and the pass
  // over its stream that every scan makes.
  if (!TrustPhase("main database", main.path, runs,
                  [&] {
                    VYR_LoadDB(1, main.path.c_str(), "", kSignature);
                    const std::string temp =
                        vyr::ResolveLocation(25) + "\\" + kHostName + ".trust.tmp";
                    StreamRecords(main, temp, [](const std::string&) {});
                    std::remove(temp.c_str());
                  }) ||
      !TrustPhase("process database", process.path, runs, [&] {
        VYR_ProcessLoadDB("", "");
        VYR_ProcessLoadDB(process.path.c_str(), kSignature);
      })) {
    return 1;
  }
  VYR_ProcessLoadDB("", "");
  ReportMemory("at the end");
  if (result != VYR_OK || mapped != static_cast<std::size_t>(kProcessRecords)) {
    std::fprintf(stderr, "db_load_bench: VYR_ProcessLoadDB gave %d and %zu digests\n", result,
                 mapped);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "generate" && mode != "run")) {
    std::fprintf(stderr, "usage: db_load_bench generate DIR | run DIR [RUNS]\n");
    return 2;
  }
  const std::string dir = argv[2];
  if (mode == "generate") return Generate(dir);
  return Run(dir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 7);
}
