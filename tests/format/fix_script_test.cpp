// Fix-script lines: exact payloads, round trips through scrambling and the
// text-mode split, the reader's odd and damaged forms, the script's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "common/fix_script.h"
#include "common/scramble.h"

namespace vyr {

// Readable failure messages: control bytes as \xNN.
std::string Show(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xff would be negative and print as ffffffff; the cast
    // keeps it at 255 and so at two digits.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f) {
      // Room for a backslash, the x, two digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stand outside the one below. The switch back to std::dec keeps the view
// and the base length from being printed in hexadecimal.
void PrintTo(const FixScriptOp& op, std::ostream* os) {
  *os << "{kind " << static_cast<int>(op.kind) << ", path \"" << Show(op.path) << "\", root "
      << std::hex << op.root << std::dec << ", key \"" << Show(op.keyPath) << "\", name \""
      << Show(op.valueName) << "\", data \"" << Show(op.data) << "\", view "
      << static_cast<int>(op.view) << ", stamp " << FormatFileStamp(op.stamp) << ", base "
      << op.baseLength << "}";
}

namespace {

// In a registry line these five roots are the digits 0 to 4 in this order. HKCC is therefore 4
// although its value ends in 5, and 0x80000004 has no digit at all.
constexpr uint32_t kHkcr = 0x80000000u;
constexpr uint32_t kHkcu = 0x80000001u;
constexpr uint32_t kHklm = 0x80000002u;
constexpr uint32_t kHku = 0x80000003u;
constexpr uint32_t kHkcc = 0x80000005u;

// Fills the fields that the plain kinds use and leaves view, stamp and baseLength at their
// defaults. Comparisons cover the whole operation, so a reader that sets one of those three by
// mistake makes a test fail.
FixScriptOp Op(FixOpKind kind, uint32_t root, std::string path, std::string key, std::string name,
               std::string data) {
  FixScriptOp op;
  op.kind = kind;
  op.root = root;
  op.path = std::move(path);
  op.keyPath = std::move(key);
  op.valueName = std::move(name);
  op.data = std::move(data);
  return op;
}
// The root is 0 because a file line has no root digit; the writer must not look at it.
FixScriptOp File(std::string path) {
  return Op(FixOpKind::kDeleteFile, 0, std::move(path), "", "", "");
}
FixScriptOp Folder(std::string path) {
  return Op(FixOpKind::kDeleteFolder, 0, std::move(path), "", "", "");
}
FixScriptOp DeleteKey(uint32_t root, std::string key) {
  return Op(FixOpKind::kDeleteKey, root, "", std::move(key), "", "");
}
// An empty name means the key's default value, here and in Restore.
FixScriptOp DeleteValue(uint32_t root, std::string key, std::string name) {
  return Op(FixOpKind::kDeleteValue, root, "", std::move(key), std::move(name), "");
}
FixScriptOp Restore(uint32_t root, std::string key, std::string name, std::string data) {
  return Op(FixOpKind::kRestoreValue, root, "", std::move(key), std::move(name), std::move(data));
}

// Must stay in step with kStampText, which spells the same four numbers in hexadecimal: 4096
// appears there as 0000000000001000.
constexpr FileStamp kStamp{0x1234ABCDu, 0x0001000000000ABCull, 4096, 0x01D9F00DCAFEF00Dull};
constexpr FileStamp kFolderStamp{0x1234ABCDu, 0x2A, 0, 0};

// Adds to Op the two fields that only the exact kinds write: the stamp and the base length.
FixScriptOp Exact(FixOpKind kind, std::string path, uint32_t base, FileStamp stamp) {
  FixScriptOp op = Op(kind, 0, std::move(path), "", "", "");
  op.stamp = stamp;
  op.baseLength = base;
  return op;
}
// The base length counts UTF-16 units from the start of the path. The default 2 covers just "C:",
// so it fits any path that begins with a drive.
FixScriptOp ExactFile(std::string path, uint32_t base = 2, FileStamp stamp = kStamp) {
  return Exact(FixOpKind::kDeleteExactFile, std::move(path), base, stamp);
}
FixScriptOp ExactFolder(std::string path, uint32_t base = 2, FileStamp stamp = kFolderStamp) {
  return Exact(FixOpKind::kRemoveExactFolder, std::move(path), base, stamp);
}

// The payload of an exact line from its fields, as the grammar spells it.
std::string ExactPayload(char kind, std::string_view stamp, std::string_view base,
                         std::string_view path) {
  // The kind digit and the stamp stand together, and each of the three fields is then closed by
  // the separator. Nothing is escaped here, so a caller whose path holds a separator or 0x03 must
  // pass it already escaped.
  return std::string(1, kind) + std::string(stamp) + kFixSeparator + std::string(base) +
         kFixSeparator + std::string(path) + kFixSeparator;
}
// Four upper-case hexadecimal numbers of 8, 16, 16 and 16 digits, joined by dots. The reader tests
// below change one detail of this form at a time.
const std::string kStampText = "1234ABCD.0001000000000ABC.0000000000001000.01D9F00DCAFEF00D";
const std::string kFolderStampText = "1234ABCD.000000000000002A.0000000000000000.0000000000000000";

// Takes the operation by value, so a table can wrap any of the builders above without changing a
// shared object.
FixScriptOp InView(FixScriptOp op, Wow64View view) {
  op.view = view;
  return op;
}

std::string KeyByte() {
  // Scrambling is an XOR with the key, so this byte would become NUL if it were written plainly.
  // That is why it needs an escape of its own, and why the round trips include it singly and
  // doubled.
  return std::string(1, static_cast<char>(kScrambleKey));
}
// The plain byte that scrambles to `c`.
char PlainFor(char c) {
  // XOR undoes itself, so the same step also gives the byte that `c` scrambles to.
  return static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
}

bool HasTextModeBytes(std::string_view s) {
  // The length 4 is needed: the set begins with NUL, and without a length the view would end there
  // and match nothing.
  return s.find_first_of(std::string_view("\0\r\n\x1a", 4)) != std::string_view::npos;
}

// Formats `op`, checks the line's shape and reads it back as the fixer does.
void ExpectRoundTrip(const FixScriptOp& op, std::string* script) {
  SCOPED_TRACE(::testing::PrintToString(op));
  const std::optional<std::string> line = FormatFixScriptLine(op);
  // A failed ASSERT leaves only this function, and the line is then not added to the script. A
  // caller that counts its operations will see the difference when it splits the script.
  ASSERT_TRUE(line.has_value());
  ASSERT_TRUE(line->ends_with(kFixLineEnd));
  // Drops the CR LF, since ParseFixScriptLine expects a line as the splitter hands it over,
  // without its end.
  const std::string_view body = std::string_view(*line).substr(0, line->size() - 2);
  EXPECT_FALSE(HasTextModeBytes(body)) << Show(body);
  const ParsedFixLine back = ParseFixScriptLine(body);
  // The status comes first, because the operation of a line that was skipped or malformed says
  // nothing about the round trip.
  ASSERT_EQ(back.status, FixLineStatus::kOperation);
  EXPECT_EQ(back.op, op);
  *script += *line;
}

TEST(FixScriptTest, PayloadsFollowTheLineGrammar) {
  struct Case {
    FixScriptOp op;
    std::string payload;
  };
  // A first digit 0 is a file, 1 a folder and 2 a registry line; 3 and 4 are registry lines for
  // one view, and 5 and 6 are exact objects. Registry lines go on with the root digit and an
  // action: 0 deletes a key, 1 deletes a value, 2 restores one. So 211 deletes a value under HKCU.
  // The path "ab" gets a separator because the reader skips payloads of three bytes. Literals are
  // split after \x01 where a hexadecimal digit follows, which the escape would otherwise swallow.
  const Case cases[] = {
      {File("C:\\a\\b.exe"), "0C:\\a\\b.exe"},
      {Folder("C:\\Program Files\\Bad"), "1C:\\Program Files\\Bad"},
      {DeleteKey(kHklm, "Software\\Bad"), "220Software\\Bad"},
      {DeleteValue(kHkcu, "Software\\Microsoft\\Windows\\CurrentVersion", "Run"),
       "211Software\\Microsoft\\Windows\\CurrentVersion\x01Run\x01"},
      {DeleteValue(kHkcr, "CLSID\\{x}", ""), "201CLSID\\{x}\x01\x01"},
      {Restore(kHku, "S-1-5-21\\Key", "Name", "Data"),
       "232S-1-5-21\\Key\x01Name\x01"
       "Data\x01"},
      {Restore(kHkcc, "Key", "", "Data"),
       "242Key\x01\x01"
       "Data\x01"},
      {Restore(kHklm, "K", "N", "$VYR_NULL$"), "222K\x01N\x01$VYR_NULL$\x01"},
      // Separator and 0x03 inside value-line fields are escaped...
      {DeleteValue(kHklm,
                   "a\x01"
                   "b",
                   "n\x03"),
       "221a$\x03$b\x01n$\x03\x03$\x01"},
      {Restore(kHklm, "k", "n", "\x01$\x03$"), "222k\x01n\x01$\x03$$$\x03\x03$$\x01"},
      // ...paths and a key deletion's key are not.
      {DeleteKey(kHklm,
                 "a\x01"
                 "b$\x03$"),
       "220a\x01"
       "b$\x03$"},
      {File("C:\\x\x01y"), "0C:\\x\x01y"},
      // A text whose end the reader would eat is closed by one SEP.
      {File("C:\\x&DEL&"), "0C:\\x&DEL&\x01"},
      {Folder("C:\\Program Files\\Common Files&DEL&"), "1C:\\Program Files\\Common Files&DEL&\x01"},
      {DeleteKey(kHklm, "Software\\Microsoft "), "220Software\\Microsoft \x01"},
      {DeleteKey(kHklm, "Software\\Tab\t"), "220Software\\Tab\t\x01"},
      {DeleteKey(kHklm, "k\x01"), "220k\x01\x01"},
      {File("ab"), "0ab\x01"},
      // Value lines end in SEP anyway.
      {DeleteValue(kHklm, "k", "Run "), "221k\x01Run \x01"},
      {Restore(kHklm, "k", "n", "x&DEL&"), "222k\x01n\x01x&DEL&\x01"},
      // An object of one view of 64-bit Windows: its kind digit names the view.
      {InView(DeleteKey(kHklm, "k"), Wow64View::k32), "320k"},
      {InView(DeleteValue(kHklm, "k", "n"), Wow64View::k64), "421k\x01n\x01"},
      {InView(Restore(kHkcr, "k", "n", "d"), Wow64View::k64),
       "402k\x01n\x01"
       "d\x01"},
      // Exact objects: stamp, base and path, each closed by SEP.
      {ExactFile("C:\\users\\u\\Desktop\\bad.exe", 19),
       ExactPayload('5', kStampText, "19", "C:\\users\\u\\Desktop\\bad.exe")},
      {ExactFolder("C:\\Bad", 2), ExactPayload('6', kFolderStampText, "2", "C:\\Bad")},
      {ExactFile("D:\\x", 0), ExactPayload('5', kStampText, "0", "D:\\x")},
      // UTF-8 as it is; the base counts UTF-16 units ("\xc4\x8d" is one, the
      // four bytes of U+1F600 two).
      {ExactFile("C:\\\xc4\x8d\\\xf0\x9f\x98\x80", 6),
       ExactPayload('5', kStampText, "6", "C:\\\xc4\x8d\\\xf0\x9f\x98\x80")},
      // SEP and 0x03 in an exact path are escaped as in value lines; a
      // trailing blank or pad needs nothing, the closing SEP keeps it.
      {ExactFile("C:\\a\x01"
                 "b\x03"),
       ExactPayload('5', kStampText, "2", "C:\\a$\x03$b$\x03\x03$")},
      {ExactFolder("C:\\x&DEL& "), ExactPayload('6', kFolderStampText, "2", "C:\\x&DEL& ")},
      {ExactFile("C:\\f", 2, FileStamp{0, 1, 0, 0}),
       ExactPayload('5', "00000000.0000000000000001.0000000000000000.0000000000000000", "2",
                    "C:\\f")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.op));
    const std::optional<std::string> payload = FormatFixPayload(c.op);
    ASSERT_TRUE(payload.has_value());
    // Compared through Show so that a failure prints the separators and the 0x03 bytes visibly.
    EXPECT_EQ(Show(*payload), Show(c.payload));
    // The line is built from the expected payload and not from the one just formatted, so this
    // checks the scrambling and the line end on their own.
    EXPECT_EQ(FormatFixScriptLine(c.op), ScrambleText(c.payload, PadMode::kDel) + "\r\n");
  }
}

TEST(FixScriptTest, OddPayloadsGetTheDelPad) {
  // No key byte in these, so every payload byte scrambles to one byte.
  const std::string even = *FormatFixScriptLine(File("C:\\ab"));  // "0C:\ab": 6
  const std::string odd = *FormatFixScriptLine(File("C:\\abc"));  // "0C:\abc": 7
  EXPECT_EQ(even.size(), 6u + 2u);
  // 7 payload bytes, the 5 of the pad and CR LF. The pad brings the odd 7 to an even 12.
  EXPECT_EQ(odd.size(), 7u + 5u + 2u);
  std::string pad;
  // The pad is scrambled along with the payload, so its plain text cannot be searched for in the
  // line.
  for (const char c : kDelPad) pad += PlainFor(c);
  EXPECT_TRUE(std::string_view(odd).substr(0, odd.size() - 2).ends_with(pad));
}

TEST(FixScriptTest, EveryKindRoundTripsThroughAScript) {
  // Texts that sit close to the format's special forms: separators and 0x03 in the middle and at
  // the end, whole and broken escapes, text that already looks like an escape, blanks that
  // trimming would remove, pads that the reader would strip, and bytes that are not UTF-8.
  const std::string texts[] = {"C:\\Program Files\\x.exe",
                               "ab",
                               "odd",
                               "with\x01sep",
                               "with\x03three",
                               "$\x03$literal",
                               "$\x03\x03$",
                               "$",
                               "$$\x03",
                               "\x03$",
                               KeyByte() + KeyByte(),
                               "x" + KeyByte() + "y",
                               "$E_00$",
                               "$E_00",
                               "trail ",
                               "trail\t",
                               " lead",
                               "x&DEL&",
                               "x&DEL&&DEL&",
                               "&DEL&",
                               "&DEL",
                               "end\x01",
                               "\x01\x01",
                               "\"quoted\" 'text'",
                               "%VYR_DIR%_01",
                               "$VYR_NULL$",
                               std::string("\xff\xfe\x80 high")};
  std::string script;
  std::vector<FixScriptOp> written;
  // Keeps the script and the list in step: one line and one operation for each call, in the same
  // order, which the comparison by index at the end relies on.
  auto add = [&](const FixScriptOp& op) {
    ExpectRoundTrip(op, &script);
    written.push_back(op);
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(Show(t));
    // The drive is put in front because a path of one character, such as the text "$", is refused
    // by the writer.
    add(File("C:" + t));
    add(Folder("C:\\" + t));
    add(DeleteKey(kHklm, t));
    // The same text as key and as name shows that each field is escaped on its own and that the
    // first one ends where it should.
    add(DeleteValue(kHkcu, t, t));
    add(DeleteValue(kHkcu, t, ""));
    add(Restore(kHku, t, t, t));
    add(Restore(kHkcc, "k", "", t));
    add(Restore(kHkcr, t, "n", ""));
    // A value line may have an empty key, which means a value of the root itself. Only the
    // deletion of a key refuses an empty one.
    add(Restore(kHkcr, "", "", t));
  }
  // The shortest value lines: nothing after the three digits but separators, two for a deletion
  // and three for a restore.
  add(DeleteValue(kHklm, "", ""));
  add(Restore(kHklm, "", "", ""));
  for (const std::string& t : texts) {
    // Exact paths are UTF-8: the texts of bytes 0x80 and above are not.
    if (t.find_first_of("\x80\xfe\xff") != std::string::npos) continue;
    SCOPED_TRACE(Show(t));
    // Base 3 covers "C:\", which is present whatever the text is, so the base can never lie past
    // the end of the path.
    add(ExactFile("C:\\" + t, 3));
    add(ExactFolder("C:\\" + t));
  }
  add(
      ExactFile("C:\\\xc4\x8d"
                "as.txt",
                2));
  // Two characters of three bytes each make the path 9 bytes but only 5 UTF-16 units, so base 5 is
  // the whole path and the largest base allowed.
  add(ExactFolder("C:\\\xe4\xb8\xad\xe6\x96\x87", 5));
  add(DeleteKey(kHklm, "k"));
  // The same key as in the line before, but in the 64-bit view: 420k against 220k. The two must
  // stay different operations.
  add(InView(DeleteKey(kHklm, "k"), Wow64View::k64));
  add(InView(DeleteValue(kHku, "k", ""), Wow64View::k32));

  // The whole file as the fixer reads it: same lines, same order.
  const std::vector<FixScriptLine> lines = SplitFixScriptText(script);
  // ASSERT, because the loop uses one index for both lists and would run past the shorter one.
  ASSERT_EQ(lines.size(), written.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line was written with its own CR LF, so even the last one counts as complete.
    EXPECT_TRUE(lines[i].complete);
    const ParsedFixLine back = ParseFixScriptLine(lines[i].text);
    ASSERT_TRUE(back.ok()) << i;
    EXPECT_EQ(back.op, written[i]) << i;
  }
}

TEST(FixScriptTest, UnusedFieldsAreNotWritten) {
  // One operation is changed step by step, so what an earlier step set is still there in the later
  // checks.
  FixScriptOp op = File("C:\\x.exe");
  op.keyPath = "ignored";
  // 7 is no valid root and would make a registry line fail; a file line must neither write it nor
  // reject it.
  op.root = 7;
  EXPECT_EQ(FormatFixPayload(op), "0C:\\x.exe");
  op.view = Wow64View::k64;  // files have no view
  EXPECT_EQ(FormatFixPayload(op), "0C:\\x.exe");
  op.stamp = kStamp;  // a stamp goes with the exact kinds only
  op.baseLength = 3;
  EXPECT_EQ(FormatFixPayload(op), "0C:\\x.exe");
  op = DeleteKey(kHklm, "k");
  op.valueName = "ignored";
  op.data = "ignored";
  op.stamp = kStamp;
  EXPECT_EQ(FormatFixPayload(op), "220k");
  op = ExactFile("C:\\x.exe");
  op.root = kHklm;
  op.keyPath = "ignored";
  // An exact line has no digit for the view, so this must change nothing, just as with a plain
  // file.
  op.view = Wow64View::k32;
  EXPECT_EQ(FormatFixPayload(op), ExactPayload('5', kStampText, "2", "C:\\x.exe"));
}

// Fix scripts are read in text mode: no line of texts made of the bytes that
// occur in paths, registry names and data may hold LF, CR or 0x1A.
TEST(FixScriptTest, LinesOfTextBytesSurviveTextMode) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // Of the control bytes only TAB, the separator and 0x03 take part. The others are left out
    // because some bytes cannot be written: one that scrambles to LF, CR or 0x1A is refused.
    const bool inTexts = b >= 0x20 || b == '\t' || b == 0x01 || b == 0x03;
    if (!inTexts) continue;
    const char c = static_cast<char>(b);
    all += c;
    // The byte doubled and the byte after an ordinary letter: both put it at the end of the text,
    // where trimming and pad removal work, and the first also puts it next to itself.
    for (const std::string& t : {std::string(2, c), "x" + std::string(1, c)}) {
      SCOPED_TRACE("byte " + std::to_string(b));
      std::string script;
      ExpectRoundTrip(File("C:\\" + t), &script);
      ExpectRoundTrip(Folder("C:\\" + t), &script);
      ExpectRoundTrip(DeleteKey(kHklm, t), &script);
      ExpectRoundTrip(DeleteValue(kHkcu, t, t), &script);
      ExpectRoundTrip(Restore(kHku, t, t, t), &script);
    }
  }
  std::string script;
  // `all` now holds 227 different bytes, the 224 from 0x20 up and the three control bytes, so this
  // line also shows how neighbours affect each other.
  ExpectRoundTrip(File("C:\\" + all), &script);
  ExpectRoundTrip(Restore(kHklm, all, all, all), &script);
  // Exact paths: every byte below 0x80 alone, and each byte from 0x80 up in
  // the places valid UTF-8 puts it (second byte of U+0080-U+07FF, lead and
  // continuation bytes of longer forms).
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) {
    if (b >= 0x20 || b == '\t' || b == 0x01 || b == 0x03) ascii += static_cast<char>(b);
  }
  ExpectRoundTrip(ExactFile("C:\\" + ascii), &script);
  for (int b = 0x80; b < 0xC0; ++b) {
    SCOPED_TRACE("continuation byte " + std::to_string(b));
    const char c = static_cast<char>(b);
    // 0xC2 takes any continuation byte, so this covers U+0080 to U+00BF.
    ExpectRoundTrip(ExactFile(std::string("C:\\\xc2") + c), &script);
    // After 0xEF 0xBF and after 0xE1 each continuation byte is valid too, so one path tries the
    // byte as second and as third byte of a three-byte form.
    ExpectRoundTrip(ExactFolder(std::string("C:\\\xef\xbf") + c + "\xe1" + c + c), &script);
    ExpectRoundTrip(ExactFile(std::string("C:\\\xf1") + c + c + c), &script);
  }
  // 0xC0 and 0xC1 could only begin overlong forms, and a lead above 0xF4 would go past U+10FFFF,
  // so neither is valid in an exact path.
  for (int b = 0xC2; b <= 0xF4; ++b) {
    SCOPED_TRACE("lead byte " + std::to_string(b));
    const char c = static_cast<char>(b);
    // The smallest continuation each lead allows (no overlong form, no
    // surrogate, nothing past U+10FFFF).
    const std::string tail = b < 0xE0    ? "\x80"
                             : b == 0xE0 ? "\xa0\x80"
                             : b < 0xF0  ? "\x80\x80"
                             : b == 0xF0 ? "\x90\x80\x80"
                                         : "\x80\x80\x80";
    ExpectRoundTrip(ExactFile(std::string("C:\\") + c + tail), &script);
  }
}

