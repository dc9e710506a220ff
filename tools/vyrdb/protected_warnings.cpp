/*
 * Finds signature patterns that aim at things belonging to the system or to other programs, and
 * words a warning about what the engine will do with them. ProtectedObjectWarnings takes the plain
 * text of one pattern, makes sure that it holds a header and picks a helper by the kind in it. The
 * helper reads further header fields, works out the registry keys or the folder and file that the
 * pattern would reach, and tests them against the shared tables. Messages are appended to one
 * list, which stays empty when nothing is protected; the pattern itself is not changed.
 */
#include "tools/vyrdb/protected_warnings.h"

#include <array>
#include <cstdint>

#include "common/protected_table.h"
#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/patterns/class_sweep_locations.h"
#include "engine/patterns/record_grammar.h"
#include "engine/system/location.h"

namespace vyr::tools {
namespace {

// A root that is none of the four named ones is shown as HKCC, so a new root constant needs its
// own case here.
std::string RootText(uint32_t root) {
  switch (root) {
    case kClassesRoot:
      return "HKCR";
    case kCurrentUser:
      return "HKCU";
    case kLocalMachine:
      return "HKLM";
    case kUsers:
      return "HKU";
    default:
      return "HKCC";
  }
}

// `where`: the key as the message names it.
std::string StandardKeyMessage(const std::string& where) {
  // The text starts with its verb and leaves the subject to whoever shows it.
  return "names the standard key " + where +
         " itself, which holds other programs' entries: the engine never records or removes it";
}

std::string StandardKeyMessage(uint32_t root, std::string_view key) {
  return StandardKeyMessage(RootText(root) + "\\" + std::string(key));
}

std::string TreeMessage(uint32_t root, std::string_view key) {
  return "sweeps the tree of the standard key " + RootText(root) + "\\" + std::string(key) +
         ", other programs' entries among it: the engine leaves that tree alone";
}

// Folders below the system directory (23) and the Windows directory (26)
// where the system's own programs lie, lower-case, relative.
constexpr std::array<std::string_view, 5> kSystemSubfolders = {"", "drivers", "drivers\\etc",
                                                               "wbem", "windowspowershell\\v1.0"};
// Names below the Windows directory under which the system folders are looked for. Joined with the
// subfolders above they give 25 relative paths, such as "syswow64\\drivers\\etc"; the empty entry
// stands for the Windows directory itself. They must stay lower-case, since the folder is lowered
// before the comparison.
constexpr std::array<std::string_view, 5> kWindowsViews = {"", "system", "system32", "syswow64",
                                                           "sysnative"};

// An empty side adds no backslash; otherwise the empty entries of the two tables would give paths
// like "\\drivers" that match nothing.
std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "\\" + std::string(b);
}

// A folder relative to location 23 or 26 that is one of the system folders.
bool IsSystemFolderOf(int location, std::string_view relative) {
  // Case and trailing backslashes are evened out first, so that "Drivers\\" equals the table's
  // "drivers".
  std::string folder = ToLower(relative);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  for (std::string_view sub : kSystemSubfolders) {
    // Below the system directory the subfolder is compared as it is; below the Windows directory a
    // view comes before it, so "wbem" matches at the first and "system32\\wbem" at the second.
    if (location == kSystemDirectory && folder == sub) return true;
    if (location == kWindowsDirectory) {
      for (std::string_view view : kWindowsViews) {
        if (folder == Join(view, sub)) return true;
      }
    }
  }
  return false;
}

// A relative path made of "." and ".." alone: the location folder itself or
// one above it.
bool NamesLocationOrAbove(std::string_view relative) {
  std::size_t start = 0;
  bool any = false;
  while (start <= relative.size()) {
    // Without a further backslash find gives npos, and min turns that into the end of the text;
    // start then passes the size and the loop ends.
    const std::size_t end = std::min(relative.find('\\', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") return false;
    // At least one dot part is needed: "..\\." gives true, while an empty path or one of
    // backslashes alone gives false.
    any = any || !part.empty();
    start = end + 1;
  }
  return any;
}

// Splits at the last backslash: "drivers\\etc\\hosts" gives "drivers\\etc" and "hosts", and a bare
// name gets an empty folder. Both results are views into path and live no longer than its text.
void SplitPath(std::string_view path, std::string_view& folder, std::string_view& name) {
  const std::size_t cut = path.rfind('\\');
  folder = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
  name = cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void RegistryKind1(std::string_view s, std::vector<std::string>& out) {
  uint32_t root = RootFromDigit(grammar::HeaderField(s, grammar::kRootDigit));
  const bool sweep = grammar::HeaderField(s, grammar::kSweepFlag) != 0;
  const std::string_view body = grammar::Body(s);
  // A body with a folder token does not spell out its final text, so it cannot be compared here
  // and gets no warning.
  if (body.find(grammar::kFolderToken) != std::string_view::npos) return;
  const grammar::RegistryFields f =
      grammar::SplitRegistryFields(body, grammar::HeaderField(s, grammar::kFieldMode));
  std::string key = f.keyPath;
  if (key.starts_with(grammar::kUserKeyMarker)) {
    // The user's own hive: what is standard in HKCU is standard there.
    key.erase(0, grammar::kUserKeyMarker.size());
    root = kCurrentUser;
  } else if (key.find(grammar::kUserKeyMarker) != std::string::npos) {
    // With the marker elsewhere than at the start, the key cannot be mapped to HKCU, so nothing is
    // said about it.
    return;
  }
  if (!IsProtectedKey(root, key)) return;
  // Without a value name or data the pattern means the key itself. With one of them it means
  // something inside the key, which is a normal target, and a warning is due only if the sweep
  // flag extends it to the whole tree.
  if (f.valueName.empty() && f.dataPattern.empty()) {
    out.push_back(StandardKeyMessage(root, key) + (sweep ? ", nor sweeps its tree" : ""));
  } else if (sweep) {
    out.push_back(TreeMessage(root, key));
  }
}

void MultiView(std::string_view s, std::vector<std::string>& out) {
  const std::string_view body = grammar::Body(s);
  switch (grammar::HeaderField(s, grammar::kSubKind)) {
    case grammar::kKeyOrValueViews:
      if (IsProtectedKey(kCurrentUser, body) || IsProtectedKey(kLocalMachine, body)) {
        out.push_back(StandardKeyMessage(std::string(body) + " (in HKCU, HKLM and HKU)"));
      }
      return;
    case grammar::kClassKeyViews:
      // Class keys are looked up in both places where they appear, HKCR and SOFTWARE in HKLM; a
      // hit in either gives the one warning.
      if (IsProtectedKey(kClassesRoot, body) ||
          IsProtectedKey(kLocalMachine, "SOFTWARE\\" + std::string(body))) {
        out.push_back(StandardKeyMessage(std::string(body) + " (in the class views)"));
      }
      return;
    case grammar::kRegistryFieldViews: {
      if (body.find(grammar::kFolderToken) != std::string_view::npos) return;
      const grammar::RegistryFields f =
          grammar::SplitRegistryFields(body, grammar::HeaderField(s, grammar::kSubKindFieldMode));
      if (f.valueName.empty() && f.dataPattern.empty() && IsProtectedKey(kClassesRoot, f.keyPath)) {
        out.push_back(StandardKeyMessage(f.keyPath + " (in the class views)"));
      }
      return;
    }
    case grammar::kSubkeyViews:
      if (IsProtectedKey(kCurrentUser, body) || IsProtectedKey(kLocalMachine, body)) {
        // The wording differs from the other cases because here the key is only the parent, and
        // the pattern records what lies directly below it.
        out.push_back("records every direct subkey of the standard key " + std::string(body) +
                      ", other programs' entries among them: the engine leaves the standard "
                      "ones alone");
      }
      return;
    default:
      return;
  }
}

// The keys a class identifier or program name sweep records as keys.
void Sweep(std::string_view s, std::vector<std::string>& out) {
  // Builds the keys that the sweep would visit for this identifier and looks each one up until the
  // first hit.
  const std::string id(grammar::Body(s));
  const int32_t kind = grammar::KindOf(s);
  std::vector<std::pair<uint32_t, std::string>> keys;
  for (std::string_view name : kClassKeyNames) {
    // An empty name in the table puts the identifier directly under HKCR.
    keys.push_back({kClassesRoot, name.empty() ? id : std::string(name) + "\\" + id});
  }
  // Kind 3 covers the whole table and kind 4 its first five entries, so the order of
  // kHookLocations matters: an entry inserted near the front changes what is checked for kind 4.
  const std::size_t locations = kind == 3 ? kHookLocations.size() : 5;
  for (std::size_t i = 0; i < locations; ++i) {
    keys.push_back({kLocalMachine, "Software\\" + std::string(kHookLocations[i]) + "\\" + id});
  }
  if (kind == 4) keys.push_back({kLocalMachine, "Software\\" + id});
  for (const auto& [root, key] : keys) {
    if (IsProtectedKey(root, key)) {
      out.push_back("with this identifier the sweep names standard keys, " + RootText(root) + "\\" +
                    key + " among them: the engine leaves them alone");
      // One message is enough, since its text already says that the key is one among others.
      return;
    }
  }
}

void FileKind(std::string_view s, std::vector<std::string>& out) {
  const int32_t kind = grammar::KindOf(s);
  const int32_t location = grammar::HeaderField(s, grammar::kLocation);
  // The body of kind 6 also carries a digest after the path; it has to be cut off, or the file
  // name would not match.
  const std::string_view relative =
      kind == 6 ? grammar::SplitMarkedBody(s, grammar::kDigestMarker).path : grammar::Body(s);
  std::string_view folder, name;
  SplitPath(relative, folder, name);
  const bool systemFolder = (location == kSystemDirectory || location == kWindowsDirectory) &&
                            IsSystemFolderOf(location, folder);
  if (kind == 9) {
    // For kind 9 the last part is a mask and not a name, so it is tested for matching system
    // programs and never reaches the name test below.
    if (systemFolder && MaskMatchesSystemProgram(name)) {
      out.push_back("the mask \"" + std::string(name) +
                    "\" matches the system's own programs in a system folder: the engine lists "
                    "nothing there with it");
    }
    return;
  }
  // With the walk flag the whole path is a folder, so it is tested itself and not its parent:
  // "system32" below the Windows directory splits into an empty folder and the name "system32",
  // but it is the full path that names a system folder.
  if (kind == 2 && grammar::HeaderField(s, grammar::kWalkFlag) != 0) {
    if (NamesLocationOrAbove(relative) ||
        ((location == kSystemDirectory || location == kWindowsDirectory) &&
         IsSystemFolderOf(location, relative))) {
      out.push_back(
          "walks a well-known folder or one above it: the engine never records or walks it");
      return;
    }
  }
  // Reached by kind 6 and by kind 2, including walks that the test above let pass. Both the folder
  // and the name must fit, so a system program's name in some other folder gives no warning.
  if (systemFolder && IsSystemProgramName(name)) {
    out.push_back("names the system's own file " + std::string(name) +
                  " in a system folder: the engine never records or removes it");
  }
}

}  // namespace

std::vector<std::string> ProtectedObjectWarnings(std::string_view plain) {
  std::vector<std::string> out;
  // The kind and the other fields are read from the header, so a text too short to hold one ends
  // here with no warnings.
  if (!grammar::HoldsHeader(plain)) return out;
  switch (grammar::KindOf(plain)) {
    case 1:
      RegistryKind1(plain, out);
      break;
    case 3:
    case 4:
      Sweep(plain, out);
      break;
    case 8:
      MultiView(plain, out);
      break;
    case 2:
    case 6:
    case 9:
      FileKind(plain, out);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace vyr::tools
