/*
 * Converts between raw bytes and the printable escapes of source files. DecodeEscapes undoes
 * EscapeText for all bytes but NUL, which it refuses. The separator coding of sub-patterns is a
 * second, separate layer, handed on to the grammar functions.
 */
#include "tools/vyrdb/escapes.h"

#include <algorithm>

#include "common/text.h"
#include "tools/vyrdb/source_text.h"

namespace vyr::tools {

std::optional<std::string> DecodeEscapes(std::string_view text, std::string& error) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\0') {
      error = "a NUL byte, which database texts cannot hold";
      return std::nullopt;
    }
    // Only a backslash directly before "<" starts an escape; any other, even at the end of the
    // text, stands for itself, so "C:\dir" passes unchanged.
    if (c != '\\' || i + 1 >= text.size() || text[i + 1] != '<') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = text.find('>', i + 2);
    const std::string_view name =
        close == std::string_view::npos ? std::string_view() : text.substr(i + 2, close - i - 2);
    std::optional<char> byte;
    // Two hex digits give the byte: "41" is 4 * 16 + 1 = 65, the letter A.
    if (name.size() == 2 && HexValue(name[0]) >= 0 && HexValue(name[1]) >= 0) {
      byte = static_cast<char>(HexValue(name[0]) * 16 + HexValue(name[1]));
    }
    for (const EscapeAlias& alias : kEscapeAliases) {
      if (EqualsNoCase(name, alias.name)) byte = alias.byte;
    }
    if (!byte) {
      // With no closing ">" the message quotes at most 12 characters; otherwise it quotes the
      // whole escape, cut at 24.
      const std::size_t shownSize = close == std::string_view::npos ? 12 : close + 1 - i;
      error = std::string(close == std::string_view::npos ? "unterminated" : "unknown") +
              " escape \"" + std::string(text.substr(i, std::min(shownSize, std::size_t{24}))) +
              "\" (escapes are \\<HH>, \\<SEP>, \\<TAB>, \\<SP> and \\<BS>; a backslash "
              "before \"<\" is written \\<BS>)";
      return std::nullopt;
    }
    if (*byte == '\0') {
      error = "\\<00>: database texts cannot hold a NUL byte";
      return std::nullopt;
    }
    out += *byte;
    i = close + 1;
  }
  return out;
}

std::string EscapeText(std::string_view bytes) {
  const std::string_view kept = TrimWhite(bytes);
  // kept is a view into bytes, so the pointer difference counts the white space in front. For "  a
  // b " lead is 2 and trail is 5: the spaces at 0, 1 and 5 are escaped, and the one at 3 stays
  // plain.
  const auto lead = static_cast<std::size_t>(kept.data() - bytes.data());
  const std::size_t trail = lead + kept.size();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x01) {
      out += "\\<SEP>";
    } else if (b == '\t') {
      out += "\\<TAB>";
    } else if (b == ' ' && (i < lead || i >= trail)) {
      out += "\\<SP>";
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\<" + Hex2(b) + ">";
    } else if (b == '\\' && i + 1 < bytes.size() && bytes[i + 1] == '<') {
      // Only the backslash is replaced and the "<" follows as it is; left alone, the pair would be
      // read back as the start of an escape.
      out += "\\<BS>";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string EncodeSubPattern(std::string_view plain) {
  return grammar::EscapeSeparators(plain);
}

std::string DecodeSubPattern(std::string_view stored) {
  return grammar::UnescapeSeparators(stored);
}

}  // namespace vyr::tools