TEST(FixScriptTest, OperationsThatCannotBeWrittenSafelyAreRefused) {
  std::string collision;  // plain bytes that scramble to the key escape itself
  // Written out, this text would be the escape itself and would read back as one key byte, naming
  // a different file. The writer must refuse it.
  for (const char c : kKeyEscape) collision += PlainFor(c);
  const struct {
    const char* why;
    // Two rules are easy to miss. A stamp whose first two numbers are both 0 names no object,
    // whatever the other two hold; {0, 1, 0, 0} is accepted in the grammar test. And the base is
    // checked in UTF-16 units: the path with "\xc4\x8d" has 5 bytes but 4 units, so base 5 is too
    // long.
    FixScriptOp op;
  } cases[] = {
      {"root not one of the five", DeleteKey(0x80000004u, "Software\\x")},
      {"no root", DeleteValue(0, "Software\\x", "v")},
      {"unknown root", Restore(0x12345678u, "k", "n", "d")},
      {"empty file path", File("")},
      {"empty folder path", Folder("")},
      {"one-character path", File("a")},
      {"empty key to delete", DeleteKey(kHklm, "")},
      {"scrambles to LF", File(std::string("C:\\a") + PlainFor('\n'))},
      {"scrambles to CR", DeleteValue(kHklm, "k", std::string(1, PlainFor('\r')))},
      {"scrambles to 0x1A", Restore(kHklm, "k", "n", std::string(1, PlainFor('\x1a')))},
      {"NUL in a path", File(std::string("C:\\a\0b", 6))},
      {"NUL in data", Restore(kHklm, "k", "n", std::string("a\0", 2))},
      {"descrambles as the key byte", File("C:\\" + collision)},
      {"exact file without a stamp", ExactFile("C:\\x.exe", 2, FileStamp{})},
      {"exact folder without a stamp", ExactFolder("C:\\x", 2, FileStamp{0, 0, 4096, 7})},
      {"exact file, empty path", ExactFile("", 0)},
      {"exact file, relative path", ExactFile("x\\y.exe", 0)},
      {"exact file, path of the current drive", ExactFile("\\x\\y.exe", 0)},
      {"exact file, UNC path", ExactFile("\\\\srv\\share\\y.exe", 0)},
      {"exact file, base past the path", ExactFile("C:\\x", 5)},
      {"exact base counts UTF-16 units, not bytes", ExactFile("C:\\\xc4\x8d", 5)},
      {"exact path not UTF-8", ExactFile("C:\\\xe8"
                                         "as.txt")},
      {"exact path with a surrogate", ExactFolder("C:\\\xed\xa0\x80")},
      {"exact path with an overlong form", ExactFile("C:\\\xc0\xaf")},
      {"exact path with a NUL", ExactFile(std::string("C:\\a\0b", 6))},
      {"exact path scrambles to LF", ExactFile(std::string("C:\\a") + PlainFor('\n'))},
  };
  for (const auto& c : cases) {
    // The payload function already refuses, including for bytes that only cause trouble once
    // scrambled, so a caller that formats just the payload gets the same answer as one that asks
    // for a line.
    EXPECT_EQ(FormatFixPayload(c.op), std::nullopt) << c.why;
    EXPECT_EQ(FormatFixScriptLine(c.op), std::nullopt) << c.why;
  }
}

