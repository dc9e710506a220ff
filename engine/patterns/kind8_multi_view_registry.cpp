// Kind 8: one key tried in a fixed list of views (root plus prefix).
//   800 x x body   key or value          801 x x body   class key (+ server file)
//   802 M x body   registry fields       803 x x body   direct subkeys
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/patterns/record_grammar.h"
#include "engine/patterns/sub_patterns.h"
#include "engine/probes/registry_value_probe.h"
#include "engine/probes/subkeys_probe.h"
#include "engine/probes/value_file_probe.h"

namespace vyr {

namespace {

// One place to look: a predefined root and the path below it under which the pattern's key is
// tried.
struct View {
  uint32_t root;
  std::string prefix;  // joined to the key with a backslash when not empty
};

std::string Join(const std::string& a, const std::string& b) {
  return a + "\\" + b;
}

// Tries the last name both as a key and as a value. With path "Software\A" and name "B", the HKLM
// view asks for the key "Software\A\B", then for the value "B" in "Software\A".
void KeyOrValue(Finding& finding, std::string_view body, RecordEvidence& evidence) {
  const grammar::KeyAndName split = grammar::SplitKeyAndName(body);
  const std::string path(split.path), name(split.name);
  // An empty value name asks for the key itself, so the parent alone would count as a match.
  if (name.empty()) return;
  const std::string& user = Engine().userKeyName;
  std::vector<View> views = {{kCurrentUser, ""}, {kLocalMachine, ""}, {kUsers, ".DEFAULT"}};
  // An empty prefix means none, so an unknown user name must not become a view: it would look for
  // the path directly under HKU.
  if (!user.empty()) views.push_back({kUsers, user});
  for (const View& v : views) {
    const std::string parent = v.prefix.empty() ? path : Join(v.prefix, path);
    evidence.registry +=
        ProbeRegistryValue(true, finding, false, v.root, Join(parent, name), "", "", "");
    evidence.registry += ProbeRegistryValue(false, finding, false, v.root, parent, name, "", "");
    // A value of a Run key brings its program: shown with the file evidence,
    // since the repair removes it too.
    evidence.file += Engine().runTargetText;
  }
}

void ClassKey(Finding& finding, std::string_view body, RecordEvidence& evidence) {
  const grammar::KeyAndName split = grammar::SplitKeyAndName(body);
  const std::string path(split.path), name(split.name);
  if (name.empty()) return;
  // Only a path that is exactly CLSID, in whatever case, leads on to a server file; "Interface" or
  // a longer path yields registry evidence alone.
  const bool serverCheck = ToUpper(path) == "CLSID";
  const std::string key = Join(path, name);
  const std::vector<View> views = {
      {kClassesRoot, ""},
      {kCurrentUser, "SOFTWARE\\Classes"},
      {kLocalMachine, "SOFTWARE\\Classes"},
      {kUsers, ".DEFAULT\\SOFTWARE\\Classes"},
      {kCurrentUser, "SOFTWARE"},
      {kLocalMachine, "SOFTWARE"},
      {kUsers, ".DEFAULT\\SOFTWARE"},
  };
  for (const View& v : views) {
    const std::string full = v.prefix.empty() ? key : Join(v.prefix, key);
    const std::string found = ProbeRegistryValue(true, finding, false, v.root, full, "", "", "");
    evidence.registry += found;
    if (!found.empty() && serverCheck) {
      // Built from the full key that matched, so the server is read in the same view: a hit in
      // HKLM leads to "SOFTWARE\Classes\CLSID\name\InprocServer32".
      evidence.file += ProbeValueFile(finding, v.root, full + "\\InprocServer32", "");
    }
  }
}

void FieldsInClassViews(Finding& finding, const grammar::RegistryFields& f,
                        RecordEvidence& evidence) {
  const std::string& user = Engine().userKeyName;
  const std::string& k = f.keyPath;
  struct KeyView {
    uint32_t root;
    std::string key;  // an empty key skips the view
  };
  const KeyView views[] = {
      {kClassesRoot, k},
      {kCurrentUser, "SOFTWARE\\Classes\\" + k},
      {kLocalMachine, "SOFTWARE\\Classes\\" + k},
      {kUsers, ".DEFAULT\\SOFTWARE\\Classes\\" + k},
      {kUsers, user.empty() ? std::string() : Join(user, k)},
  };
  for (const KeyView& v : views) {
    if (v.key.empty()) continue;
    evidence.registry += ProbeRegistryValue(false, finding, false, v.root, v.key, f.valueName,
                                            f.dataPattern, f.replacement);
    evidence.file += Engine().runTargetText;  // as for 800
  }
}

void RegistryFieldsInClassViews(Finding& finding, std::string_view sub, std::string_view body,
                                RecordEvidence& evidence) {
  const int32_t mode = grammar::HeaderField(sub, grammar::kSubKindFieldMode);
  const grammar::RegistryFields f =
      grammar::SplitRegistryFields(grammar::ExpandFolderTokens(body, ResolveLocation), mode);
  FieldsInClassViews(finding, f, evidence);
  // A Program Files token names the 32-bit programs' folder too (64-bit
  // Windows): a second look where that changes what is looked for.
  const grammar::RegistryFields paired =
      grammar::SplitRegistryFields(grammar::ExpandFolderTokens(body, PairedFolderTokens), mode);
  if (!grammar::SameLook(paired, f)) FieldsInClassViews(finding, paired, evidence);
}

// HKU holds one subtree per user, so its two lookups need the subtree name in front of the key;
// the one for the current user is left out when that name is unknown.
void Subkeys(Finding& finding, std::string_view body, RecordEvidence& evidence) {
  const std::string key(body);
  const std::string& user = Engine().userKeyName;
  evidence.registry += ProbeSubkeys(finding, kCurrentUser, key);
  evidence.registry += ProbeSubkeys(finding, kLocalMachine, key);
  evidence.registry += ProbeSubkeys(finding, kUsers, Join(".DEFAULT", key));
  if (!user.empty()) evidence.registry += ProbeSubkeys(finding, kUsers, Join(user, key));
}

}  // namespace

// Picks the list of views by sub-kind; an unknown one leaves the evidence as it was, and the
// record goes on with its next field.
void EvaluateMultiViewRegistry(Finding& finding, std::string_view sub, RecordEvidence& evidence) {
  const std::string_view body = grammar::Body(sub);
  switch (grammar::HeaderField(sub, grammar::kSubKind)) {
    case grammar::kKeyOrValueViews:
      return KeyOrValue(finding, body, evidence);
    case grammar::kClassKeyViews:
      return ClassKey(finding, body, evidence);
    case grammar::kRegistryFieldViews:
      return RegistryFieldsInClassViews(finding, sub, body, evidence);
    case grammar::kSubkeyViews:
      return Subkeys(finding, body, evidence);
    default:
      return;
  }
}

}  // namespace vyr
