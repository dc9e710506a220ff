#include "engine/probes/registry_value_probe.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/key_tree_probe.h"
#include "engine/probes/path_probe.h"
#include "engine/probes/probe_index.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/program_path.h"
#include "engine/probes/protected_objects.h"
#include "engine/probes/registry_data.h"
#include "engine/probes/registry_value_read.h"
#include "engine/probes/text_pattern.h"

namespace vyr {
namespace {

// Values directly under these keys start programs; values of their subkeys
// are not followed.
constexpr std::array<std::string_view, 3> kRunKeys = {
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\microsoft\\windows\\currentversion\\runonce",
    "software\\microsoft\\windows\\currentversion\\runonceex",
};

// The file a Run value starts: its program; for one of the system's own
// launchers (rundll32.exe C:\bad\adware.dll,Start) the payload the launcher
// is told to run, since the launcher is the system's and every other
// program's entry may use it too. Nothing when such a line names no file, or
// names it without a folder: the launcher then looks in the system's own
// folders first (rundll32 shell32.dll,Control_RunDLL), and which file it
// finds cannot be told from here.
std::optional<std::string> RunTarget(const std::string& dataText) {
  if (std::optional<LauncherCall> call = ParseLauncherCall(dataText)) {
    if (IsProtectedFile(call->launcher)) {
      if (call->payload.find_first_of("\\/:") == std::string::npos) return std::nullopt;
      return std::move(call->payload);
    }
  }
  return ExtractProgramPath(dataText);
}

bool IsReadType(DWORD type) {
  return type == REG_SZ || type == REG_DWORD || type == REG_BINARY;
}

// The data pattern, lower-cased, and how it is matched.
struct DataPattern {
  explicit DataPattern(const std::string& text) : given(!text.empty()), text(text) {}

  // Binary data of no bytes holds nothing a pattern could name (its data text
  // is only a placeholder).
  bool Matches(const probes::ReadValue& value, const std::string& dataText) const {
    if (value.type == REG_BINARY && value.data.empty()) return false;
    return text.Matches(ToLower(probes::ComparableData(dataText)));
  }

  bool given;  // a pattern was asked for
  probes::TextPattern text;
};

struct Probe {
  Finding& finding;
  uint32_t root;
  const std::string& key;
  const std::string& replacement;
  bool runKey;
  std::string keyText;  // root name and key, as the lines begin
  std::string out;

  // Records the value (unless its line was met before) and, for a Run key,
  // the program it starts, even when the value itself was met before.
  void RecordValue(const std::string& valueName, const std::string& dataText, std::string line) {
    probes::RecordRegistry(
        finding, probes::ValueItem(root, key, valueName, dataText, replacement, std::move(line)),
        out);
    if (!runKey) return;
    const std::optional<std::string> target = RunTarget(dataText);
    if (target) Engine().runTargetText += ProbePath(finding, 0, *target);
  }

  std::string ShownLine(const std::string& valueName, const std::string& dataText) const {
    return keyText + " \"" + valueName + " = " + dataText + "\"\r\n";
  }
  std::string NameLine(const std::string& valueName) const {
    return keyText + " \"" + valueName + "\"\r\n";
  }
};

// One probe of the value in the current view.
std::string ProbeInView(bool countCheck, Finding& finding, bool sweepTree, uint32_t root,
                        const std::string& key, const std::string& valueName,
                        const DataPattern& pattern, const std::string& replacement, bool runKey) {
  using namespace probes;
  const bool hasPattern = pattern.given;
  if (countCheck) CountLook(KeyPlace(root, key));
  const Wow64View view = KeyView(root, key);
  // A named value the scan's index knows to be absent needs neither the key
  // nor the value asked for (the tree sweep still needs the key).
  if (!sweepTree && !valueName.empty() && ValueKnownAbsent(view, root, key, valueName)) return {};
  const win::ViewedKey opened = probes::OpenKey(root, key);
  if (!opened) return {};

  Probe probe{
      finding, root, key, replacement, runKey, std::string(RootShortName(root)) + "\\" + key, {}};

  if (!valueName.empty()) {
    bool absent = false;
    const std::optional<ReadValue> value = QueryValue(opened.get(), valueName, absent);
    if (absent) NoteValueAbsent(view, root, key);
    // A type that is not read has no data to match; a named value of such a
    // type is still evidence when no data was asked for.
    if (value && (IsReadType(value->type) || !hasPattern)) {
      const std::string dataText = IsReadType(value->type)
                                       ? ValueDataText(value->type, value->data.data(),
                                                       static_cast<DWORD>(value->data.size()))
                                       : std::string();
      if (hasPattern) {
        if (pattern.Matches(*value, dataText)) {
          probe.RecordValue(valueName, dataText, probe.ShownLine(valueName, dataText));
        }
      } else {
        // Binary data is never shown.
        probe.RecordValue(valueName, dataText,
                          value->type == REG_BINARY ? probe.NameLine(valueName)
                                                    : probe.ShownLine(valueName, dataText));
      }
    }
  } else if (hasPattern) {
    const std::optional<ReadValue> value = QueryValue(opened.get(), "");
    if (value && IsReadType(value->type)) {
      const std::string dataText =
          ValueDataText(value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
      if (pattern.Matches(*value, dataText)) {
        probe.RecordValue(
            "", dataText,
            value->type == REG_BINARY ? probe.NameLine("") : probe.ShownLine("", dataText));
      }
    }
  } else if (!sweepTree) {
    RecordRegistry(finding, KeyItem(root, key, probe.keyText + "\r\n"), probe.out);
    return probe.out;
  }

  // The tree is recorded whatever the value checks found.
  if (sweepTree) probe.out += ProbeKeyTree(finding, root, key);
  return probe.out;
}

}  // namespace

std::string ProbeRegistryValue(bool countCheck, Finding& finding, bool sweepTree, uint32_t root,
                               const std::string& key, const std::string& valueName,
                               const std::string& dataPattern, const std::string& replacement) {
  using namespace probes;
  // Cleared even when stopped: the caller reads it after every call, and a
  // previous call's program must not be reported a second time.
  Engine().runTargetText.clear();
  if (StopRequested()) return {};

  const std::string lowerKey = ToLower(key);
  bool runKey = false;
  for (std::string_view runPath : kRunKeys) runKey = runKey || lowerKey == runPath;
  const DataPattern pattern(dataPattern);

  return InEachKeyView(root, key, [&] {
    return ProbeInView(countCheck, finding, sweepTree, root, key, valueName, pattern, replacement,
                       runKey);
  });
}

}  // namespace vyr