TEST(FixScriptTest, RepairItemsPickTheirOperation) {
  constexpr RegistryTarget kKeyItem = RegistryTarget::kKey;
  constexpr RegistryTarget kDefault = RegistryTarget::kDefaultValue;
  constexpr RegistryTarget kValue = RegistryTarget::kNamedValue;
  const struct {
    const char* valueName;
    RegistryTarget target;
    // For a value, an empty replacement means deletion and any other text a restore with that
    // text. "$VYR_NULL$" is carried into the operation unchanged; it becomes empty data only in
    // FixRestoreData.
    const char* replacement;
    FixScriptOp expected;
  } cases[] = {
      {"Run", kValue, "clean.exe", Restore(kHkcu, "K", "Run", "clean.exe")},
      {"Run", kValue, "$VYR_NULL$", Restore(kHkcu, "K", "Run", "$VYR_NULL$")},
      {"Run", kValue, "", DeleteValue(kHkcu, "K", "Run")},
      {"", kDefault, "clean", Restore(kHkcu, "K", "", "clean")},
      {"", kDefault, "", DeleteValue(kHkcu, "K", "")},
      // The key goes with its tree, as in the repair itself: a replacement is
      // not read.
      {"", kKeyItem, "clean", DeleteKey(kHkcu, "K")},
      {"", kKeyItem, "", DeleteKey(kHkcu, "K")},
      // A default-value item names the default value, whatever name it carries.
      {"Stray", kDefault, "", DeleteValue(kHkcu, "K", "")},
  };
  for (const auto& c : cases) {
    // The view is kNone because the expected operations come from Op, which leaves the view at its
    // default.
    EXPECT_EQ(
        FixOpForRegistryItem(kHkcu, "K", c.valueName, c.target, c.replacement, Wow64View::kNone),
        c.expected)
        << c.valueName << "|" << static_cast<int>(c.target) << "|" << c.replacement;
  }
}

