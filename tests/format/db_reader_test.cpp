// Database header, index and record stream, read back from files the writer
// made (or damaged on purpose).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include "common/scramble.h"
#include "engine/db/db_file.h"
#include "engine/db/db_reader.h"
#include "engine/db/db_writer.h"

namespace vyr::db {
namespace {

// Builds database images in memory, cuts or alters some of them, writes them to a file named after
// the running test and reads them back. The fixture's ReadBack drives the reader in the order it
// needs: open, header, index, then record stream, whose offset depends on the index length. A step
// that fails leaves the later parts of the result empty, so a test can tell how far reading came.
// Tests act on a running pass through the record limit, the shared stop flag and a hook called for
// each record. The plain tests at both ends need no file and check the field parsers and what the
// writer refuses.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + name;
}

// Judges by whether the file opens for reading, so one that is present but unreadable counts as
// absent.
bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

class DbReaderTest : public ::testing::Test {
 protected:
  // Either file may be missing by now; std::remove then just returns an error, which is ignored.
  void TearDown() override {
    std::remove(dbPath_.c_str());
    std::remove(tempPath_.c_str());
  }

  // The stream is a temporary, so the file is flushed and closed when the statement ends, before
  // ReadBack opens it. Binary mode keeps Windows from turning newline bytes into CR LF. A second
  // call replaces the earlier image.
  void WriteImage(const std::string& image) { std::ofstream(dbPath_, std::ios::binary) << image; }

  // An empty optional marks a step that was not reached or failed; outcome is set only if the
  // record stream was run and returned.
  struct Read {
    std::optional<Header> header;
    std::optional<std::string> index;
    std::vector<std::string> records;
    std::optional<StreamOutcome> outcome;
  };

  // Without a limit, the header's patternCount serves as the number of the last record wanted, as
  // counted from zero. The checks here are EXPECT with an early return, because gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  Read ReadBack(std::optional<int32_t> limit = std::nullopt, bool checkStop = true) {
    Read r;
    File f = OpenDatabase(dbPath_);
    EXPECT_TRUE(f);
    if (!f) return r;
    r.header = ReadHeader(f.get());
    if (!r.header) return r;
    r.index = ReadIndex(f.get(), r.header->indexLength);
    if (!r.index) return r;
    // The request below holds only a pointer to this index, so it has to live until
    // ReadRecordStream returns.
    const RecordIndex index(*r.index);
    StreamRequest req;
    // The stream has no offset field of its own here: it begins directly behind the index.
    req.streamOffset = static_cast<uint32_t>(kHeaderSize + r.header->indexLength);
    req.index = &index;
    req.recordLimit = limit.value_or(r.header->patternCount);
    req.tempPath = tempPath_;
    req.stop = &stop_;
    req.checkStopInLoops = checkStop;
    // The record is stored before the hook runs, so a hook that sets the stop flag or throws does
    // so with its record already counted. An exception from the hook passes through
    // ReadRecordStream to the test.
    r.outcome = ReadRecordStream(f.get(), req, [&](const std::string& rec) {
      r.records.push_back(rec);
      if (onRecord_) onRecord_();
    });
    return r;
  }

  // The filler letter changes from record to record and repeats after 26, so swapped neighbours
  // show up in a comparison. With the default width, record 2 is "Threat.2", the byte 1, "pattern"
  // and twenty times "c": 36 bytes.
  static std::vector<std::string> Numbered(int n, std::size_t width = 20) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
      std::string s = "Threat." + std::to_string(i) + "\x01" + "pattern";
      s += std::string(width, static_cast<char>('a' + i % 26));
      v.push_back(s);
    }
    return v;
  }

  // Named after the test: CTest runs the cases side by side.
  static std::string TestName() {
    // current_test_info() is null outside a running test. The fixture is built while its test is
    // current, so the member initialisers below may call this.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string dbPath_ = TempPath("vyr_" + TestName() + ".db");
  std::string tempPath_ = TempPath("vyr_" + TestName() + ".tmp");
  // Nothing resets this within a test: once set, it also stops each later ReadBack of the same
  // test.
  std::atomic<int32_t> stop_{0};
  // May be empty; ReadBack checks that first, since calling an empty std::function throws.
  std::function<void()> onRecord_;
};

