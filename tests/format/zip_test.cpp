// ZIP writer and reader: round trips, damaged and hostile archives, data
// descriptors, entry names, and what a failing writer leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/repair/zip/zip_format.h"
#include "engine/repair/zip/zip_reader.h"
#include "engine/repair/zip/zip_writer.h"

namespace vyr::zip {
namespace {

namespace fs = std::filesystem;

// Shared by the entries made here. The second, 16, is even, so it survives the two-second steps of
// DOS time unchanged: it is stored as 8 and reads back as 16.
const DosTime kTime = DosTimeFromCalendar({2010, 11, 12, 13, 14, 16});

// Binary mode keeps "\r\n" and 0xFF bytes as they are. A file that cannot be opened comes back as
// an empty string, not as an error, so a comparison with non-empty contents also proves that the
// file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement; a reader
// opened on the next line sees the whole file. Write errors are not reported.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Uses the overload that takes an error code, so a failing lookup reads as "not there" instead of
// throwing out of the test.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Bytes that deflate cannot shrink.
std::string Incompressible(std::size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // A xorshift generator: the same seed gives the same bytes on every run, so a failure can be
  // repeated. The seed must not be 0, because zero shifted and XORed stays zero and the output
  // would be a run of equal bytes, which deflate shrinks very well.
  uint32_t x = seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Computes the expected checksum with zlib directly, independently of what the reader reports.
// Empty data gives 0. The length is narrowed to uInt, so the input must stay below 4 GiB.
uint32_t CrcOf(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Overwrites two bytes in little-endian order, as ZIP fields are laid out: 0x4b51 becomes 51 4B.
// The string is not grown and the index is not checked, so offset + 1 must already lie inside it.
void Set16(std::string& bytes, std::size_t offset, uint16_t v) {
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}
// Low half first, so the four bytes are little-endian too: 0x02014b51 becomes 51 4B 01 02.
void Set32(std::string& bytes, std::size_t offset, uint32_t v) {
  Set16(bytes, offset, static_cast<uint16_t>(v & 0xFFFF));
  Set16(bytes, offset + 2, static_cast<uint16_t>(v >> 16));
}
// The result is dereferenced without a check, so four bytes must exist at the offset.
uint32_t Get32(const std::string& bytes, std::size_t offset) {
  return *ByteView(bytes).U32(offset);
}

// Offsets of the end record and of each central header, in an archive
// without a comment (as ours are).
struct Layout {
  std::size_t end = 0;
  // In directory order: central[0] belongs to the first entry added and central[1] to the second.
  // Tests add field offsets to these positions to patch single header fields.
  std::vector<std::size_t> central;
};
// Works on intact archives only, because the parse results are dereferenced unchecked. Tests
// therefore take the layout first and damage a copy afterwards.
Layout LayoutOf(const std::string& bytes) {
  Layout layout;
  // With no comment after it, the end record is the last kEndRecordSize bytes, so no search for
  // its signature is needed.
  layout.end = bytes.size() - kEndRecordSize;
  const ByteView view(bytes);
  const EndRecord end = *ParseEndRecord(view, layout.end);
  std::size_t at = end.centralDirectoryOffset;
  for (int i = 0; i < end.entries; ++i) {
    layout.central.push_back(at);
    // Central records vary in length, since each carries its entry's name, so the next one is
    // found by adding the parsed size of this one.
    at += ParseCentralHeader(view, at)->RecordSize();
  }
  return layout;
}

std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits make zlib emit a bare Deflate stream without its own header and checksum,
  // which is the form a ZIP entry holds.
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound covers the worst case, so the single deflate call with Z_FINISH below can consume
  // all input and reach Z_STREAM_END without a loop that supplies more output space.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
  // zlib's input pointer is not const by default, but deflate does not write through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the unused rest of the worst-case buffer; without this, the body would carry trailing
  // zeros and the sizes computed from it would be wrong.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Gives each test an empty folder of its own and the helpers to build and read archives there. The
// suites derived from it add nothing; they exist to group the tests by name.
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process ID together keep tests that run in parallel processes out of
    // each other's folders.
    dir_ = fs::path(::testing::TempDir()) / (std::string("vyr_zip_") + info->test_suite_name() +
                                             "_" + info->name() + "_" + std::to_string(getpid()));
    // Clears what an earlier run with the same process ID may have left. Otherwise a stale file
    // could upset the checks that a target or its ".part" file does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Cleanup ignores errors, so a folder that cannot be removed does not fail a test that passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds a path without creating anything, which lets MissingTargetFolder name a folder that
  // does not exist.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Filled by position in the tests, so the order of the fields matters. Name and data alone mean
  // a Deflate entry added from memory.
  struct Item {
    std::string name;
    std::string data;
    Method method = Method::kDeflate;
    bool fromFile = false;
  };

  // Writes an archive of the items and returns its bytes.
  std::string MakeArchive(const std::string& name, const std::vector<Item>& items) {
    ZipWriter writer;
    const std::string path = Path(name);
    // EXPECT and not ASSERT here and below: a fatal assertion returns without a value, which a
    // function returning a string cannot do. A failed step is recorded and the helper carries on.
    EXPECT_TRUE(writer.Create(path));
    for (const Item& item : items) {
      Result r;
      if (item.fromFile) {
        // The data is first put in a file beside the archive, so that AddFile is exercised. The
        // prefix keeps this source apart from the archive and from extracted files.
        const std::string source = Path("source_" + item.name);
        WriteBytes(source, item.data);
        r = writer.AddFile(source, item.name, kTime, item.method);
      } else {
        r = writer.AddMemory(item.data, item.name, kTime, item.method);
      }
      EXPECT_TRUE(r) << item.name << ": " << r.message;
    }
    // Must come before the bytes are read: until Finish succeeds, the archive is under the ".part"
    // name and nothing new is at the path itself.
    const Result r = writer.Finish();
    EXPECT_TRUE(r) << r.message;
    return ReadBytes(path);
  }

  // One small archive: a stored entry and a Deflate entry.
  std::string TwoEntries() {
    // Other tests rely on this shape: index 0 is the stored entry, its local header is at offset 0
    // and its data is 25 readable bytes; index 1 is the Deflate entry, 5,004 bytes that shrink a
    // great deal.
    return MakeArchive("two.zip", {{"stored.txt", "stored data, easy to spot", Method::kStored},
                                   {"deflated.txt", std::string(5000, 'x') + "tail"}});
  }

  Result Extract(const std::string& archive, std::size_t index, std::string& out,
                 uint64_t limit = kNoSizeLimit) {
    ZipReader reader;
    // A failure to open is returned just like a failure to extract, so the caller cannot tell
    // which step refused the archive. Tests that care about the step use a ZipReader directly.
    if (Result r = reader.OpenMemory(archive); !r) return r;
    return reader.ExtractToMemory(index, out, limit);
  }

  fs::path dir_;
};

// ---------------------------------------------------------------------------

class ZipRoundTrip : public ZipTest {};

TEST_F(ZipRoundTrip, EntriesComeBackByteForByte) {
  std::string compressible;
  // Grows until the text reaches 5,000,000 bytes. The changing line numbers keep it from being one
  // trivial repetition, yet it still compresses well.
  for (int i = 0; compressible.size() < 5'000'000; ++i)
    compressible += "line " + std::to_string(i) + "\r\n";
  // Crosses both methods with both sources, files and memory, and with empty, small and large
  // data. The explicit length 4 in small_stored.bin is needed because the data starts with a zero
  // byte, which would otherwise end the string at once.
  const std::vector<Item> items = {
      {"empty.txt", "", Method::kDeflate, true},
      {"empty_stored.txt", "", Method::kStored},
      {"small.txt", "hello, archive\r\n", Method::kDeflate, true},
      {"small_stored.bin", std::string("\0\x01\x02\xff", 4), Method::kStored, true},
      // More than the write buffer and many read pieces.
      {"random.bin", Incompressible(3'000'000, 7), Method::kDeflate, true},
      {"random_stored.bin", Incompressible(200'000, 9), Method::kStored},
      {"text.log", compressible, Method::kDeflate, true},
      {"memory.dat", Incompressible(70'000, 3)},
  };
  const std::string archive = MakeArchive("round.zip", items);

  ZipReader reader;
  ASSERT_TRUE(reader.Open(Path("round.zip")));
  // Fatal on purpose: the loop indexes the reader's entries with the positions of the items, so a
  // shorter list would be read past its end.
  ASSERT_EQ(reader.EntryCount(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    SCOPED_TRACE(item.name);
    const EntryInfo& e = reader.Entries()[i];
    EXPECT_EQ(e.name, item.name);
    EXPECT_EQ(e.method, static_cast<uint16_t>(item.method));
    EXPECT_EQ(e.uncompressedSize, item.data.size());
    EXPECT_EQ(e.crc32, CrcOf(item.data));
    EXPECT_EQ(e.time, kTime);
    // Stored data is kept as it is, so both sizes must agree. For Deflate the compressed size
    // depends on zlib, so just the log text gets a bound: below a quarter of its size, which shows
    // that it really was compressed.
    if (item.method == Method::kStored) {
      EXPECT_EQ(e.compressedSize, item.data.size());
    }
    if (item.name == "text.log") {
      EXPECT_LT(e.compressedSize, item.data.size() / 4);
    }

    std::string data;
    const Result r = reader.ExtractToMemory(i, data);
    ASSERT_TRUE(r) << r.message;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(data == item.data);

    // Over a file already there, which is replaced.
    const std::string target = Path("out_" + item.name);
    WriteBytes(target, "old contents");
    ASSERT_TRUE(reader.ExtractToFile(i, target));
    EXPECT_TRUE(ReadBytes(target) == item.data);
    // Extraction goes through a ".part" file next to the target; after success it must have become
    // the target and not linger.
    EXPECT_FALSE(Exists(target + ".part"));
  }
}

TEST_F(ZipRoundTrip, ManyEntriesKeepTheirOrder) {
  std::vector<Item> items;
  for (int i = 0; i < 1500; ++i) {
    // Every third entry is stored, so 500 stored and 1,000 Deflate entries alternate. Each name
    // and content carries its number, so a swapped or shifted entry shows up at its index.
    items.push_back({"file" + std::to_string(i) + ".txt", "contents of " + std::to_string(i),
                     i % 3 == 0 ? Method::kStored : Method::kDeflate});
  }
  const std::string archive = MakeArchive("many.zip", items);
  ZipReader reader;
  ASSERT_TRUE(reader.OpenMemory(archive));
  ASSERT_EQ(reader.EntryCount(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string data;
    ASSERT_TRUE(reader.ExtractToMemory(i, data));
    EXPECT_EQ(reader.Entries()[i].name, items[i].name);
    EXPECT_EQ(data, items[i].data);
  }
}

TEST_F(ZipRoundTrip, ArchiveWithoutEntries) {
  const std::string archive = MakeArchive("none.zip", {});
  // With no entries there are no local or central headers, so the end record is the whole file. It
  // must still open as a valid archive in which even index 0 is out of range.
  EXPECT_EQ(archive.size(), kEndRecordSize);
  ZipReader reader;
  ASSERT_TRUE(reader.OpenMemory(archive));
  EXPECT_EQ(reader.EntryCount(), 0u);
  std::string data;
  EXPECT_EQ(reader.ExtractToMemory(0, data).status, Status::kInvalidArgument);
}

TEST_F(ZipRoundTrip, FinishReplacesAnOlderArchive) {
  WriteBytes(Path("old.zip"), "an older file of that name");
  MakeArchive("old.zip", {{"a.txt", "new"}});
  ZipReader reader;
  ASSERT_TRUE(reader.Open(Path("old.zip")));
  // Reading the name back proves the old text was replaced. at() throws if the list is empty,
  // where operator[] would read out of bounds.
  EXPECT_EQ(reader.Entries().at(0).name, "a.txt");
}

// ---------------------------------------------------------------------------

class ZipReaderRejects : public ZipTest {};

TEST_F(ZipReaderRejects, FilesThatAreNoZip) {
  // "PK" has the first two bytes of a ZIP signature but not all four, so it must count as no ZIP
  // rather than as a truncated one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"short text", "PK"},
      {"text", "This is a text file, not an archive.\r\n"},
      {"random", Incompressible(100'000, 11)},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    WriteBytes(Path("nozip"), bytes);
    ZipReader reader;
    const Result r = reader.Open(Path("nozip"));
    EXPECT_EQ(r.status, Status::kNotZip) << r.message;
    EXPECT_FALSE(reader.IsOpen());
  }
  ZipReader reader;
  // A missing file is told apart from a file with the wrong contents.
  EXPECT_EQ(reader.Open(Path("missing.zip")).status, Status::kCannotOpen);
}

TEST_F(ZipReaderRejects, TruncatedArchives) {
  const std::string archive = TwoEntries();
  const Layout layout = LayoutOf(archive);
  // From the end to the front, the cuts leave: an end record short of its last byte, just its
  // signature, none of it, a second central header broken off, no directory, half the file, 29
  // bytes (one less than a local header), and the 4 signature bytes alone. Each piece still starts
  // with a local header signature, and the reader is expected to report truncation instead of
  // kNotZip.
  for (const std::size_t length :
       {archive.size() - 1, layout.end + 4, layout.end, layout.central[1] + 10, layout.central[0],
        archive.size() / 2, std::size_t{29}, std::size_t{4}}) {
    SCOPED_TRACE(length);
    ZipReader reader;
    const Result r = reader.OpenMemory(archive.substr(0, length));
    EXPECT_EQ(r.status, Status::kTruncated) << r.message;
  }
}

TEST_F(ZipReaderRejects, DataThatFailsItsCrc) {
  const std::string archive = TwoEntries();
  const Layout layout = LayoutOf(archive);
  WriteBytes(Path("good.zip"), archive);

  // A flipped byte of the stored entry's data.
  std::string flipped = archive;
  // The first entry starts at offset 0, so its data begins after the 30-byte header and the
  // 10-byte name. Adding 3 reaches byte 43, the "r" of "stored", which becomes "R". Sizes stay
  // right, so the CRC alone can reveal the change.
  flipped[kLocalHeaderSize + std::string("stored.txt").size() + 3] ^= 0x20;
  // The Deflate entry's recorded CRC changed.
  std::string wrongCrc = archive;
  // The CRC is at offset 16 of a central header. Here the data itself inflates correctly to the
  // right size, so this checks the comparison for Deflate entries as well.
  Set32(wrongCrc, layout.central[1] + 16, Get32(archive, layout.central[1] + 16) ^ 1);

  for (const auto& [bytes, index] : {std::pair{flipped, 0}, std::pair{wrongCrc, 1}}) {
    WriteBytes(Path("bad.zip"), bytes);
    ZipReader reader;
    // Opening must succeed: the CRC is checked during extraction, not when the directory is read.
    ASSERT_TRUE(reader.Open(Path("bad.zip")));
    // Starts non-empty to show that a failed extraction clears the caller's string instead of
    // leaving old or partial data in it.
    std::string data = "stale";
    EXPECT_EQ(reader.ExtractToMemory(index, data).status, Status::kCrcMismatch);
    EXPECT_TRUE(data.empty());

    // Nothing half-extracted, and a file already there is left alone.
    EXPECT_EQ(reader.ExtractToFile(index, Path("new.txt")).status, Status::kCrcMismatch);
    EXPECT_FALSE(Exists(Path("new.txt")));
    EXPECT_FALSE(Exists(Path("new.txt.part")));
    WriteBytes(Path("kept.txt"), "kept");
    EXPECT_FALSE(reader.ExtractToFile(index, Path("kept.txt")));
    EXPECT_EQ(ReadBytes(Path("kept.txt")), "kept");
  }
}

TEST_F(ZipReaderRejects, DamagedDeflateData) {
  std::string archive = TwoEntries();
  ZipReader probe;
  ASSERT_TRUE(probe.OpenMemory(archive));
  const EntryInfo e = probe.Entries()[1];
  // The compressed data follows the fixed header and the name; the sum holds because the local
  // header has no extra field here.
  const std::size_t start = e.localHeaderOffset + kLocalHeaderSize + e.name.size();
  // In Deflate, the low bits of 0xFF announce a block of the reserved type 3, so the stream is
  // invalid from its first byte. Length and headers remain intact, so the archive still opens.
  for (std::size_t i = 0; i < e.compressedSize; ++i) archive[start + i] = '\xff';
  std::string out;
  const Result r = Extract(archive, 1, out);
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.status == Status::kCorrupt || r.status == Status::kSizeMismatch ||
              r.status == Status::kCrcMismatch)
      << r.message;
}

TEST_F(ZipReaderRejects, DataThatDisagreesWithItsDeclaredSize) {
  // 20 MB of zeros deflate to a few kilobytes: declared small, a bomb.
  const std::string zeros(20'000'000, '\0');
  const std::string archive = MakeArchive("bomb.zip", {{"zeros.bin", zeros}});
  const std::size_t central = LayoutOf(archive).central[0];
  // Offset 24 of a central header is the uncompressed size. The values cover nothing declared, far
  // too little, one byte too few and one byte too many, so the check must be exact in both
  // directions. The data and its CRC are intact, so it is the size that must be reported.
  for (const uint32_t declared : {0u, 1000u, 19'999'999u, 20'000'001u}) {
    SCOPED_TRACE(declared);
    std::string bytes = archive;
    Set32(bytes, central + 24, declared);
    std::string out;
    const Result r = Extract(bytes, 0, out);
    EXPECT_EQ(r.status, Status::kSizeMismatch) << r.message;
    EXPECT_TRUE(out.empty());
  }
  // A stored entry whose two sizes differ.
  std::string stored = TwoEntries();
  // The entry now claims 25 compressed but 3 uncompressed bytes. For a stored entry that is a
  // contradiction within the headers, so kCorrupt is expected and not kSizeMismatch.
  Set32(stored, LayoutOf(stored).central[0] + 24, 3);
  std::string out;
  EXPECT_EQ(Extract(stored, 0, out).status, Status::kCorrupt);
}

TEST_F(ZipReaderRejects, DeclaredSizeOverTheCallersLimit) {
  const std::string data = Incompressible(10'000, 5);
  const std::string archive = MakeArchive("limit.zip", {{"big.bin", data}});
  ZipReader reader;
  ASSERT_TRUE(reader.Open(Path("limit.zip")));
  std::string out;
  // The limit is inclusive: 9,999 refuses these 10,000 bytes, and exactly 10,000 below lets them
  // through.
  EXPECT_EQ(reader.ExtractToMemory(0, out, data.size() - 1).status, Status::kOverLimit);
  // A limit of 0 is a real limit and refuses the entry; it does not mean "no limit".
  EXPECT_EQ(reader.ExtractToFile(0, Path("big.bin"), 0).status, Status::kOverLimit);
  EXPECT_FALSE(Exists(Path("big.bin")));
  EXPECT_FALSE(Exists(Path("big.bin.part")));
  EXPECT_TRUE(reader.ExtractToMemory(0, out, data.size()));
  EXPECT_EQ(out, data);
}

TEST_F(ZipReaderRejects, EntriesItCannotExtract) {
  const std::string archive = TwoEntries();
  const Layout layout = LayoutOf(archive);
  // Offset 42 of a central header holds the position of the entry's local header, here that of the
  // Deflate entry.
  const std::size_t local = Get32(archive, layout.central[1] + 42);
  struct Case {
    const char* label;
    // Pairs of byte offset and new 16-bit value, applied together to a fresh copy of the archive.
    std::vector<std::pair<std::size_t, uint16_t>> patches16;
    Status expected;
  };
  // Method and flags are at offsets 10 and 8 of the central header, the method at 8 of the local
  // one. The bzip2 case patches both headers, since a change in one would be reported as a
  // disagreement, which is the third case. 0x4b51 turns the "PK" of the local signature into "QK".
  const std::vector<Case> cases = {
      {"bzip2 method", {{layout.central[1] + 10, 12}, {local + 8, 12}}, Status::kUnsupported},
      {"encrypted", {{layout.central[1] + 8, kFlagEncrypted}}, Status::kUnsupported},
      {"methods disagree", {{local + 8, kMethodStored}}, Status::kCorrupt},
      {"local signature", {{local, 0x4b51}}, Status::kCorrupt},
      // A local name so long that the data would run into the next record.
      {"local name length", {{local + 26, 0xFFFF}}, Status::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = archive;
    for (const auto& [offset, value] : c.patches16) Set16(bytes, offset, value);
    std::string out;
    const Result r = Extract(bytes, 1, out);
    EXPECT_EQ(r.status, c.expected) << r.message;
  }
}

TEST_F(ZipReaderRejects, DirectoriesThatDoNotAddUp) {
  const std::string archive = TwoEntries();
  const Layout layout = LayoutOf(archive);
  const uint32_t cdOffset = Get32(archive, layout.end + 16);
  struct Case {
    const char* label;
    std::size_t offset;
    uint32_t value;
    // True for a four-byte field, false for a two-byte one. Writing four bytes into a two-byte
    // field would also overwrite its neighbour and test something else.
    bool wide;
    Status expected;
  };
  // In the end record, offset 4 is the disk number, 8 and 10 the entry counts, 12 the directory
  // size and 16 its offset. With cdOffset + 8 and an unchanged size, the directory would end 8
  // bytes inside the end record. In a central header, 20 and 24 are the sizes and 42 the local
  // header offset: 0 makes both entries share the first header, and 10 points into the middle of
  // it.
  const std::vector<Case> cases = {
      {"directory offset past the end", layout.end + 16, 0x7FFFFFF0, true, Status::kCorrupt},
      {"directory offset into the end record", layout.end + 16, cdOffset + 8, true,
       Status::kCorrupt},
      {"directory size too large", layout.end + 12, 0x10000, true, Status::kCorrupt},
      {"more entries than fit", layout.end + 8, 0xFFFF, false, Status::kCorrupt},
      {"more entries than there are", layout.end + 8, 3, false, Status::kCorrupt},
      // A count that wrapped past 65,535 reads as fewer than the directory holds.
      {"fewer entries than there are", layout.end + 8, 1, false, Status::kCorrupt},
      {"second disk", layout.end + 4, 1, false, Status::kUnsupported},
      {"entry offset past the data", layout.central[0] + 42, cdOffset, true, Status::kCorrupt},
      {"compressed size past the data", layout.central[0] + 20, 0x00FFFFFF, true, Status::kCorrupt},
      {"entries overlap", layout.central[1] + 42, 0, true, Status::kCorrupt},
      {"second entry inside the first", layout.central[1] + 42, 10, true, Status::kCorrupt},
      {"ZIP64 size marker", layout.central[1] + 24, 0xFFFFFFFF, true, Status::kUnsupported},
      {"central signature", layout.central[1], 0x02014b51, true, Status::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = archive;
    if (c.wide) {
      Set32(bytes, c.offset, c.value);
    } else {
      Set16(bytes, c.offset, static_cast<uint16_t>(c.value));
      // Both entry counts, or it would read as a spanned archive.
      if (c.offset == layout.end + 8) Set16(bytes, layout.end + 10, static_cast<uint16_t>(c.value));
    }
    ZipReader reader;
    const Result r = reader.OpenMemory(bytes);
    EXPECT_EQ(r.status, c.expected) << r.message;
    // These faults must be found while opening, so no reader is left open on a directory that does
    // not add up.
    EXPECT_FALSE(reader.IsOpen());
  }
}

TEST_F(ZipReaderRejects, Zip64Archives) {
  std::string archive = TwoEntries();
  // Taken before the insertion, which pushes the end record back. The directory lies in front of
  // this point, so its recorded offset and size remain correct and the locator is the one thing
  // that has changed.
  const std::size_t end = LayoutOf(archive).end;
  // A ZIP64 end record and locator before the end record, as ZIP64 writers
  // put them (contents do not matter: the locator alone says ZIP64).
  std::string locator(kZip64LocatorSize, '\0');
  Set32(locator, 0, kZip64LocatorSignature);
  archive.insert(end, locator);
  ZipReader reader;
  EXPECT_EQ(reader.OpenMemory(archive).status, Status::kUnsupported);
}

// ---------------------------------------------------------------------------

// What a streaming writer makes (Info-ZIP's "zip - file"): general purpose
// bit 3, CRC and sizes 0 in the local header, a data descriptor after the
// data, the true values in the central directory.
class ZipDataDescriptor : public ZipTest {};

TEST_F(ZipDataDescriptor, EntriesReadFromTheCentralDirectory) {
  struct Member {
    std::string name;
    std::string data;
    uint16_t method;
    // Whether the descriptor starts with its optional signature. Writers differ in this, and the
    // reader must cope with both forms.
    bool descriptorSignature;
  };
  const std::vector<Member> members = {
      {"signed.txt", std::string(3000, 'a') + "end", kMethodDeflate, true},
      {"unsigned.txt", "no signature before the descriptor", kMethodDeflate, false},
      {"stored.bin", Incompressible(500, 1), kMethodStored, true},
      {"empty.txt", "", kMethodDeflate, true},
  };
  std::string archive = "PK-prefix ";  // bytes before the first entry are allowed
  // Collected apart from the archive, because the central headers come after the last entry but
  // are made while each entry's offset and sizes are at hand.
  std::string directory;
  for (const Member& s : members) {
    const std::string body = s.method == kMethodDeflate ? RawDeflate(s.data) : s.data;
    // CRC and sizes are deliberately not filled in here; the central header below gets the true
    // ones. A reader that trusted the local header would extract nothing.
    LocalHeader local;
    local.versionNeeded = 20;
    local.flags = kFlagDataDescriptor;
    local.method = s.method;
    local.time = kTime;
    CentralHeader central;
    central.versionMadeBy = 0x031E;
    central.versionNeeded = 20;
    central.flags = kFlagDataDescriptor;
    central.method = s.method;
    central.time = kTime;
    central.crc32 = CrcOf(s.data);
    central.compressedSize = static_cast<uint32_t>(body.size());
    central.uncompressedSize = static_cast<uint32_t>(s.data.size());
    // Must be read before the local header is appended, as that moves the end. The prefix counts
    // too, so the first entry is at offset 10.
    central.localHeaderOffset = static_cast<uint32_t>(archive.size());
    AppendLocalHeader(archive, local, s.name);
    archive += body;
    std::string descriptor;
    if (s.descriptorSignature) {
      descriptor.resize(4);
      Set32(descriptor, 0, kDataDescriptorSignature);
    }
    // The CRC and the two sizes start at 4 after a signature and at 0 without one, so the
    // descriptor is 16 or 12 bytes long.
    const std::size_t at = descriptor.size();
    descriptor.resize(at + 12);
    Set32(descriptor, at, central.crc32);
    Set32(descriptor, at + 4, central.compressedSize);
    Set32(descriptor, at + 8, central.uncompressedSize);
    archive += descriptor;
    AppendCentralHeader(directory, central, s.name);
  }
  EndRecord end;
  // Both counts must be equal; different ones would describe an archive spread over several disks.
  end.entries = end.entriesOnDisk = static_cast<uint16_t>(members.size());
  // Recorded before the directory is appended, while the archive's size is still the position
  // where the directory will start.
  end.centralDirectoryOffset = static_cast<uint32_t>(archive.size());
  end.centralDirectorySize = static_cast<uint32_t>(directory.size());
  archive += directory;
  AppendEndRecord(archive, end);
  WriteBytes(Path("streamed.zip"), archive);

  ZipReader reader;
  ASSERT_TRUE(reader.Open(Path("streamed.zip")));
  ASSERT_EQ(reader.EntryCount(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_TRUE(reader.Entries()[i].HasDataDescriptor());
    std::string out;
    const Result r = reader.ExtractToMemory(i, out);
    EXPECT_TRUE(r) << r.message;
    EXPECT_TRUE(out == members[i].data);
  }
}

// ---------------------------------------------------------------------------

TEST(ZipSafeEntryFileName, KeepsThePlainLastComponentOnly) {
  // A name is first cut after its last slash or backslash, then what remains is accepted unchanged
  // or refused with nullopt. So "C:\Windows\a.dll" loses its colon with the folders, while
  // "C:evil.exe" keeps it and is refused. Windows device names are refused in either case and with
  // any extension, judged by the part before the first dot without trailing blanks: "CON .txt" and
  // "aux.tar.gz" fail. COM and LPT need exactly one digit to be reserved, so "COM10" and "LPT"
  // pass.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.dll", "a.dll"},
      {"C%dir%Windows%dir%a.dll", "C%dir%Windows%dir%a.dll"},
      {"Folder.dat", "Folder.dat"},
      {"dir/sub/file.txt", "file.txt"},
      {"dir\\file.txt", "file.txt"},
      {"../../evil.exe", "evil.exe"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"C:\\Windows\\a.dll", "a.dll"},
      {".hidden", ".hidden"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"nul_file", "nul_file"},
      {" leading blank", " leading blank"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"dir/", std::nullopt},
      {"dir/..", std::nullopt},
      {"a/.", std::nullopt},
      {"C:evil.exe", std::nullopt},
      {"file.txt:stream", std::nullopt},
      {"CON", std::nullopt},
      {"con", std::nullopt},
      {"Con.txt", std::nullopt},
      {"PRN", std::nullopt},
      {"aux.tar.gz", std::nullopt},
      {"NUL", std::nullopt},
      {"dir/nul.txt", std::nullopt},
      {"CON .txt", std::nullopt},
      {"COM1", std::nullopt},
      {"com9.log", std::nullopt},
      {"LPT1", std::nullopt},
      {"lpt5.txt", std::nullopt},
      {"com0.txt", std::nullopt},
      {"LPT0", std::nullopt},
      {"CONIN$", std::nullopt},
      {"conout$.txt", std::nullopt},
      {"CLOCK$", std::nullopt},
      {"COM\xB9", std::nullopt},
      {"trailing.", std::nullopt},
      {"trailing ", std::nullopt},
      {"...", std::nullopt},
      {"a?b", std::nullopt},
      {"a*b", std::nullopt},
      {"a<b>", std::nullopt},
      {"a|b", std::nullopt},
      {"a\"b", std::nullopt},
      {"tab\there", std::nullopt},
      {std::string("nul\0byte", 8), std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(SafeEntryFileName(raw), expected) << "raw name: \"" << raw << "\"";
  }
}

// ---------------------------------------------------------------------------

TEST(ZipTime, CalendarAndDosTime) {
  struct Case {
    CalendarTime in;
    CalendarTime out;
  };
  // Years outside 1980 to 2107 become the first or the last moment DOS time can hold. In the last
  // row each field is limited by itself: month 13 to 12, day 0 to 1, hour 25 to 23, minute 61 to
  // 59 and second 99 to 58, the last even second.
  const std::vector<Case> cases = {
      {{2010, 11, 12, 13, 14, 16}, {2010, 11, 12, 13, 14, 16}},
      {{2010, 11, 12, 13, 14, 15}, {2010, 11, 12, 13, 14, 14}},  // two-second steps
      {{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{2107, 12, 31, 23, 59, 59}, {2107, 12, 31, 23, 59, 58}},
      {{1979, 12, 31, 23, 59, 59}, {1980, 1, 1, 0, 0, 0}},
      {{1601, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{2108, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}},
      {{2000, 13, 0, 25, 61, 99}, {2000, 12, 1, 23, 59, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.year);
    EXPECT_EQ(CalendarFromDosTime(DosTimeFromCalendar(c.in)), c.out);
  }
  // The layout of the two words.
  const DosTime t = DosTimeFromCalendar({2010, 11, 12, 13, 14, 16});
  // A round trip alone would also pass if both conversions shared a wrong layout, so the bits are
  // checked directly. The year counts from 1980, which makes 2010 into 30, and the date word 15360
  // + 352 + 12 = 15724. Seconds are halved, 16 to 8.
  EXPECT_EQ(t.date, (30 << 9) | (11 << 5) | 12);
  EXPECT_EQ(t.time, (13 << 11) | (14 << 5) | 8);
}

TEST(ZipTime, LocalFileTime) {
  // File times count 100-nanosecond steps from 1601. The first is 13:14:15, rounded down to 14.
  // The second is the last step before 1 March 2000 and must still fall on the leap day. 0 and the
  // largest 64-bit value lie outside the DOS range and must be limited without overflowing.
  const std::vector<std::pair<uint64_t, CalendarTime>> cases = {
      {129340412550000000ull, {2010, 11, 12, 13, 14, 14}},
      {125963423999999999ull, {2000, 2, 29, 23, 59, 58}},
      {0, {1980, 1, 1, 0, 0, 0}},
      {UINT64_MAX, {2107, 12, 31, 23, 59, 58}},
  };
  for (const auto& [fileTime, expected] : cases) {
    SCOPED_TRACE(fileTime);
    EXPECT_EQ(CalendarFromDosTime(DosTimeFromLocalFileTime(fileTime)), expected);
  }
}

// ---------------------------------------------------------------------------

class ZipWriterFails : public ZipTest {};

TEST_F(ZipWriterFails, MissingTargetFolder) {
  ZipWriter writer;
  const std::string target = Path("no_such_folder/archive.bak");
  EXPECT_EQ(writer.Create(target).status, Status::kCannotOpen);
  EXPECT_FALSE(writer.IsOpen());
  // After a failed Create the writer counts as not open, so adding is a wrong call
  // (kInvalidArgument) and not a write error.
  EXPECT_EQ(writer.AddMemory("x", "x.txt", kTime).status, Status::kInvalidArgument);
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(Exists(target));
}

TEST_F(ZipWriterFails, WriteFailureLeavesNoArchive) {
  const std::string target = Path("full.bak");
  WriterOptions options;
  // Each entry of 30,000 incompressible bytes takes about that much room, so the first fits and
  // the two together, some 60,000, cross the limit.
  options.maxArchiveSize = 50'000;  // a disk that fills up during the second entry
  ZipWriter writer;
  ASSERT_TRUE(writer.Create(target, options));
  ASSERT_TRUE(writer.AddMemory(Incompressible(30'000, 1), "one.bin", kTime));
  const Result r = writer.AddMemory(Incompressible(30'000, 2), "two.bin", kTime);
  EXPECT_EQ(r.status, Status::kWriteError) << r.message;
  // Checked while the writer is still alive: the partial file goes at the moment of failure, not
  // in the destructor.
  EXPECT_FALSE(Exists(target + ".part"));
  // Every later call reports the failure; nothing appears.
  EXPECT_EQ(writer.AddMemory("small", "three.txt", kTime).status, Status::kWriteError);
  EXPECT_EQ(writer.Finish().status, Status::kWriteError);
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(target + ".part"));
}

TEST_F(ZipWriterFails, FailureLeavesAnOlderFileAlone) {
  const std::string target = Path("older.bak");
  WriteBytes(target, "older");
  WriterOptions options;
  // Too small for the 1,000 incompressible bytes added below, so the write must fail. The inner
  // scope destroys the writer before the old file is checked, so its cleanup is covered as well.
  options.maxArchiveSize = 100;
  {
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(target, options));
    EXPECT_FALSE(writer.AddMemory(Incompressible(1000, 3), "a.bin", kTime));
    EXPECT_FALSE(writer.Finish());
  }
  EXPECT_EQ(ReadBytes(target), "older");
}

TEST_F(ZipWriterFails, UnfinishedArchiveIsRemoved) {
  const std::string target = Path("unfinished.bak");
  {
    // The writer goes out of scope without Finish, so its destructor has to remove the partial
    // file. The second half of the test does the same through Abandon, after which Finish is
    // refused as if nothing had been opened.
    ZipWriter writer;
    ASSERT_TRUE(writer.Create(target));
    ASSERT_TRUE(writer.AddMemory("data", "a.txt", kTime));
    EXPECT_TRUE(Exists(target + ".part"));
  }
  EXPECT_FALSE(Exists(target));
  EXPECT_FALSE(Exists(target + ".part"));

  ZipWriter writer;
  ASSERT_TRUE(writer.Create(target));
  writer.Abandon();
  EXPECT_FALSE(Exists(target + ".part"));
  EXPECT_EQ(writer.Finish().status, Status::kInvalidArgument);
  EXPECT_FALSE(Exists(target));
}

// Refusals of one entry cost nothing: the archive goes on with the others.
TEST_F(ZipWriterFails, RefusedEntriesLeaveTheArchiveUsable) {
  const std::string huge = Path("huge.bin");
  { std::ofstream(huge, std::ios::binary).put('x'); }
  std::error_code ec;
  // One byte past 4 GiB: 4,294,967,297, while a 32-bit size field ends at 4,294,967,295.
  fs::resize_file(huge, (uint64_t{1} << 32) + 1, ec);  // sparse: no 4 GiB written
  ASSERT_FALSE(ec) << ec.message();

  const std::string target = Path("partial.bak");
  ZipWriter writer;
  ASSERT_TRUE(writer.Create(target));
  ASSERT_TRUE(writer.AddMemory("first", "first.txt", kTime));
  EXPECT_EQ(writer.AddFile(Path("missing.txt"), "missing.txt", kTime).status, Status::kCannotOpen);
  const Result r = writer.AddFile(huge, "huge.bin", kTime);
  EXPECT_EQ(r.status, Status::kTooLarge) << r.message;
  EXPECT_EQ(writer.AddMemory("x", "", kTime).status, Status::kInvalidArgument);
  // The name length is a 16-bit field, so 65,535 bytes is the most it can describe and 70,000 must
  // be refused, not cut.
  EXPECT_EQ(writer.AddMemory("x", std::string(70000, 'n'), kTime).status, Status::kInvalidArgument);
  ASSERT_TRUE(writer.AddMemory("last", "last.txt", kTime));
  // Six entries were offered and four refused; the refused ones must not be counted.
  EXPECT_EQ(writer.EntryCount(), 2u);
  ASSERT_TRUE(writer.Finish());
  fs::remove(huge, ec);

  ZipReader reader;
  ASSERT_TRUE(reader.Open(target));
  ASSERT_EQ(reader.EntryCount(), 2u);
  std::string out;
  // Index 1 being "last" shows that the refused entries left no gap in the directory and that the
  // offset recorded after them is still right.
  ASSERT_TRUE(reader.ExtractToMemory(1, out));
  EXPECT_EQ(out, "last");
}

TEST_F(ZipWriterFails, CallsOutOfOrder) {
  ZipWriter writer;
  EXPECT_EQ(writer.AddMemory("x", "x.txt", kTime).status, Status::kInvalidArgument);
  EXPECT_EQ(writer.Finish().status, Status::kInvalidArgument);
  ASSERT_TRUE(writer.Create(Path("twice.bak")));
  // A second Create on an open writer is refused without disturbing the archive under way, which
  // the successful Finish after it confirms.
  EXPECT_EQ(writer.Create(Path("twice.bak")).status, Status::kInvalidArgument);
  ASSERT_TRUE(writer.Finish());
  // Finish closes the writer, so calling it again is a wrong call; the finished archive must stay
  // in place all the same.
  EXPECT_EQ(writer.Finish().status, Status::kInvalidArgument);
  EXPECT_TRUE(Exists(Path("twice.bak")));
}

}  // namespace
}  // namespace vyr::zip