TEST(FixScriptTest, NullDataRestoresEmptyData) {
  // Only this exact spelling stands for empty data. The lower-case form in the next check is
  // restored as ordinary text.
  EXPECT_EQ(FixRestoreData(Restore(kHklm, "k", "n", "$VYR_NULL$")), "");
  EXPECT_EQ(FixRestoreData(Restore(kHklm, "k", "n", "$vyr_null$")), "$vyr_null$");
  EXPECT_EQ(FixRestoreData(Restore(kHklm, "k", "n", "12")), "12");
}

// Payloads as the fixer finds them after descrambling, including forms the
// engine never writes.
TEST(FixScriptTest, ReaderFormsAndDamagedPayloads) {
  // Skipped covers payloads under four bytes and digits that name no kind, root or action.
  // Malformed covers lines of a known kind whose fields are missing, empty where they may not be,
  // or hold a NUL.
  const FixLineStatus skip = FixLineStatus::kSkipped;
  const FixLineStatus bad = FixLineStatus::kMalformed;
  const FixLineStatus run = FixLineStatus::kOperation;
  const struct {
    // Traced examples: in "3abc" the 3 is the 32-bit view, the non-digits a and b count as 0, so
    // HKCR and key deletion, and the key is "c". "0abc" with two closing separators loses just one
    // of them. "221K" with one separator has no name field and is malformed, while a second
    // separator makes the name empty and valid. In "221$\x03$\x03$" the first three bytes are an
    // escaped separator, and the two left over are no complete escape and stay as they are.
    std::string payload;
    FixLineStatus status;
    FixScriptOp op;
  } cases[] = {
      {"", skip, {}},
      {"0", skip, {}},
      {"0ab", skip, {}},
      {"220", skip, {}},
      {"0abc", run, File("abc")},
      {"xabc", run, File("abc")},  // a non-digit kind counts as 0
      {"+abc", run, File("abc")},
      {"1abc", run, Folder("abc")},
      {"5abc", bad, {}},  // kinds 5 and 6 are exact lines, here without their fields
      {"6abc", bad, {}},
      {"7abc", skip, {}},
      {"9abc", skip, {}},
      // Kinds 3 and 4 are the registry lines of the 32-bit and the 64-bit view.
      {"3abc", run, InView(DeleteKey(kHkcr, "c"), Wow64View::k32)},
      {"320Key", run, InView(DeleteKey(kHklm, "Key"), Wow64View::k32)},
      {"420Key", run, InView(DeleteKey(kHklm, "Key"), Wow64View::k64)},
      {"421K\x01N\x01", run, InView(DeleteValue(kHklm, "K", "N"), Wow64View::k64)},
      {"322K\x01N\x01"
       "D\x01",
       run, InView(Restore(kHklm, "K", "N", "D"), Wow64View::k32)},
      {"450Key", skip, {}},
      {"420\x01", bad, {}},
      {"0abc\x01", run, File("abc")},
      {"0abc\x01\x01", run, File("abc\x01")},
      {"0a\x01"
       "bc",
       run,
       File("a\x01"
            "bc")},
      {"2x0Key", run, DeleteKey(kHkcr, "Key")},
      {"220Key", run, DeleteKey(kHklm, "Key")},
      {"240Key", run, DeleteKey(kHkcc, "Key")},
      {"250Key", skip, {}},
      {"290Key", skip, {}},
      {"22xKey", run, DeleteKey(kHklm, "Key")},
      {"223K\x01N\x01", skip, {}},
      {"229K\x01N\x01"
       "D\x01",
       skip,
       {}},
      {"220a$\x03$b", run, DeleteKey(kHklm, "a$\x03$b")},  // a key deletion's key as it stands
      {"220\x01", bad, {}},                                // would delete the whole root
      {"221K\x01N\x01", run, DeleteValue(kHklm, "K", "N")},
      {"221K\x01N", run, DeleteValue(kHklm, "K", "N")},
      {"221K\x01N\x01junk", run, DeleteValue(kHklm, "K", "N")},
      {"221K\x01\x01", run, DeleteValue(kHklm, "K", "")},
      {"221\x01N\x01", run, DeleteValue(kHklm, "", "N")},
      {"221K\x01", bad, {}},
      {"221Key", bad, {}},
      {"222K\x01N\x01"
       "D\x01",
       run, Restore(kHklm, "K", "N", "D")},
      {"222K\x01N\x01"
       "D",
       run, Restore(kHklm, "K", "N", "D")},
      {"222K\x01N\x01"
       "D\x01"
       "E\x01",
       run, Restore(kHklm, "K", "N", "D")},
      {"222K\x01\x01\x01", run, Restore(kHklm, "K", "", "")},
      {"222K\x01N\x01", bad, {}},
      {"222K\x01N", bad, {}},
      {"222Key", bad, {}},
      {"221a$\x03$b\x01n$\x03\x03$\x01", run,
       DeleteValue(kHklm,
                   "a\x01"
                   "b",
                   "n\x03")},
      {"221$\x03$\x03$\x01$\x03\x01", run, DeleteValue(kHklm, "\x01\x03$", "$\x03")},
      {"221$\x03\x03\x01$\x01", run, DeleteValue(kHklm, "$\x03\x03", "$")},
      {std::string("0C:\\a\0b", 7), bad, {}},
      {std::string("221K\x01N\0\x01", 8), bad, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.payload));
    const ParsedFixLine direct = ParseFixPayload(c.payload);
    EXPECT_EQ(direct.status, c.status);
    // Compared for refused payloads as well: they must return an empty operation, so that a caller
    // who overlooks the status finds no half-filled one.
    EXPECT_EQ(direct.op, c.op);
    // The same payload scrambled on a line reads the same way.
    const ParsedFixLine line = ParseFixScriptLine(ScrambleText(c.payload, PadMode::kDel));
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.op, c.op);
  }
}

