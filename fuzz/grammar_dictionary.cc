// Writes a libFuzzer dictionary of the pattern language's vocabulary, taken
// from the record grammar itself, so that it never lists a stale marker.
//   grammar_dictionary record OUT  - records as the interpreter reads them
//   grammar_dictionary source OUT  - database sources: the same words, and
//                                    the source escapes
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patterns/record_grammar.h"
#include "tools/vyrdb/escapes.h"

namespace {

// One entry: printable bytes as they are, the rest (and quote, backslash) as
// \xHH.
std::string Entry(std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out + "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view which = argc == 3 ? argv[1] : "";
  if (which != "record" && which != "source") {
    std::fprintf(stderr, "usage: grammar_dictionary record|source OUT\n");
    return 2;
  }
  using namespace vyr;
  std::vector<std::string> words(grammar::kMarkers.begin(), grammar::kMarkers.end());
  words.emplace_back(1, grammar::kSeparator);
  words.emplace_back(grammar::kSeparatorEscape);
  if (which == "source") {
    for (const tools::EscapeAlias& alias : tools::kEscapeAliases) {
      words.push_back("\\<" + std::string(alias.name) + ">");
    }
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  for (const std::string& word : words) std::fputs(Entry(word).c_str(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
