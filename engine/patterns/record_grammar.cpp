#include "engine/patterns/record_grammar.h"

#include <algorithm>

#include "common/scramble.h"
#include "common/text.h"

namespace vyr::grammar {

// A separator at the very end leaves an empty last field: "a" 0x01 gives "a" and "". There is at
// least one field in the result, which SplitRecord relies on when it reads parts[0].
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = text.find(kSeparator, start);
    if (sep == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, sep - start));
    start = sep + 1;
  }
}

std::string_view Field(std::string_view text, std::size_t n) {
  std::size_t start = 0;
  for (; n > 0; --n) {
    const std::size_t sep = text.find(kSeparator, start);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  // Without a further separator the length is npos less start, which substr cuts down to the rest
  // of the text.
  return text.substr(start, text.find(kSeparator, start) - start);
}

Record SplitRecord(std::string_view text, std::string& storage) {
  // The fields of the result are views into `storage`, so the caller must keep it alive and
  // unchanged as long as the record. The trailing pad has to go before the split, or it would end
  // up in the last field.
  storage.assign(text);
  if (storage.ends_with(kDelPad)) storage.resize(storage.size() - kDelPad.size());
  const std::vector<std::string_view> parts = SplitFields(storage);
  Record r;
  r.name = std::string(parts[0]);
  r.countText = parts.size() > 1 ? std::string(parts[1]) : std::string();
  if (parts.size() > 2) r.fields.assign(parts.begin() + 2, parts.end());
  return r;
}

std::string EscapeSeparators(std::string_view plain) {
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) {
    if (c == kSeparator) {
      out += kSeparatorEscape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeSeparators(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  // One pass, left to right: a separator just written to `out` is not looked at again.
  for (std::size_t i = 0; i < stored.size();) {
    if (stored.substr(i, kSeparatorEscape.size()) == kSeparatorEscape) {
      out += kSeparator;
      i += kSeparatorEscape.size();
    } else {
      out += stored[i++];
    }
  }
  return out;
}

std::string PrepareSubPattern(std::string_view field) {
  return UnescapeSeparators(TrimWhite(field));
}

int32_t HeaderField(std::string_view subPattern, std::size_t pos, std::size_t len) {
  // substr throws for a position past the end, so a short text is answered here. The 0 looks the
  // same as a written 0; HoldsDigits tells them apart.
  if (pos >= subPattern.size()) return 0;
  return ParseLeadingDecimal(subPattern.substr(pos, len));
}

int32_t HeaderField(std::string_view subPattern, Slot slot) {
  return HeaderField(subPattern, slot.pos, slot.len);
}

bool HoldsDigits(std::string_view subPattern, Slot slot) {
  // The position is compared first so that the unsigned subtraction cannot wrap around.
  if (slot.pos > subPattern.size() || subPattern.size() - slot.pos < slot.len) return false;
  const std::string_view field = subPattern.substr(slot.pos, slot.len);
  return std::all_of(field.begin(), field.end(), IsDigit);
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

bool HoldsHeader(std::string_view subPattern) {
  const std::size_t width = HeaderWidth(KindOf(subPattern));
  // Width 0 marks an unknown kind and needs its own test, since any text is at least 0 long.
  return width != 0 && subPattern.size() >= width;
}

std::string_view Body(std::string_view subPattern) {
  return Tail(subPattern, HeaderWidth(KindOf(subPattern)));
}

MarkedBody SplitMarkedBody(std::string_view subPattern, std::string_view marker) {
  MarkedBody b;
  // For "5230000a\b$LK$:c" and the marker "$LK$:", markerAt is 10, the path is "a\b" after the
  // 7-character header, and the text is "c".
  b.markerAt = subPattern.find(marker);
  if (!b.found()) return b;
  b.path = Tail(subPattern.substr(0, b.markerAt), HeaderWidth(KindOf(subPattern)));
  b.text = subPattern.substr(b.markerAt + marker.size());
  return b;
}

KeyAndName SplitKeyAndName(std::string_view body) {
  const std::size_t cut = body.rfind('\\');
  if (cut == std::string_view::npos) return {{}, body};
  return {body.substr(0, cut), body.substr(cut + 1)};
}

FolderToken ReadFolderToken(std::string_view text, std::size_t at) {
  FolderToken t;
  t.at = at;
  // A full token is 13 characters. One cut short by the end of the text, such as "%VYR_DIR%_05",
  // has size 12 and its missing flag reads as 0. `at` must not lie past the end of the text.
  t.size = std::min(text.size() - at, kFolderTokenSize);
  t.location = HeaderField(text, t.LocationSlot());
  t.slashes = HeaderField(text, t.FlagSlot()) == 1;
  return t;
}

std::string ExpandFolderTokens(std::string_view text, const LocationResolver& resolve) {
  std::string out(text);
  // Searching on after each inserted folder: a folder text that itself holds
  // the token (an odd environment can produce one) must not loop forever.
  std::size_t from = 0;
  while (true) {
    const std::size_t p = out.find(kFolderToken, from);
    if (p == std::string::npos) return out;
    const FolderToken token = ReadFolderToken(out, p);
    // A header field may carry a sign, so "-1" reads as -1; it gives the empty folder instead of
    // reaching the resolver as a huge unsigned number.
    std::string folder =
        token.location < 0 ? std::string() : resolve(static_cast<uint32_t>(token.location));
    if (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
    if (token.slashes) std::replace(folder.begin(), folder.end(), '\\', '/');
    out.replace(p, token.size, folder);
    from = p + folder.size();
  }
}

bool SameLook(const RegistryFields& a, const RegistryFields& b) {
  return a.keyPath == b.keyPath && a.valueName == b.valueName && a.dataPattern == b.dataPattern;
}

RegistryFields SplitRegistryFields(std::string_view body, int32_t mode, RegistryMarkers* found) {
  RegistryFields f;
  RegistryMarkers marks;
  if (mode == 0) {
    f.keyPath = body;
  } else if (mode == 1) {
    const std::size_t p = body.find(kKeyMarker);
    // Without the key marker mode 1 leaves all fields empty, while mode 2 below still reads the
    // body as value name and data.
    if (p != std::string_view::npos) {
      marks.key = true;
      f.keyPath = body.substr(0, p);
      f.valueName = body.substr(p + kKeyMarker.size());
    }
  } else if (mode == 2) {
    std::string_view rest = body;
    if (const std::size_t p = rest.find(kKeyMarker); p != std::string_view::npos) {
      marks.key = true;
      f.keyPath = rest.substr(0, p);
      rest = rest.substr(p + kKeyMarker.size());
    }
    // The replacement marker is searched for only after a value marker. "k$SK$:v$SV$:d$SC$:r"
    // gives k, v, d and r, but in "k$SK$:v$SC$:r" the value name is "v$SC$:r".
    if (const std::size_t q = rest.find(kValueMarker); q != std::string_view::npos) {
      marks.value = true;
      f.valueName = rest.substr(0, q);
      rest = rest.substr(q + kValueMarker.size());
      if (const std::size_t r = rest.find(kReplacementMarker); r != std::string_view::npos) {
        marks.replacement = true;
        f.dataPattern = rest.substr(0, r);
        f.replacement = rest.substr(r + kReplacementMarker.size());
      } else {
        f.dataPattern = rest;
      }
    } else {
      f.valueName = rest;
    }
  }
  if (found) *found = marks;
  return f;
}

}  // namespace vyr::grammar
