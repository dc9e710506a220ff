/*
 * Decides whether a sub-pattern or threat name would be read as its author wrote it, and answers
 * with the first problem as message text, or nullopt. CheckSubPattern rejects empty and untrimmed
 * text, takes the kind from the header and makes sure the header is complete before it passes the
 * text to the checker for that kind. That order matters, because the later checks index header
 * slots directly. The kind checkers share the checks for locations, folder tokens, registry fields
 * and marked bodies, and no state is kept between calls.
 */
#include "tools/vyrdb/subpattern_check.h"

#include <algorithm>

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/patterns/record_grammar.h"
#include "engine/system/location.h"
#include "tools/vyrdb/source_text.h"

namespace vyr::tools {

namespace {

using grammar::kContainsMarker;
using grammar::kDigestMarker;
using grammar::kFolderToken;
using grammar::kKeyMarker;
using grammar::kLinkMarker;
using grammar::kReplacementMarker;
using grammar::kSeparator;
using grammar::kUserKeyMarker;
using grammar::kValueMarker;
using grammar::Slot;

// Locations count from 0, so the highest one is the count minus one; both the range test and the
// messages use it.
constexpr int kLastLocation = kLocationCount - 1;
constexpr std::size_t kNameLimit = 256;  // names of this many bytes do not fit threatName

// A character as a message shows it.
std::string Shown(char c) {
  // The cast keeps bytes above 0x7F from turning negative where char is signed. The letter x is
  // shown as 'x', the separator as byte 0x01.
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
  return "byte 0x" + Hex2(b);
}

bool Contains(std::string_view s, std::string_view what) {
  return s.find(what) != std::string_view::npos;
}

// ---- Sub-pattern checks: one function per concern, each returning the
// first problem it sees. Every field is taken from the sub-pattern the way
// the interpreter takes it (the record grammar); the checks say where that
// reading would differ from what the author wrote, or find nothing. ----

using Problem = std::optional<std::string>;

// Needs a non-empty `s`, which CheckSubPattern has made sure of. A text exactly as long as its
// header passes here; the kind's own checks then reject the missing body.
Problem CheckHeaderWidth(std::string_view s, std::size_t width) {
  if (s.size() < width) {
    return "kind " + std::string(1, s[0]) + " needs a " + std::to_string(width) +
           "-character header before its body; this sub-pattern has " + std::to_string(s.size()) +
           " character" + (s.size() == 1 ? "" : "s");
  }
  return std::nullopt;
}

// A one-character flag: any other character would read as 0.
Problem CheckDigit(std::string_view s, Slot slot, std::string_view what) {
  if (!grammar::HoldsDigits(s, slot)) {
    return std::string(what) + " at position " + std::to_string(slot.pos) + " is " +
           Shown(s[slot.pos]) + ", not a digit";
  }
  return std::nullopt;
}

// Two location digits naming one of the well-known folders.
Problem CheckLocation(std::string_view s, Slot slot, std::string_view what) {
  if (!grammar::HoldsDigits(s, slot)) {
    return std::string(what) + " \"" + std::string(s.substr(slot.pos, slot.len)) +
           "\" is not two digits (locations are 00 to " + std::to_string(kLastLocation) + ")";
  }
  // The value is read only after the digit test, so a location such as "0x" is reported as
  // malformed and not as some other folder.
  const int32_t location = grammar::HeaderField(s, slot);
  if (location > kLastLocation) {
    return std::string(what) + " " + std::to_string(location) + " is above " +
           std::to_string(kLastLocation) + " and resolves to no folder";
  }
  return std::nullopt;
}

// Folder tokens: where the kind expands them they must be complete and lie in
// the body; elsewhere they would be taken literally.
Problem CheckFolderTokens(std::string_view s, bool expanded, std::size_t headerWidth) {
  // The search resumes one character after each hit, so every token in the text is looked at, not
  // just the first.
  for (std::size_t p = s.find(kFolderToken); p != std::string_view::npos;
       p = s.find(kFolderToken, p + 1)) {
    if (!expanded) {
      return "folder tokens (" + std::string(kFolderToken) +
             ") are expanded only in kind 1 and 802 sub-patterns; here it would be taken "
             "literally";
    }
    if (p < headerWidth) return "folder token inside the sub-pattern's header";
    const grammar::FolderToken token = grammar::ReadFolderToken(s, p);
    // This test must come before the slots are used: in a token cut short, the flag's position
    // could lie past the end of the text.
    if (token.size < grammar::kFolderTokenSize) {
      return Quoted(kFolderToken) + " needs two location digits and a flag digit after it";
    }
    if (auto problem = CheckLocation(s, token.LocationSlot(), "folder token location")) {
      return problem;
    }
    const char flag = s[token.FlagSlot().pos];
    if (flag != '0' && flag != '1') {
      return "folder token flag is " + Shown(flag) + "; it must be 0 (keep \\) or 1 (\\ becomes /)";
    }
  }
  return std::nullopt;
}

// An expected text that is the bare marker: the probes compare it literally.
Problem CheckMatchText(std::string_view text, std::string_view what) {
  if (text == kContainsMarker) {
    return "nothing follows " + Quoted(kContainsMarker) + " in the " + std::string(what);
  }
  return std::nullopt;
}

// The registry fields of kind 1 and sub-kind 802, split by the interpreter's
// split, with the markers each field mode needs.
Problem CheckRegistryFields(std::string_view s, Slot modeSlot, bool userKeyMarker) {
  const std::string_view body = grammar::Body(s);
  const int32_t mode = grammar::HeaderField(s, modeSlot);
  // The digit test is needed beside the mode test, since a character that is not a digit would
  // read as 0 and pass for field mode 0.
  if (!grammar::HoldsDigits(s, modeSlot) || !grammar::IsFieldMode(mode)) {
    return "field mode " + Shown(s[modeSlot.pos]) + " is not 0, 1 or 2";
  }
  grammar::RegistryMarkers found;
  // `found` tells a marker that is missing from one that is present with nothing after it; the
  // returned fields alone would be empty in both cases.
  const grammar::RegistryFields f = grammar::SplitRegistryFields(body, mode, &found);
  const std::string& key = f.keyPath;
  // Value and replacement markers have a meaning only in field mode 2, and only after the key
  // marker. Finding one in an earlier field means that the mode or the order is wrong.
  const auto holdsLaterMarker = [](std::string_view field) {
    return Contains(field, kValueMarker) || Contains(field, kReplacementMarker);
  };
  const std::string later = Quoted(kValueMarker) + " and " + Quoted(kReplacementMarker);
  switch (mode) {
    case 0:
      if (Contains(key, kKeyMarker) || holdsLaterMarker(key)) {
        return "field mode 0 takes the whole body as the key path, but it holds a marker (" +
               std::string(kKeyMarker) + ", " + std::string(kValueMarker) + " or " +
               std::string(kReplacementMarker) + "): use field mode 1 or 2";
      }
      break;
    case 1:
      if (!found.key) {
        return "field mode 1 needs " + Quoted(kKeyMarker) +
               " between the key path and the value name";
      }
      if (holdsLaterMarker(key) || holdsLaterMarker(f.valueName)) {
        return "field mode 1 takes everything after " + Quoted(kKeyMarker) +
               " as the value name; " + later + " need field mode 2";
      }
      break;
    default:
      // Only field mode 2 gets here, as the mode was tested above. The value and replacement parts
      // may be absent, but the key marker may not.
      if (!found.key) return "field mode 2 needs " + Quoted(kKeyMarker) + " after the key path";
      if (holdsLaterMarker(key)) {
        return "markers out of order: the key path holds " + std::string(kValueMarker) + " or " +
               std::string(kReplacementMarker);
      }
      // A replacement marker left in the value name was not split off. Either there is no value
      // marker at all, or it comes later: with name, replacement marker, x, value marker, data,
      // the value name still holds the replacement marker and x.
      if (Contains(f.valueName, kReplacementMarker)) {
        if (!found.value) {
          return Quoted(kReplacementMarker) + " (replacement data) needs " + Quoted(kValueMarker) +
                 " before it";
        }
        return "markers out of order: " + std::string(kReplacementMarker) + " comes before " +
               std::string(kValueMarker);
      }
      break;
  }
  // Reached for all three modes once the markers are in order; a body that starts with the key
  // marker ends up here.
  if (key.empty()) return std::string("empty key path");
  if (userKeyMarker && key.back() == '\\') {
    // "...\Run\" would name the autostart key itself, every program's entries.
    return std::string(
        "the key path ends in a backslash: name the key without it, or the value after it");
  }
  if (auto problem = CheckMatchText(f.dataPattern, "expected data")) return problem;
  if (userKeyMarker) {
    // Only the bare marker is refused, because it would leave no key below the user's own; with a
    // path after it, it is accepted.
    if (key == kUserKeyMarker) {
      return "nothing follows " + Quoted(kUserKeyMarker) + " in the key path";
    }
    if (Contains(f.valueName, kUserKeyMarker) || Contains(f.dataPattern, kUserKeyMarker)) {
      return Quoted(kUserKeyMarker) + " is replaced only in the key path";
    }
  } else if (Contains(body, kUserKeyMarker)) {
    // The whole body is searched here, not just the key path, since no field of an 802 sub-pattern
    // has this marker replaced.
    return Quoted(kUserKeyMarker) +
           " is replaced only in kind 1 sub-patterns (802 tries the user's key itself)";
  }
  return std::nullopt;
}

// Header slots are checked before the body, so a wrong root or sweep flag is reported ahead of any
// problem in the fields. The root needs its digit test because a letter would read as 0, which is
// a valid root.
Problem CheckKind1(std::string_view s) {
  if (!grammar::HoldsDigits(s, grammar::kRootDigit) ||
      RootFromDigit(grammar::HeaderField(s, grammar::kRootDigit)) == 0) {
    return "root digit " + Shown(s[grammar::kRootDigit.pos]) +
           " is not 0-4 (HKCR, HKCU, HKLM, HKU, HKCC)";
  }
  if (auto problem = CheckDigit(s, grammar::kSweepFlag, "sweep flag")) return problem;
  if (auto problem = CheckFolderTokens(s, true, grammar::HeaderWidth(1))) return problem;
  return CheckRegistryFields(s, grammar::kFieldMode, true);
}

Problem CheckKind8(std::string_view s) {
  const int32_t subKind = grammar::HeaderField(s, grammar::kSubKind);
  if (subKind < grammar::kKeyOrValueViews || subKind > grammar::kSubkeyViews) {
    return "multi-view sub-kind \"" + std::string(s.substr(0, grammar::kSubKind.len)) +
           "\" is not 800 to 803";
  }
  // Sub-kind 802 is the one multi-view form that is split into registry fields, and also the one
  // in which folder tokens are expanded, so one flag decides both.
  const bool fields = subKind == grammar::kRegistryFieldViews;
  if (auto problem = CheckFolderTokens(s, fields, grammar::HeaderWidth(8))) return problem;
  // Passing false refuses the user key marker anywhere in the body and leaves out the trailing
  // backslash rule, which is for kind 1.
  if (fields) return CheckRegistryFields(s, grammar::kSubKindFieldMode, false);
  const std::string_view body = grammar::Body(s);
  if (body.empty()) return std::string("empty key path");
  if (Contains(body, kUserKeyMarker)) {
    return Quoted(kUserKeyMarker) + " is replaced only in kind 1 sub-patterns";
  }
  // Sub-kind 803 takes the whole body as a key path, so there is no name to split off and the
  // checks end here.
  if (subKind == grammar::kSubkeyViews) return std::nullopt;
  const grammar::KeyAndName split = grammar::SplitKeyAndName(body);
  if (split.path.empty()) {
    return "sub-kind " + std::to_string(subKind) +
           " needs a key path and a name separated by a backslash";
  }
  if (split.name.empty()) return std::string("empty name after the last backslash");
  return std::nullopt;
}

// Kinds 3 and 4.
Problem CheckSweep(std::string_view s) {
  // Kinds 3 and 4 share every rule here, so only the header width is looked up by kind.
  if (auto problem = CheckFolderTokens(s, false, grammar::HeaderWidth(grammar::KindOf(s)))) {
    return problem;
  }
  if (grammar::Body(s).empty()) {
    return "empty identifier: the sweep would record whole locations that exist everywhere";
  }
  return std::nullopt;
}

// Kinds 5, 6 and 7: relative path (or address) from the end of the header up
// to the marker, and a text after it.
Problem CheckMarkedBody(std::string_view s, std::string_view marker, std::string_view before,
                        std::string_view after) {
  // The split works on the whole sub-pattern, header included, so `markerAt` counts from its first
  // character and can be compared with the header width.
  const grammar::MarkedBody b = grammar::SplitMarkedBody(s, marker);
  const std::size_t width = grammar::HeaderWidth(grammar::KindOf(s));
  if (!b.found()) {
    return "kind " + std::string(1, s[0]) + " needs " + Quoted(marker) + " between the " +
           std::string(before) + " and the " + std::string(after);
  }
  // A marker starting exactly at the header width passes this test and leaves an empty path, which
  // the next check reports.
  if (b.markerAt < width) {
    return Quoted(marker) + " inside the " + std::to_string(width) + "-character header";
  }
  if (b.path.empty()) return "empty " + std::string(before) + " before " + Quoted(marker);
  if (b.text.empty()) return "empty " + std::string(after) + " after " + Quoted(marker);
  return CheckMatchText(b.text, after);
}

// Kinds 2, 5, 6, 7 and 9.
Problem CheckFileKind(std::string_view s) {
  const int32_t kind = grammar::KindOf(s);
  // Kind 7 starts its body with an address and has no location folder, so its header is not read
  // for one.
  if (kind != 7) {
    if (auto problem = CheckLocation(s, grammar::kLocation, "location")) return problem;
  }
  if (auto problem = CheckFolderTokens(s, false, grammar::HeaderWidth(kind))) return problem;
  const std::string_view body = grammar::Body(s);
  // Kinds 1, 3, 4 and 8 go to other checkers and unknown kinds are refused earlier, so the default
  // case can only be 9.
  switch (kind) {
    case 2:
      if (auto problem = CheckDigit(s, grammar::kWalkFlag, "walk flag")) return problem;
      if (body.empty()) {
        return std::string("empty path: it would name the location folder itself");
      }
      return std::nullopt;
    case 5:
      return CheckMarkedBody(s, kLinkMarker, "shortcut path", "URL");
    case 6: {
      if (auto problem = CheckMarkedBody(s, kDigestMarker, "file path", "digest")) return problem;
      // Splitting again is sound because CheckMarkedBody has just proved that the marker is there
      // with text after it. The digest must match in full, so a contains marker in front of it
      // fails the MD5 test.
      const std::string_view digest = grammar::SplitMarkedBody(s, kDigestMarker).text;
      if (!IsMd5(digest)) {
        return "malformed MD5 \"" + std::string(digest) + "\" (32 hexadecimal digits)";
      }
      return std::nullopt;
    }
    case 7:
      return CheckMarkedBody(s, kKeyMarker, "address", "host name");
    default: {  // 9
      if (!grammar::HoldsDigits(s, grammar::kFolderOption) ||
          grammar::HeaderField(s, grammar::kFolderOption) != 0) {
        return "folder entry option \"" +
               std::string(s.substr(grammar::kFolderOption.pos, grammar::kFolderOption.len)) +
               "\" is not defined (only 00 is)";
      }
      if (body.empty() || body.back() == '\\') {
        return std::string("empty file mask after the last backslash");
      }
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> CheckSubPattern(std::string_view s) {
  if (s.empty()) return std::string("empty sub-pattern");
  // Header slots are fixed positions, so leading white space would make these checks look at other
  // characters than the engine does after trimming. Text made only of white space is caught here
  // too.
  if (TrimWhite(s).size() != s.size()) {
    return std::string(
        "sub-pattern begins or ends with white space, which the engine removes before reading "
        "it");
  }
  const int32_t kind = grammar::KindOf(s);
  const std::size_t width = grammar::HeaderWidth(kind);
  // A width of 0 marks a first character that is no known kind. It must be caught before the width
  // check, which any text would pass with 0.
  if (width == 0) return "unknown kind digit " + Shown(s[0]) + " (kinds are 1 to 9)";
  // From here on the header slots of this kind can be indexed without running past the end.
  if (auto problem = CheckHeaderWidth(s, width)) return problem;
  switch (kind) {
    case 1:
      return CheckKind1(s);
    case 3:
    case 4:
      return CheckSweep(s);
    case 8:
      return CheckKind8(s);
    default:
      return CheckFileKind(s);
  }
}

std::optional<std::string> CheckThreatName(std::string_view name) {
  if (name.empty()) return std::string("empty threat name");
  // A name of 255 bytes passes and one of 256 does not. The message spells the limit out, so it
  // has to change together with kNameLimit.
  if (name.size() >= kNameLimit) {
    return "threat name is " + std::to_string(name.size()) +
           " bytes long; names must be shorter than 256 bytes";
  }
  // The view is given a length of 1 because the separator is a single character with no
  // terminating zero.
  if (Contains(name, std::string_view(&kSeparator, 1))) {
    return std::string("threat name holds the separator byte 0x01");
  }
  if (IsWhite(name.front())) {
    return std::string("threat name begins with white space, which the reader removes");
  }
  return std::nullopt;
}

// The length is compared first, so 31 or 33 digits fail without a look at the characters. Upper
// and lower case may be mixed.
bool IsMd5(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

}  // namespace vyr::tools
