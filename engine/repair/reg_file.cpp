/*
 * Turns the text of a registry file into keys with their values, and converts strings between
 * UTF-8 and UTF-16LE bytes. Parse draws logical lines from a LineReader and passes key lines to
 * ParseKeyLine and value lines to ParseValueLine, which hands the part behind "=" to ParseData.
 * The helpers report failure by false or nullopt; Parse then notes the line number in badLines and
 * goes on, so one bad line does not stop the reading. The two converters stand apart from the
 * parser and replace what they cannot decode instead of failing.
 */
#include "engine/repair/reg_file.h"

#include <optional>

#include "common/text.h"

namespace vyr::regfile {

namespace {

constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4Header = "REGEDIT4";

// Gives -1 for a character that is no digit, so callers test the sign before they use the result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A quoted text at the start of `s`: its content with the escapes undone,
// and `s` moved past the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      // `s` moves only on success; on failure the caller still sees the whole text.
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // Only these two escapes exist: "C:\\a" reads as C:\a, while "C:\a" is refused, as is a text
      // that breaks off behind a backslash.
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
      out += s[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// "xx,xx,..." (blanks allowed around each byte); empty is no bytes.
std::optional<std::string> HexBytes(std::string_view s) {
  std::string out;
  s = TrimBlanks(s);
  if (s.empty()) return out;
  for (;;) {
    s = TrimBlanks(s);
    // Each pass needs a full pair, so a trailing comma fails: "0a,1f" gives two bytes, "0a," none
    // at all.
    if (s.size() < 2) return std::nullopt;
    const int high = HexDigit(s[0]);
    const int low = HexDigit(s[1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    s = TrimBlanks(s.substr(2));
    if (s.empty()) return out;
    if (s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
  }
}

// The data part of a value line.
bool ParseData(std::string_view s, Value& value) {
  s = TrimBlanks(s);
  if (s == "-") {
    value.deletion = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    std::optional<std::string> text = TakeQuoted(s);
    // TakeQuoted has left `s` behind the closing quote, where only blanks may follow.
    if (!text || !TrimBlanks(s).empty()) return false;
    value.type = kString;
    value.quoted = true;
    value.data = std::move(*text);
    return true;
  }
  if (s.starts_with("dword:")) {
    s.remove_prefix(6);
    // Eight digits are the most 32 bits hold, so the sum below cannot overflow. Fewer are
    // accepted: "dword:1" is 1.
    if (s.empty() || s.size() > 8) return false;
    uint32_t number = 0;
    for (const char c : s) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value.type = kDword;
    value.data.clear();
    // Lowest byte first, as the registry stores it: dword:00000102 becomes the bytes 02 01 00 00.
    for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }
  if (s.starts_with("hex:")) {
    value.type = kBinary;
    s.remove_prefix(4);
  } else if (s.starts_with("hex(")) {
    s.remove_prefix(4);
    const std::size_t close = s.find("):");
    // One to eight digits again, so that the type fits 32 bits; "hex(2):" gives type 2.
    if (close == std::string_view::npos || close == 0 || close > 8) return false;
    uint32_t type = 0;
    for (const char c : s.substr(0, close)) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      type = type * 16 + static_cast<uint32_t>(digit);
    }
    value.type = type;
    s.remove_prefix(close + 2);
  } else {
    return false;
  }
  // Both hex forms arrive here with `s` just behind the colon. Nothing left is an empty value, not
  // an error.
  std::optional<std::string> bytes = HexBytes(s);
  if (!bytes) return false;
  value.data = std::move(*bytes);
  return true;
}

// On false `value` may be partly filled in, so the caller has to drop it.
bool ParseValueLine(std::string_view line, Value& value) {
  if (line.starts_with("@=")) {
    value.isDefault = true;
    line.remove_prefix(2);
  } else {
    std::optional<std::string> name = TakeQuoted(line);
    if (!name) return false;
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '=') return false;
    line.remove_prefix(1);
    value.name = std::move(*name);
  }
  return ParseData(line, value);
}

bool ParseKeyLine(std::string_view line, Key& key) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  line = line.substr(1, line.size() - 2);
  if (!line.empty() && line.front() == '-') {
    key.deletion = true;
    line.remove_prefix(1);
  }
  const std::size_t slash = line.find('\\');
  key.rootName = std::string(line.substr(0, slash));
  if (key.rootName.empty()) return false;
  // Without a backslash the root fills the brackets and the path stays empty. Otherwise
  // [HKEY_CURRENT_USER\A\B\] gives the path A\B once the outer backslashes are off.
  std::string_view path = slash == std::string_view::npos ? std::string_view() : line.substr(slash);
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  key.path = std::string(path);
  return true;
}

// The next logical line: a hex list that ends in "\" goes on on the next
// physical line (the registry editor wraps long ones so).
struct LineReader {
  std::string_view text;
  std::size_t number = 0;

  // `first` receives the number of the physical line a logical line starts on, while `number`
  // counts on through the wrapped ones.
  bool Next(std::string& line, std::size_t& first) {
    if (text.empty()) return false;
    line.clear();
    first = number + 1;
    for (;;) {
      const std::size_t end = text.find_first_of("\r\n");
      std::string_view piece = text.substr(0, end);
      if (end == std::string_view::npos) {
        text = {};
      } else {
        // CR LF counts as one line end; taken as two it would add an empty line and shift the
        // numbers that follow.
        const std::size_t skip = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        text.remove_prefix(end + skip);
      }
      ++number;
      if (!line.empty()) piece = TrimBlanks(piece);
      line += piece;
      const std::string_view trimmed = TrimBlanks(line);
      if (trimmed.empty() || trimmed.back() != '\\' || trimmed.front() == '[' || text.empty()) {
        return true;
      }
      // A quoted text may end in "\\" and is no continuation.
      const std::size_t equals = trimmed.find("=hex");
      if (equals == std::string_view::npos) return true;
      line.assign(trimmed.substr(0, trimmed.size() - 1));
    }
  }
};

}  // namespace

File Parse(std::string_view text) {
  File file;
  // Left in place, the mark would keep the header line from matching.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  LineReader reader{text};
  std::string raw;
  std::size_t number = 0;
  bool sawHeader = false;
  while (reader.Next(raw, number)) {
    // A view into `raw`, which the next call of Next overwrites; keys and values therefore keep
    // copies.
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line == kVersion5Header || line == kRegedit4Header) {
      if (!sawHeader && file.keys.empty()) file.headerOk = true;
      sawHeader = true;
      continue;
    }
    if (!sawHeader) {
      file.badLines.push_back(number);
      continue;
    }
    if (line.front() == '[') {
      Key key;
      key.line = number;
      if (ParseKeyLine(line, key)) {
        file.keys.push_back(std::move(key));
      } else {
        file.badLines.push_back(number);
      }
      continue;
    }
    Value value;
    value.line = number;
    // The test for a key comes first because back() below needs one to exist.
    if (file.keys.empty() || !ParseValueLine(line, value)) {
      file.badLines.push_back(number);
      continue;
    }
    file.keys.back().values.push_back(std::move(value));
  }
  return file;
}

std::string Utf8OfUtf16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) {
    // By way of unsigned char, since a negative char would spread its sign over the upper bits.
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  const auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step over `low` keeps it
        // from being read again as an unpaired surrogate.
        put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  if (i < bytes.size()) put(0xFFFD);
  return out;
}

// Adds neither a byte-order mark nor a closing NUL; a caller that needs one has to append it.
std::string Utf16OfUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const auto put = [&](uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    uint32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    // The length is checked before the loop reads the following bytes, so a sequence cut off at
    // the end is never read past it.
    bool ok = length != 0 && lead < 0xF5 && i + length <= utf8.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and surrogates are no UTF-8.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80, for one, decodes to 0, below the least value 0x80 for two bytes, and is refused.
    if (ok && (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
    if (!ok) {
      put(0xFFFD);
      // Only one byte is passed over, so the next is judged afresh: a text ending in E2 82 yields
      // two U+FFFD.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    i += length;
  }
  return out;
}

}  // namespace vyr::regfile
