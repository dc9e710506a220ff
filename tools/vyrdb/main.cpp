// vyrdb: the signature database compiler. Builds main and process databases
// from their source form, turns databases back into source, shows what a
// database holds, and scrambles or unscrambles skip data and fix-script lines.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/scramble.h"
#include "engine/db/db_file.h"
#include "engine/db/db_format.h"
#include "engine/db/db_reader.h"
#include "engine/db/db_writer.h"
#include "tools/vyrdb/source_format.h"
#include "vyr/version.h"

namespace {

using vyr::DatabaseKind;
namespace db = vyr::db;
namespace tools = vyr::tools;

// Exit codes: 0 done, 2 an error (a usage error, a bad source, a file that
// cannot be read or written, a damaged database), with its message on
// standard error.
constexpr int kExitDone = 0, kExitError = 2;

// A failure that ends the command with a message and exit code 2.
struct Failure {
  std::string message;
};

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
  if (std::fclose(f) != 0 || !written) throw Failure{path + ": write error"};
}

// Builds are reproducible when SOURCE_DATE_EPOCH names the build time.
std::time_t BuildTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (end && *end == '\0') return static_cast<std::time_t>(value);
  }
  return std::time(nullptr);
}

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

struct LoadedDatabase {
  std::string preamble;
  std::string signatureText;  // spaces kept, unlike the loaders' view
  db::Header header;
  std::size_t indexEntries = 0;
  uint64_t fileSize = 0;
  std::vector<std::string> records;  // every record the index lists
  bool damaged = false;              // the stream ends early, cannot be inflated or fails its check
};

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
  request.recordLimit = static_cast<int32_t>(entries.size() - 1);
  request.tempPath = TempStreamPath();
  const db::StreamOutcome outcome = db::ReadRecordStream(
      f.get(), request, [&](const std::string& record) { loaded.records.push_back(record); });
  if (loaded.indexEntries == 0) loaded.records.clear();
  if (outcome == db::StreamOutcome::kFileError) {
    throw Failure{path + ": cannot be read to its end, or the temporary file " + request.tempPath +
                  " cannot be created or written"};
  }
  // Reported by the commands that need every record.
  loaded.damaged = outcome == db::StreamOutcome::kDamaged;
  return loaded;
}

DatabaseKind KindOf(const LoadedDatabase& loaded, const std::string& kindOption) {
  if (!kindOption.empty()) return *vyr::KindFromName(kindOption);
  if (const auto preamble = vyr::ParsePreamble(loaded.preamble)) return preamble->kind;
  return tools::GuessKind(loaded.records);
}

void RequireComplete(const LoadedDatabase& loaded, const std::string& path) {
  if (loaded.records.size() < loaded.indexEntries) {
    throw Failure{path + ": the stream holds only " + std::to_string(loaded.records.size()) +
                  " of the " + std::to_string(loaded.indexEntries) +
                  " records its index lists (damaged or cut short)"};
  }
  if (loaded.damaged) {
    throw Failure{path + ": the stream is damaged or cut short (it fails zlib's checks)"};
  }
}

// ---- Commands ----

struct BuildArgs {
  std::string source, output, signature, kind;
  int32_t patternCount = 0, recordCount = 0;
  uint64_t version = 0;
  std::size_t blockBytes = 64 * 1024;
  int level = 9;
  CLI::Option *signatureOpt = nullptr, *patternOpt = nullptr, *recordOpt = nullptr,
              *versionOpt = nullptr;
};

int RunBuild(const BuildArgs& args) {
  tools::CompileOptions options;
  if (!args.kind.empty()) options.kind = vyr::KindFromName(args.kind);
  if (*args.signatureOpt) options.signature = args.signature;
  if (*args.patternOpt) options.patternCount = args.patternCount;
  if (*args.recordOpt) options.recordCount = args.recordCount;
  if (*args.versionOpt) options.version = args.version;
  options.blockBytes = args.blockBytes;
  options.buildTime = BuildTime();
  const std::string text = ReadInput(args.source);
  const std::string name = args.source == "-" ? "<stdin>" : args.source;
  db::DatabaseContents contents;
  std::vector<tools::SourceError> warnings;
  const auto warn = [&] {
    for (const tools::SourceError& w : warnings) {
      tools::SourceError shown = w;
      shown.message = "warning: " + shown.message;
      std::cerr << shown.ToString() << "\n";
    }
  };
  try {
    contents = tools::CompileSource(text, name, options, &warnings);
  } catch (const tools::SourceErrors& errors) {
    warn();
    for (const tools::SourceError& e : errors.errors()) std::cerr << e.ToString() << "\n";
    return kExitError;
  }
  warn();
  contents.compressionLevel = args.level;
  std::string image;
  try {
    image = db::BuildDatabase(contents);
  } catch (const db::DatabaseWriteError& e) {
    throw Failure{name + ": " + e.what()};
  }
  WriteOutput(args.output, image);
  return kExitDone;
}