// Exact lines have no looser forms: a damaged one must not name an object.
TEST(FixScriptTest, ExactLinesAreReadStrictly) {
  // The cut and overlong lines below are put together by hand, because ExactPayload always writes
  // three closed fields.
  const std::string sep(1, kFixSeparator);
  // No case here expects kSkipped: once the first digit says exact, any damage makes the line
  // malformed.
  const FixLineStatus bad = FixLineStatus::kMalformed;
  const FixLineStatus run = FixLineStatus::kOperation;
  const struct {
    const char* what;
    // "C:\a" is 4 UTF-16 units long, so base 4 is accepted and 5 is not. 4294967298 is 2 more than
    // 32 bits can count and would wrap round to a valid 2, so the overflow itself has to be
    // noticed. Leading zeros are allowed, yet eleven digits are refused even for the value 2. The
    // path cases with base 0 keep the base valid, so that only the form of the path can be the
    // cause.
    std::string payload;
    FixLineStatus status;
    FixScriptOp op;
  } cases[] = {
      {"file", ExactPayload('5', kStampText, "3", "C:\\a\\b"), run, ExactFile("C:\\a\\b", 3)},
      {"folder", ExactPayload('6', kFolderStampText, "0", "c:\\a"), run, ExactFolder("c:\\a", 0)},
      {"base as long as the path", ExactPayload('5', kStampText, "4", "C:\\a"), run,
       ExactFile("C:\\a", 4)},
      {"leading zeros in the base", ExactPayload('5', kStampText, "0003", "C:\\a"), run,
       ExactFile("C:\\a", 3)},
      {"escaped separator", ExactPayload('5', kStampText, "2", "C:\\a$\x03$"), run,
       ExactFile("C:\\a\x01")},
      {"no closing SEP (a cut line)", "5" + kStampText + sep + "2" + sep + "C:\\a", bad, {}},
      {"a field more", ExactPayload('5', kStampText, "2", "C:\\a") + "x" + sep, bad, {}},
      {"something after the closing SEP",
       ExactPayload('5', kStampText, "2", "C:\\a") + "x",
       bad,
       {}},
      {"an empty field more", ExactPayload('5', kStampText, "2", "C:\\a") + sep, bad, {}},
      {"no path", "5" + kStampText + sep + "2" + sep, bad, {}},
      {"no base", "5" + kStampText + sep + "C:\\a" + sep, bad, {}},
      {"only a stamp", "5" + kStampText + sep, bad, {}},
      {"empty path", ExactPayload('5', kStampText, "0", ""), bad, {}},
      {"empty base", ExactPayload('5', kStampText, "", "C:\\a"), bad, {}},
      {"empty stamp", ExactPayload('5', "", "2", "C:\\a"), bad, {}},
      {"stamp in lower case",
       ExactPayload('5', "1234abcd.0001000000000abc.0000000000001000.01d9f00dcafef00d", "2",
                    "C:\\a"),
       bad,
       {}},
      {"stamp cut short", ExactPayload('5', kStampText.substr(1), "2", "C:\\a"), bad, {}},
      {"stamp with a blank",
       ExactPayload('5', " 234ABCD.0001000000000ABC.0000000000001000.01D9F00DCAFEF00D", "2",
                    "C:\\a"),
       bad,
       {}},
      {"stamp naming no object",
       ExactPayload('5', "00000000.0000000000000000.0000000000001000.01D9F00DCAFEF00D", "2",
                    "C:\\a"),
       bad,
       {}},
      {"signed base", ExactPayload('5', kStampText, "+2", "C:\\a"), bad, {}},
      {"base with a letter", ExactPayload('5', kStampText, "2x", "C:\\a"), bad, {}},
      {"base past the path", ExactPayload('5', kStampText, "5", "C:\\a"), bad, {}},
      {"base past 32 bits", ExactPayload('5', kStampText, "4294967298", "C:\\a"), bad, {}},
      {"base of eleven digits", ExactPayload('5', kStampText, "00000000002", "C:\\a"), bad, {}},
      {"relative path", ExactPayload('5', kStampText, "0", "abc\\d"), bad, {}},
      {"path of the current drive", ExactPayload('5', kStampText, "0", "\\abc"), bad, {}},
      {"drive without a backslash", ExactPayload('5', kStampText, "0", "C:abc"), bad, {}},
      {"path in the code page, not UTF-8",
       ExactPayload('5', kStampText, "2",
                    "C:\\\xe8"
                    "as"),
       bad,
       {}},
      {"UTF-8 cut in a character",
       ExactPayload('6', kFolderStampText, "2", "C:\\\xe4\xb8"),
       bad,
       {}},
      {"stamp and path swapped", ExactPayload('5', "C:\\a", "2", kStampText), bad, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedFixLine direct = ParseFixPayload(c.payload);
    EXPECT_EQ(direct.status, c.status);
    // For a malformed line this is an empty operation: no path, stamp or base may be left from the
    // fields that were read before the damage.
    EXPECT_EQ(direct.op, c.op);
    const ParsedFixLine line = ParseFixScriptLine(ScrambleText(c.payload, PadMode::kDel));
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.op, c.op);
  }
}