TEST(DbFormatTest, DecimalFieldsParseLikeTheLoaders) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading white space is skipped and reading ends at the first non-digit, so "  7x" gives 7.
  // Values outside 32 bits are clamped to the nearest limit rather than wrapped. The lowest value
  // is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {{"42", 42},
                        {"  7x", 7},
                        {"-3", -3},
                        {"+5", 5},
                        {"", 0},
                        {"abc", 0},
                        {"\t\n12", 12},
                        {"007", 7},
                        {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

TEST(DbFormatTest, SignatureMatchesByPrefixWithSpacesRemoved) {
  DatabaseContents c;
  c.signature = "VYR SIG 2026";
  c.records = {""};
  const Header h = ParseHeader(BuildDatabase(c));
  EXPECT_EQ(h.signature, "VYRSIG2026");
  struct Case {
    const char* expected;
    bool matches;
  };
  // The expected text must be a prefix of the stored one, case included. Only the stored signature
  // has lost its spaces, so "VYR SIG" fails where "VYRSIG" matches. The empty text is a prefix of
  // everything; "VYRSIG20266" is one character too long.
  const Case cases[] = {{"VYRSIG2026", true}, {"VYRSIG", true},      {"", true},
                        {"VYR SIG", false},   {"vyrsig2026", false}, {"VYRSIG20266", false}};
  for (const Case& k : cases)
    EXPECT_EQ(SignatureMatches(h.signature, k.expected), k.matches) << k.expected;
}

TEST(DbFormatTest, IndexEntriesPastTheEndReadAsZero) {
  // An entry that is no number still takes its place in the count, so the 12 stays at position 3.
  const RecordIndex index("5,x,-4,12");
  EXPECT_EQ(index.size(), 4u);
  EXPECT_EQ(index.Length(0), 5u);
  EXPECT_EQ(index.Length(1), 0u);
  EXPECT_EQ(index.Length(2), 0u);  // negative lengths cannot be cut out
  EXPECT_EQ(index.Length(3), 12u);
  EXPECT_EQ(index.Length(4), 0u);
  EXPECT_EQ(index.Length(-1), 0u);
  EXPECT_EQ(RecordIndex("").Length(0), 0u);
}

TEST_F(DbReaderTest, RecordsComeBackInOrderAcrossPiecesAndBlocks) {
  DatabaseContents c;
  c.signature = "SIG";
  c.records = Numbered(3000, 90);  // several input pieces and deflate blocks
  // The pattern count doubles as the number of the last record, from zero, hence one less than the
  // 3000 records.
  c.patternCount = 2999;
  c.recordCount = 3000;
  c.blockBytes = 10000;
  c.compressionLevel = 1;
  WriteImage(BuildDatabase(c));
  const Read r = ReadBack();
  EXPECT_EQ(r.outcome, StreamOutcome::kComplete);
  EXPECT_EQ(r.header->patternCount, 2999);
  EXPECT_EQ(r.header->recordCount, 3000);
  EXPECT_EQ(r.records, c.records);
  EXPECT_FALSE(Exists(tempPath_));
}

TEST_F(DbReaderTest, RecordLimitIsTheNumberOfTheLastRecord) {
  DatabaseContents c;
  c.records = Numbered(5);
  const std::vector<std::string>& all = c.records;
  struct Case {
    int32_t limit;
    std::vector<std::string> expected;
  };
  // The pass ends where the index ends, however far the limit reaches: a
  // damaged header's count must not cost a loop over empty records.
  const Case cases[] = {
      {0, {all[0]}},  // pattern count 0: exactly one record
      {-5, {all[0]}},
      {2, {all[0], all[1], all[2]}},
      {6, all},
      {99'999'999, all},
      {std::numeric_limits<int32_t>::max(), all},
  };
  WriteImage(BuildDatabase(c));
  for (const Case& k : cases) {
    const Read r = ReadBack(k.limit);
    EXPECT_EQ(r.records, k.expected) << "limit " << k.limit;
    EXPECT_EQ(r.outcome, StreamOutcome::kComplete) << "limit " << k.limit;
  }
}

// no
TEST_F(DbReaderTest, ASmallStreamInOnePieceIsHandedOverWhole) {
  DatabaseContents c;
  c.records = {"only\x01one", "two"};
  c.patternCount = 1;
  c.blockBytes = 0;
  const std::string image = BuildDatabase(c);
  ASSERT_LT(image.size(), kHeaderSize + 4096);
  WriteImage(image);
  EXPECT_EQ(ReadBack().records, c.records);
}

TEST_F(DbReaderTest, HighlyCompressibleRecordsAreNotHeldBackByZlib) {
  // One 4096-byte input piece inflates to far more than one 32768-byte
  // output piece; the end of the file must not strand the rest.
  DatabaseContents c;
  c.records = {std::string(200000, 'z'), std::string(70000, 'y') + "end"};
  c.patternCount = 1;
  c.blockBytes = 0;
  WriteImage(BuildDatabase(c));
  EXPECT_EQ(ReadBack().records, c.records);
}

TEST_F(DbReaderTest, ATruncatedStreamNeverHandsOverAPartialRecord) {
  DatabaseContents c;
  c.records = Numbered(400, 200);
  c.patternCount = 399;
  c.compressionLevel = 0;  // stored: the cut lands inside the records
  c.blockBytes = 0;
  std::string image = BuildDatabase(c);
  image.resize(image.size() / 2);
  WriteImage(image);
  const Read r = ReadBack();
  EXPECT_EQ(r.outcome, StreamOutcome::kDamaged);
  // The bounds make sure the cut fell among the records; with none or all of them read, the
  // comparison below would prove little.
  ASSERT_GT(r.records.size(), 10u);
  ASSERT_LT(r.records.size(), 400u);
  for (std::size_t i = 0; i < r.records.size(); ++i) EXPECT_EQ(r.records[i], c.records[i]);
}

TEST_F(DbReaderTest, DamagedStreamsAreReportedAfterTheRecordsBeforeTheDamage) {
  DatabaseContents c;
  c.records = Numbered(300, 50);
  c.patternCount = 299;
  const std::string image = BuildDatabase(c);
  const std::size_t streamStart = kHeaderSize + ParseHeader(image).indexLength;
  // The same header and index over a stream that holds one record fewer.
  DatabaseContents shorter = c;
  // The image built from this copy lends only its stream: 299 records behind an index that lists
  // 300.
  shorter.records.pop_back();
  const std::string shortImage = BuildDatabase(shorter);
  const std::string shortStream =
      shortImage.substr(kHeaderSize + ParseHeader(shortImage).indexLength);

  // Complementing a byte is sure to change it, so every seventh byte from the middle of the stream
  // on is wrong.
  std::string flipped = image;
  for (std::size_t i = streamStart + (image.size() - streamStart) / 2; i < image.size(); i += 7)
    flipped[i] = static_cast<char>(~flipped[i]);
  std::string noise = image.substr(0, streamStart);
  // A fixed formula keeps the noise the same on each run. Its first byte is 13, whose low four
  // bits are not zlib's method 8, so inflating fails at once and no record may appear.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  std::string notZlib = image;
  notZlib[streamStart] = '\x55';  // not a zlib header at all
  struct Case {
    const char* name;
    std::string image;
    std::size_t minRecords, maxRecords;
    bool intactPrefix;  // the records handed over are the first ones, unchanged
  };
  const Case cases[] = {
      // Damaged data can inflate to wrong text before zlib notices, and what
      // the failing inflate call made is not used.
      {"bytes flipped in the second half", flipped, 0, 300, false},
      {"random bytes after the index", noise, 0, 0, true},
      {"no zlib header", notZlib, 0, 0, true},
      {"stream ends halfway", image.substr(0, streamStart + (image.size() - streamStart) / 2), 1,
       299, true},
      {"nothing after the index", image.substr(0, streamStart), 0, 0, true},
      {"index lists a record more than the stream holds",
       image.substr(0, streamStart) + shortStream, 299, 299, true},
      // Only the end marks are cut: every record is there, but the data
      // cannot be checked.
      {"check value cut off", image.substr(0, image.size() - 2), 300, 300, true},
  };
  for (const Case& k : cases) {
    WriteImage(k.image);
    const Read r = ReadBack();
    EXPECT_EQ(r.outcome, StreamOutcome::kDamaged) << k.name;
    EXPECT_GE(r.records.size(), k.minRecords) << k.name;
    EXPECT_LE(r.records.size(), k.maxRecords) << k.name;
    for (std::size_t i = 0; k.intactPrefix && i < r.records.size(); ++i)
      ASSERT_EQ(r.records[i], c.records[i]) << k.name << ", record " << i;
    EXPECT_FALSE(Exists(tempPath_)) << k.name;
  }

  // Bytes after the end of the stream are no damage.
  WriteImage(image + "trailing bytes");
  const Read r = ReadBack();
  EXPECT_EQ(r.outcome, StreamOutcome::kComplete);
  EXPECT_EQ(r.records, c.records);
}

// A plain record whose scrambled form is exactly `size` bytes (size even).
std::string RecordOfSize(std::size_t size, char fill) {
  // Sizes other than 0 must be at least 2, or the subtraction wraps around. Size 100 gives "R", 98
  // filler characters and "R".
  if (size == 0) return "";
  return "R" + std::string(size - 2, fill) + "R";
}

TEST_F(DbReaderTest, RecordsAcrossTheWriteBlocksComeBackWhole) {
  constexpr std::size_t B = kWriteBlock;
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // scrambled sizes
    std::size_t cut = 0;             // stored stream cut to this many bytes; 0: whole
    std::size_t handed = 0;          // records that come when cut
  };
  // For sizes B - 100, 200 and 100 the second record spans B - 100 to B + 100. Cut at B + 40, the
  // stream still holds the first record whole but not the second, so one record is handed over.
  const Case cases[] = {
      {"a record ends just before a block ends", {B - 2, 100, 100}},
      {"a record ends where a block ends", {B, 100, 100}},
      {"a record ends just after a block ends", {B + 2, 100, 100}},
      {"a record crosses a block's end", {B - 100, 200, 100}},
      {"a record longer than two blocks", {10, 2 * B + 50, 10}},
      {"empty records where a block ends", {B, 0, 0, 10, 0}},
      {"the stream ends where a block ends", {B / 2, B / 2, B - 20, 20}},
      {"cut inside the record that crosses a block's end", {B - 100, 200, 100}, B + 40, 1},
      {"cut inside a record longer than a block", {100, 3 * B, 100}, 2 * B + 100, 1},
  };
  for (const Case& k : cases) {
    for (const int level : {0, 9}) {
      if (k.cut != 0 && level != 0) continue;  // only a stored stream cuts where we say
      DatabaseContents c;
      for (std::size_t i = 0; i < k.sizes.size(); ++i)
        c.records.push_back(RecordOfSize(k.sizes[i], static_cast<char>('a' + i)));
      c.patternCount = static_cast<int32_t>(c.records.size() - 1);
      c.compressionLevel = level;
      std::string image = BuildDatabase(c);
      // The cut is counted from the start of the zlib stream, whose own header bytes take up a
      // little of it; the cases leave enough room for that.
      if (k.cut != 0) image.resize(kHeaderSize + ParseHeader(image).indexLength + k.cut);
      WriteImage(image);
      const Read r = ReadBack();
      const std::string label = std::string(k.name) + ", level " + std::to_string(level);
      const std::vector<std::string> expected =
          k.cut == 0 ? c.records
                     : std::vector<std::string>(c.records.begin(), c.records.begin() + k.handed);
      EXPECT_EQ(r.outcome, k.cut == 0 ? StreamOutcome::kComplete : StreamOutcome::kDamaged)
          << label;
      ASSERT_EQ(r.records.size(), expected.size()) << label;
      // Comparing inside EXPECT_TRUE keeps a failure from printing records that can be longer than
      // two blocks.
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(r.records[i] == expected[i]) << label << ", record " << i;
      EXPECT_FALSE(Exists(tempPath_)) << label;
    }
  }
}