struct DumpArgs {
  std::string database, output, signature, kind;
  CLI::Option* signatureOpt = nullptr;
};

int RunDump(const DumpArgs& args) {
  const LoadedDatabase loaded = LoadDatabase(args.database);
  if (*args.signatureOpt && !db::SignatureMatches(loaded.header.signature, args.signature)) {
    throw Failure{args.database + ": the signature \"" + loaded.signatureText +
                  "\" does not match \"" + args.signature + "\""};
  }
  RequireComplete(loaded, args.database);
  tools::DecompileInput input;
  input.kind = KindOf(loaded, args.kind);
  input.signature = loaded.signatureText;
  input.patternCount = loaded.header.patternCount;
  input.recordCount = loaded.header.recordCount;
  input.records = loaded.records;
  if (const auto p = vyr::ParsePreamble(loaded.preamble)) input.version = p->version;
  WriteOutput(args.output, tools::DecompileRecords(input));
  return kExitDone;
}

// Counts of sub-pattern kinds ("1".."9", "800".."803", "other").
std::map<std::string, std::size_t> SubPatternKinds(const std::vector<std::string>& records) {
  std::map<std::string, std::size_t> kinds;
  for (const std::string& record : records) {
    const auto fields = db::SplitFields(record);
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string_view sp = fields[i];
      std::string key = sp.empty() ? "empty" : std::string(1, sp[0]);
      if (key == "8" && sp.size() >= 3) key = std::string(sp.substr(0, 3));
      ++kinds[key];
    }
  }
  return kinds;
}

