#include "engine/patterns/record_grammar.h"

#include <algorithm>
#include <limits>

#include "common/scramble.h"
#include "common/text.h"

namespace vyr::grammar {

namespace {

bool IsWhite(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

Record SplitRecord(std::string_view text, std::string& storage) {
  storage.assign(text);
  if (storage.ends_with(kDelPad)) storage.resize(storage.size() - kDelPad.size());
  const std::string_view all(storage);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = all.find(kSeparator, start);
    parts.push_back(
        all.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  Record r;
  r.name = parts.size() > 0 ? std::string(parts[0]) : std::string();
  r.countText = parts.size() > 1 ? std::string(parts[1]) : std::string();
  if (parts.size() > 2) r.fields.assign(parts.begin() + 2, parts.end());
  return r;
}

std::string_view TrimWhite(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsWhite(text[b])) ++b;
  while (e > b && IsWhite(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string PrepareSubPattern(std::string_view field) {
  const std::string_view trimmed = TrimWhite(field);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i, kSeparatorEscape.size()) == kSeparatorEscape) {
      out += kSeparator;
      i += kSeparatorEscape.size();
    } else {
      out += trimmed[i++];
    }
  }
  return out;
}

int32_t ReadNumber(std::string_view text) {
  return ParseLeadingDecimal(text);
}

int32_t HeaderField(std::string_view subPattern, std::size_t pos, std::size_t len) {
  if (pos >= subPattern.size()) return 0;
  return ReadNumber(subPattern.substr(pos, len));
}

std::size_t HeaderWidth(int32_t kind) {
  switch (kind) {
    case 1:
    case 3:
    case 4:
    case 8:
      return 5;
    case 2:
    case 5:
    case 6:
    case 7:
    case 9:
      return 7;
    default:
      return 0;
  }
}

std::string_view From(std::string_view text, std::size_t pos) {
  return pos < text.size() ? text.substr(pos) : std::string_view();
}

std::string ExpandFolderTokens(std::string_view text, const LocationResolver& resolve) {
  std::string out(text);
  // Searching on after each inserted folder: a folder text that itself holds
  // the token (an odd environment can produce one) must not loop forever.
  std::size_t from = 0;
  while (true) {
    const std::size_t p = out.find(kFolderToken, from);
    if (p == std::string::npos) return out;
    const std::size_t digits = p + kFolderToken.size();
    const int32_t number = ReadNumber(std::string_view(out).substr(digits, 2));
    const bool slashes =
        digits + 2 < out.size() && ReadNumber(std::string_view(out).substr(digits + 2, 1)) == 1;
    std::string folder = number < 0 ? std::string() : resolve(static_cast<uint32_t>(number));
    if (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
    if (slashes) std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::size_t end = std::min(out.size(), digits + 3);
    out.replace(p, end - p, folder);
    from = p + folder.size();
  }
}

RegistryFields SplitRegistryFields(std::string_view body, int32_t mode) {
  RegistryFields f;
  if (mode == 0) {
    f.keyPath = body;
  } else if (mode == 1) {
    const std::size_t p = body.find(kKeyMarker);
    if (p != std::string_view::npos) {
      f.keyPath = body.substr(0, p);
      f.valueName = body.substr(p + kKeyMarker.size());
    }
  } else if (mode == 2) {
    std::string_view rest = body;
    if (const std::size_t p = rest.find(kKeyMarker); p != std::string_view::npos) {
      f.keyPath = rest.substr(0, p);
      rest = rest.substr(p + kKeyMarker.size());
    }
    if (const std::size_t q = rest.find(kValueMarker); q != std::string_view::npos) {
      f.valueName = rest.substr(0, q);
      rest = rest.substr(q + kValueMarker.size());
      if (const std::size_t r = rest.find(kReplacementMarker); r != std::string_view::npos) {
        f.dataPattern = rest.substr(0, r);
        f.replacement = rest.substr(r + kReplacementMarker.size());
      } else {
        f.dataPattern = rest;
      }
    } else {
      f.valueName = rest;
    }
  }
  return f;
}

}  // namespace vyr::grammar