// The temporary file holds the inflated stream, each record before it is
// handed over, and ends with the input piece that completes the last record
// asked for.
TEST_F(DbReaderTest, EachRecordIsInTheTemporaryFileWhenHandedOver) {
  DatabaseContents c;
  c.records = Numbered(6000, 90);  // several write blocks
  c.patternCount = 5999;
  c.compressionLevel = 0;  // stored: an input piece inflates to at most its own size
  WriteImage(BuildDatabase(c));
  std::string stream;  // the records scrambled, one after another
  // ends[n] is the offset just past record n in the scrambled stream, and so the least the
  // temporary file must hold when record n arrives.
  std::vector<std::size_t> ends;
  for (const std::string& record : c.records) {
    stream += ScrambleText(record, PadMode::kSpace);
    ends.push_back(stream.size());
  }
  for (const int32_t limit : {5999, 3000}) {
    std::size_t i = 0;
    std::size_t heldAtLast = 0;
    // Captures this round's locals by reference, so it is set anew for each limit and must not be
    // called after the round ends.
    onRecord_ = [&] {
      const std::size_t n = i++;
      // Rereading the file for each record would be slow, so only every 250th and the last one are
      // looked at.
      if (n % 250 != 0 && n != static_cast<std::size_t>(limit)) return;
      File reader = OpenTempForRead(tempPath_);
      ASSERT_TRUE(reader) << "record " << n;
      std::string held;
      char piece[65536];
      while (const std::size_t got = std::fread(piece, 1, sizeof piece, reader.get()))
        held.append(piece, got);
      EXPECT_GE(held.size(), ends[n]) << "record " << n;
      EXPECT_TRUE(stream.starts_with(held)) << "record " << n;
      heldAtLast = held.size();
    };
    const Read r = ReadBack(limit);
    EXPECT_EQ(r.outcome, StreamOutcome::kComplete) << "limit " << limit;
    EXPECT_EQ(r.records.size(), static_cast<std::size_t>(limit) + 1) << "limit " << limit;
    // The piece that completes the last record may bring bytes of later ones, but, being stored,
    // fewer than one input piece of them.
    EXPECT_LT(heldAtLast, ends[limit] + kInputPiece) << "limit " << limit;
    EXPECT_FALSE(Exists(tempPath_)) << "limit " << limit;
  }
}