int RunInfo(const std::string& path, const std::string& kindOption) {
  const LoadedDatabase loaded = LoadDatabase(path);
  const db::Header& h = loaded.header;
  const DatabaseKind kind = KindOf(loaded, kindOption);
  std::string out;
  const auto line = [&](std::string_view label, const std::string& value) {
    out += std::string(label) + std::string(16 - std::min<std::size_t>(label.size(), 15), ' ') +
           value + "\n";
  };
  line("file:", path + " (" + std::to_string(loaded.fileSize) + " bytes)");
  if (const auto p = vyr::ParsePreamble(loaded.preamble)) {
    line("preamble:", "vyrdb format " + std::to_string(p->format) + ", " +
                          std::string(vyr::KindName(p->kind)) + " database");
    line("version:", p->version ? std::to_string(*p->version) : "unversioned");
    line("built:", p->builtAt);
  } else {
    line("preamble:", "not written by vyrdb");
    line("version:", "unversioned");
  }
  line("kind:", std::string(vyr::KindName(kind)));
  line("signature:",
       "\"" + loaded.signatureText + "\"" +
           (loaded.signatureText == h.signature ? "" : " (compared as \"" + h.signature + "\")"));
  line("pattern count:", std::to_string(h.patternCount) + " (the loaders read records 0.." +
                             std::to_string(std::max(h.patternCount, 0)) + ")");
  line("record count:", std::to_string(h.recordCount));
  line("index:", std::to_string(h.indexLength) + " bytes, " + std::to_string(loaded.indexEntries) +
                     " entries");
  const uint64_t streamOffset = db::kHeaderSize + static_cast<uint64_t>(h.indexLength);
  line("stream:",
       "offset " + std::to_string(streamOffset) + ", " +
           std::to_string(loaded.fileSize > streamOffset ? loaded.fileSize - streamOffset : 0) +
           " compressed bytes");

  std::size_t plainBytes = 0, largest = 0, largestAt = 0;
  for (std::size_t i = 0; i < loaded.records.size(); ++i) {
    plainBytes += loaded.records[i].size();
    if (loaded.records[i].size() > largest) largest = loaded.records[i].size(), largestAt = i;
  }
  line("records:",
       std::to_string(loaded.records.size()) + " read, " + std::to_string(plainBytes) +
           " plain bytes" +
           (loaded.records.empty() ? ""
                                   : ", largest " + std::to_string(largest) + " bytes (record " +
                                         std::to_string(largestAt) + ")"));
  if (loaded.records.size() < loaded.indexEntries) {
    line("warning:", "the stream ends after " + std::to_string(loaded.records.size()) + " of " +
                         std::to_string(loaded.indexEntries) + " records");
  } else if (loaded.damaged) {
    line("warning:", "the stream is damaged or cut short (it fails zlib's checks)");
  }
  const int64_t lastRead = std::max<int64_t>(h.patternCount, 0);
  const int64_t lastStored = static_cast<int64_t>(loaded.indexEntries) - 1;
  if (lastRead > lastStored) {
    line("note:", "the pattern count names " + std::to_string(lastRead - lastStored) +
                      " record(s) past the index; the loaders stop at the index's end");
  } else if (lastRead < lastStored) {
    line("note:", "records " + std::to_string(lastRead + 1) + ".." + std::to_string(lastStored) +
                      " are never read by the loaders");
  }

  // What dump would write as raw records: those the checker does not accept.
  tools::DecompileInput input;
  input.kind = kind;
  input.records = loaded.records;
  input.patternCount = tools::DefaultPatternCount(input.records.size());
  input.recordCount = static_cast<int32_t>(input.records.size());
  const std::string source = tools::DecompileRecords(input);
  std::size_t raw = 0;
  for (std::size_t p = source.find("\nraw"); p != std::string::npos;
       p = source.find("\nraw", p + 1)) {
    ++raw;
  }
  line("odd records:",
       std::to_string(raw) + " (not accepted by the checker; dump writes them raw)");
  if (kind == DatabaseKind::kMain) {
    std::string kinds;
    for (const auto& [k, n] : SubPatternKinds(loaded.records)) {
      kinds += (kinds.empty() ? "" : ", ") + k + ": " + std::to_string(n);
    }
    line("sub-patterns:", kinds.empty() ? "none" : kinds);
  }
  WriteOutput("", out);
  return kExitDone;
}

struct TextArgs {
  std::string input, output, pad = "space";
  bool lines = false, escapes = false;
};

// Splits at LF, dropping a CR before it; a final line break ends the last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Unescaped(const std::string& text, const std::string& where) {
  std::string error;
  auto decoded = tools::DecodeEscapes(text, error);
  if (!decoded) throw Failure{where + ": " + error};
  return *decoded;
}

int RunScramble(const TextArgs& args) {
  const vyr::PadMode pad = args.pad == "del" ? vyr::PadMode::kDel : vyr::PadMode::kSpace;
  const std::string text = ReadInput(args.input);
  const std::string name = args.input.empty() || args.input == "-" ? "<stdin>" : args.input;
  std::string out;
  if (!args.lines) {
    out = vyr::ScrambleText(args.escapes ? Unescaped(text, name) : text, pad);
  } else {
    int number = 0;
    for (const std::string& line : SplitLines(text)) {
      ++number;
      const std::string plain =
          args.escapes ? Unescaped(line, name + ":" + std::to_string(number)) : line;
      out += vyr::ScrambleText(plain, pad) + "\r\n";
    }
  }
  WriteOutput(args.output, out);
  return kExitDone;
}