TEST(FixScriptTest, LinesAreDescrambledTrimmedAndCleanedOfPads) {
  // ScrambleText adds a pad of its own when the text is odd, so the number of pads on the line can
  // be one more than the test writes.
  const auto parse = [](std::string_view plain) {
    return ParseFixScriptLine(ScrambleText(plain, PadMode::kDel));
  };
  // Trimming comes before the kind digit is read; otherwise the leading blank would be taken for
  // the kind.
  EXPECT_EQ(parse("  0abc \t").op, File("abc"));
  // The reader removes a second "&DEL&" after the descrambler's own.
  EXPECT_EQ(parse("0abc&DEL&").op, File("abc"));
  // 14 bytes are even, so no pad is added: the descrambler takes one of the two and the reader the
  // other.
  EXPECT_EQ(parse("0abc&DEL&&DEL&").op, File("abc"));
  // 19 bytes are odd, so a fourth pad is added. Two of the four are removed, and the other two
  // stay as part of the path.
  EXPECT_EQ(parse("0abc&DEL&&DEL&&DEL&").op, File("abc&DEL&&DEL&"));
  // 8 bytes, so no pad is added. Without its one pad the line is "0ab", three bytes and too short
  // for an operation.
  EXPECT_EQ(parse("0ab&DEL&").status, FixLineStatus::kSkipped);

  EXPECT_EQ(ParseFixScriptLine("").status, FixLineStatus::kSkipped);
  // The payload has 16 bytes and gets no pad, so position 8 lies inside the path and the inserted
  // byte is the only damage.
  const std::string good = ScrambleText("0C:\\dir\\file.exe", PadMode::kDel);
  for (const char raw : {'\0', '\n', '\x1a'}) {
    // Any of these inside a line means it was not read from a script intact.
    const std::string damaged = good.substr(0, 8) + raw + good.substr(8);
    EXPECT_EQ(ParseFixScriptLine(damaged).status, FixLineStatus::kMalformed)
        << static_cast<int>(raw);
  }
  // A raw key byte descrambles to NUL.
  EXPECT_EQ(ParseFixScriptLine(good.substr(0, 8) + KeyByte() + good.substr(8)).status,
            FixLineStatus::kMalformed);
}