TEST_F(DbReaderTest, AHandlerThatThrowsLeavesNoTemporaryFile) {
  DatabaseContents c;
  c.records = Numbered(10);
  c.patternCount = 9;
  WriteImage(BuildDatabase(c));
  int handed = 0;
  // The count staying at 3 shows that no further record is handed over after the throw; the file
  // check shows that unwinding removes the temporary file too.
  onRecord_ = [&] {
    if (++handed == 3) throw std::bad_alloc();
  };
  EXPECT_THROW(ReadBack(), std::bad_alloc);
  EXPECT_EQ(handed, 3);
  EXPECT_FALSE(Exists(tempPath_));
}

TEST_F(DbReaderTest, AnIndexCutShortOrOverlongFailsTheHeaderRead) {
  DatabaseContents c;
  c.records = Numbered(50);
  const std::string image = BuildDatabase(c);
  const Header h = ParseHeader(image);
  WriteImage(image.substr(0, kHeaderSize + h.indexLength / 2));
  EXPECT_TRUE(ReadBack().header);
  EXPECT_FALSE(ReadBack().index);

  std::string huge = image.substr(0, kHeaderSize);
  const std::string field = ScrambleText("2000000000", PadMode::kSpace);
  // Puts in as many bytes as it takes out, so the header keeps its size; only the five bytes of
  // "short" then follow it.
  huge.replace(102, field.size(), field);
  WriteImage(huge + "short");
  EXPECT_FALSE(ReadBack().index);

  WriteImage(image.substr(0, 50));  // not even a header
  EXPECT_FALSE(ReadBack().header);
}