int RunDescramble(const TextArgs& args) {
  const std::string text = ReadInput(args.input);
  std::string out;
  const auto plain = [&](const std::string& scrambled) {
    const std::string p = vyr::DescrambleText(scrambled);
    return args.escapes ? tools::EscapeText(p) : p;
  };
  if (!args.lines) {
    out = plain(text);
    if (args.escapes) out += "\n";
  } else {
    for (const std::string& line : SplitLines(text)) out += plain(line) + "\n";
  }
  WriteOutput(args.output, out);
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  vyr::file::SetBinaryStdio();  // databases and scrambled texts are bytes
  CLI::App app{"vyrdb: compiles, decompiles and inspects Vyr signature databases"};
  app.set_version_flag("--version", std::string("vyrdb ") + VYR_VERSION_TEXT);
  app.require_subcommand(1);
  const auto kinds = CLI::IsMember({"main", "process"});

  BuildArgs build;
  CLI::App* buildCmd = app.add_subcommand("build", "Compile a source file into a database");
  buildCmd->add_option("SOURCE", build.source, "Source file (- for standard input)")->required();
  buildCmd->add_option("-o,--output", build.output, "Database file to write")->required();
  build.signatureOpt = buildCmd->add_option(
      "--signature", build.signature, "Signature text (replaces the source's signature line)");
  buildCmd
      ->add_option("--kind", build.kind, "Database kind (else the source's kind line, else main)")
      ->check(kinds);
  build.patternOpt = buildCmd->add_option("--pattern-count", build.patternCount,
                                          "Header pattern count: the number of the last record the "
                                          "loaders read (default: records - 1)");
  build.versionOpt =
      buildCmd
          ->add_option("--db-version", build.version,
                       "The database's version (replaces the source's version line; default: "
                       "the build time as YYYYMMDDHHMMSS)")
          ->check(CLI::Range(uint64_t{0}, vyr::kMaxDatabaseVersion));
  build.recordOpt = buildCmd->add_option("--record-count", build.recordCount,
                                         "Header record count (default: the number of records)");
  buildCmd
      ->add_option("--block-bytes", build.blockBytes,
                   "Scrambled bytes per deflate block; 0 for one block")
      ->capture_default_str();
  buildCmd->add_option("--level", build.level, "zlib compression level")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();

  DumpArgs dump;
  CLI::App* dumpCmd = app.add_subcommand("dump", "Write a database back in source form");
  dumpCmd->add_option("DB", dump.database, "Database file")->required();
  dumpCmd->add_option("-o,--output", dump.output,
                      "Source file to write (default: standard output)");
  dump.signatureOpt =
      dumpCmd->add_option("--signature", dump.signature,
                          "Refuse the database unless its signature matches, as the loaders do");
  dumpCmd
      ->add_option("--kind", dump.kind, "Database kind (default: from the preamble or the records)")
      ->check(kinds);

  std::string infoPath, infoKind;
  CLI::App* infoCmd =
      app.add_subcommand("info", "Show a database's header fields and record statistics");
  infoCmd->add_option("DB", infoPath, "Database file")->required();
  infoCmd
      ->add_option("--kind", infoKind, "Database kind (default: from the preamble or the records)")
      ->check(kinds);

  TextArgs scramble, descramble;
  CLI::App* scrambleCmd = app.add_subcommand(
      "scramble", "Scramble text: skip data as a whole, or fix-script lines with --lines");
  CLI::App* descrambleCmd =
      app.add_subcommand("descramble", "Unscramble skip data, or fix-script lines with --lines");
  for (auto [cmd, args] :
       {std::pair{scrambleCmd, &scramble}, std::pair{descrambleCmd, &descramble}}) {
    cmd->add_option("FILE", args->input, "Input file (default: standard input)");
    cmd->add_option("-o,--output", args->output, "Output file (default: standard output)");
    cmd->add_flag("--lines", args->lines,
                  "One text per line; scrambled lines end in CR LF, as in fix scripts");
    cmd->add_flag("--escapes", args->escapes,
                  "Plain text uses the source escapes (\\<SEP>, \\<HH>, ...)");
  }
  scrambleCmd
      ->add_option("--pad", scramble.pad,
                   "Pad of odd-length texts: space, or del (\"&DEL&\", fix scripts)")
      ->check(CLI::IsMember({"space", "del"}))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help ends with 0; every usage error is an error.
    return app.exit(e, std::cout, std::cerr) == 0 ? kExitDone : kExitError;
  }

  try {
    if (*buildCmd) return RunBuild(build);
    if (*dumpCmd) return RunDump(dump);
    if (*infoCmd) return RunInfo(infoPath, infoKind);
    if (*scrambleCmd) return RunScramble(scramble);
    if (*descrambleCmd) return RunDescramble(descramble);
  } catch (const Failure& failure) {
    std::cerr << "vyrdb: " << failure.message << "\n";
    return kExitError;
  } catch (const std::exception& e) {
    std::cerr << "vyrdb: " << e.what() << "\n";
    return kExitError;
  }
  return kExitError;
}