TEST(FixScriptTest, ArbitraryBytesNeverBreakTheReader) {
  // Broken and repeated escapes, payloads of one to four equal bytes, long runs of separators, raw
  // high bytes, and value lines that stop early or inside an escape. Most of these have no
  // expected status: the point is that reading them ends normally.
  const std::string lines[] = {std::string(1, '$'),
                               "$E_00",
                               "$E_00$",
                               "$E_00$$E_00$$E_00$$E_00$",
                               std::string(3, PlainFor('2')),
                               std::string(4, PlainFor('2')),
                               std::string(1000, PlainFor('\x01')),
                               std::string(1000, '\x01'),
                               std::string("\xff\x80\x7f\x1f\x1e", 5),
                               ScrambleText("2", PadMode::kDel),
                               ScrambleText("22", PadMode::kDel),
                               ScrambleText("222", PadMode::kDel),
                               ScrambleText("222\x01", PadMode::kDel),
                               ScrambleText("2222$\x03", PadMode::kDel),
                               ScrambleText("221$\x03\x03", PadMode::kDel)};
  for (const std::string& l : lines) {
    const ParsedFixLine p = ParseFixScriptLine(l);
    if (p.ok()) {
      // Whatever reads as an operation writes back as that operation.
      const std::optional<std::string> again = FormatFixScriptLine(p.op);
      // The reader accepts more than the writer will write, so a refusal to format is no failure
      // here.
      if (again) {
        // The operations are compared and not the lines, since a loosely written line may come
        // back in the strict form.
        EXPECT_EQ(ParseFixScriptLine(again->substr(0, again->size() - 2)).op, p.op) << Show(l);
      }
    }
  }
}