TEST_F(DbReaderTest, StopEndsTheStreamAtTheNextRecord) {
  DatabaseContents c;
  c.records = Numbered(100);
  c.patternCount = 99;
  WriteImage(BuildDatabase(c));
  // The flag is set while the first record is being handed over, so exactly one record must
  // arrive.
  onRecord_ = [&] {
    if (stop_ == 0) stop_ = 1;
  };
  const Read r = ReadBack();
  EXPECT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.outcome, StreamOutcome::kStopped);
  EXPECT_FALSE(Exists(tempPath_));

  onRecord_ = nullptr;
  const Read early = ReadBack();
  EXPECT_TRUE(early.records.empty());  // already set when the stream starts
  EXPECT_EQ(early.outcome, StreamOutcome::kStopped);
}

TEST_F(DbReaderTest, ATemporaryFileThatCannotBeCreatedFailsTheStream) {
  DatabaseContents c;
  c.records = Numbered(3);
  WriteImage(BuildDatabase(c));
  tempPath_ = TempPath("no-such-folder-vyr/x.tmp");
  const Read r = ReadBack();
  EXPECT_EQ(r.outcome, StreamOutcome::kFileError);
  EXPECT_TRUE(r.records.empty());
}

#ifndef _WIN32
// A file size limit makes the second block's write fail: the records that
// block would complete never reached the file and are not handed over.
TEST_F(DbReaderTest, AFailedWriteHandsOverNothingOfItsBlock) {
  DatabaseContents c;
  c.records = Numbered(6000, 90);
  c.patternCount = 5999;
  WriteImage(BuildDatabase(c));
  std::size_t inFirstBlock = 0;
  // Counts the records that end within the first block; one ending exactly on its edge still
  // belongs to it.
  for (std::size_t end = 0; inFirstBlock < c.records.size(); ++inFirstBlock) {
    end += ScrambleText(c.records[inFirstBlock], PadMode::kSpace).size();
    if (end > kWriteBlock) break;
  }
  ASSERT_LT(inFirstBlock, c.records.size());

  struct Limit {
    rlimit saved{};
    // Member initialisers run before the constructor body, so the signal is already ignored when
    // the limit drops. The destructor goes the other way: limit first, then handler.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // a short write, not a signal
    Limit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit low = saved;
      // One and a half blocks let the first write through and cut the second short. Only the soft
      // limit is lowered, so it can be raised again without privileges.
      low.rlim_cur = kWriteBlock + kWriteBlock / 2;
      setrlimit(RLIMIT_FSIZE, &low);
    }
    ~Limit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  Read r;
  {
    // The limit holds for every file the process writes, so the database is written before it and
    // the checks run after it is lifted.
    const Limit limit;
    r = ReadBack();
  }
  EXPECT_EQ(r.outcome, StreamOutcome::kFileError);
  ASSERT_EQ(r.records.size(), inFirstBlock);
  for (std::size_t i = 0; i < r.records.size(); ++i) ASSERT_EQ(r.records[i], c.records[i]);
  EXPECT_FALSE(Exists(tempPath_));
}
#endif

TEST(DbWriterTest, RefusesWhatTheFormatCannotCarry) {
  DatabaseContents c;
  c.records = {"ends in space "};
  EXPECT_THROW(BuildDatabase(c), DatabaseWriteError);
  // The length is given because construction from a plain C string would end at the NUL and leave
  // the valid text "nul".
  c.records = {std::string("nul\0inside", 10)};
  EXPECT_THROW(BuildDatabase(c), DatabaseWriteError);
  // A valid record again, so that only the signature can cause the next refusal.
  c.records = {"ok"};
  c.signature = std::string(27, 'S');
  EXPECT_THROW(BuildDatabase(c), DatabaseWriteError);
}

}  // namespace
}  // namespace vyr::db