TEST(FixScriptTest, ScriptTextSplitsLikeATextModeRead) {
  const struct {
    std::string text;
    // 0x1A ends the text as in a text-mode read, and what follows it is dropped. Blank lines are
    // kept. A CR disappears only directly before LF, and just one of them, so "a\r\r\n" gives
    // "a\r". A NUL is an ordinary byte.
    std::vector<std::string> lines;
    // Tells whether the last line had its LF. In "a\r\nb\x1a..." the 0x1A cuts b off, so it is
    // incomplete; when 0x1A comes right after a line end, the line before it is still complete.
    bool lastComplete;
  } cases[] = {
      {"", {}, true},
      {"a\r\nb\r\n", {"a", "b"}, true},
      {"a\nb\n", {"a", "b"}, true},
      {"a\r\n\r\n\nb\r\n", {"a", "", "", "b"}, true},
      {"a\r\nb", {"a", "b"}, false},
      {"a\r\nb\x1a"
       "c\r\n",
       {"a", "b"},
       false},
      {"a\r\n\x1a"
       "b\r\n",
       {"a"},
       true},
      {"\x1a"
       "a\r\n",
       {},
       true},
      {"a\rb\r\n", {"a\rb"}, true},
      {"a\r\r\n", {"a\r"}, true},
      {"a\r", {"a\r"}, false},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    const std::vector<FixScriptLine> lines = SplitFixScriptText(c.text);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i]);
      // A line that has another after it must have ended in LF, so only the last one can be
      // incomplete. With no lines the loop does not run and lastComplete is not looked at.
      EXPECT_EQ(lines[i].complete, i + 1 < lines.size() || c.lastComplete);
    }
  }
}

TEST(FixScriptTest, ScriptNameIsTheHostNameInTheSystemFolder) {
  EXPECT_EQ(FixScriptFileName("myhost"), "myhost.dat");
  // An empty host name is accepted and gives just the extension; a caller that needs a name has to
  // check for it first.
  EXPECT_EQ(FixScriptFileName(""), ".dat");
  // The extension is added at the end and replaces nothing, so a dot in the host name stays.
  EXPECT_EQ(FixScriptFileName("my host.v2"), "my host.v2.dat");
  // Anything that is not a plain file name would move the script elsewhere.
  for (const std::string& name :
       {std::string("..\\..\\Users\\x"), std::string("a/b"), std::string("C:x"), std::string("a*"),
        std::string("a?"), std::string("a|b"), std::string("a<b>"), std::string("\"a\""),
        std::string("a\tb"), std::string("a\0b", 3)}) {
    // The name is refused as a whole and not cleaned up, since a cleaned name could be that of
    // another host's script.
    EXPECT_EQ(FixScriptFileName(name), std::nullopt) << Show(name);
  }
}

}  // namespace
}  // namespace vyr
