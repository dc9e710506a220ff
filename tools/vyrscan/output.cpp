/*
 * Turns findings, planned actions and database versions into the text and JSON that the commands
 * print. A JSON document starts with DocumentHead, the command appends its own fields, and
 * PrintJson writes it in one go. The builders convert engine texts to UTF-8 as they insert them;
 * PrintFinding writes them unconverted, as the console expects the system code page.
 */
#include "tools/vyrscan/output.h"

#include "common/win/code_page.h"
#include "vyr/version.h"

namespace vyr::host {

// Goes by way of UTF-16. Convert a text once only: in code page 1252 an "é" is the byte E9 and
// becomes C3 A9, and a second pass would read those as two characters and give C3 83 C2 A9.
std::string ToUtf8(const std::string& ansi) {
  return win::Narrow(win::Widen(ansi), CP_UTF8);
}

nlohmann::ordered_json PathOrNull(const std::string& path) {
  return path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ToUtf8(path));
}

namespace {

nlohmann::ordered_json Lines(const std::vector<std::string>& lines) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const std::string& line : lines) array.push_back(ToUtf8(line));
  return array;
}

}  // namespace

nlohmann::ordered_json VersionJson(const DatabaseVersion& v) {
  return {{"version", v.version ? nlohmann::ordered_json(*v.version) : nullptr},
          {"built", v.builtAt.empty() ? nlohmann::ordered_json(nullptr)
                                      : nlohmann::ordered_json(v.builtAt)}};
}

nlohmann::ordered_json ActionsJson(const std::vector<PlannedAction>& actions) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const PlannedAction& a : actions) {
    nlohmann::ordered_json item = {{"action", a.action}, {"item", ToUtf8(a.object)}};
    // The key is present for other actions too, with null, so that all items have the same shape.
    item["data"] = a.action == VYR_ACTION_RESET_VALUE ? nlohmann::ordered_json(ToUtf8(a.data))
                                                      : nlohmann::ordered_json(nullptr);
    items.push_back(std::move(item));
  }
  return items;
}

nlohmann::ordered_json FindingJson(const FindingCopy& f) {
  nlohmann::ordered_json j;
  j["index"] = f.index;
  j["source"] = SourceName(f.source);
  j["threat_name"] = ToUtf8(f.threatName);
  j["evidence_count"] = f.evidenceCount;
  j["file_evidence"] = Lines(f.fileEvidence);
  j["registry_evidence"] = Lines(f.registryEvidence);
  // `path` is left out, not null, for findings of other sources.
  if (f.source == Source::kFile) j["path"] = ToUtf8(f.path);
  j["actions"] = ActionsJson(f.actions);
  return j;
}

// The object keeps insertion order, so these fields lead the document as long as callers add
// theirs afterwards. `version` is that of the JSON layout; the program's own is part of `program`.
nlohmann::ordered_json DocumentHead(const std::string& command, const std::string& outcome) {
  nlohmann::ordered_json j;
  j["version"] = kJsonVersion;
  j["program"] = std::string("vyrscan ") + VYR_VERSION_TEXT;
  j["command"] = command;
  j["outcome"] = outcome;
  return j;
}

// A finding of a running program with one piece of evidence reads "[3] Name  (1 evidence item,
// running program)".
void PrintFinding(std::ostream& out, const FindingCopy& f) {
  out << "[" << f.index << "] " << f.threatName << "  (" << f.evidenceCount
      << (f.evidenceCount == 1 ? " evidence item" : " evidence items");
  if (f.source == Source::kProcess) out << ", running program";
  out << ")\n";
  for (const std::string& line : f.fileEvidence) out << "    file      " << line << "\n";
  for (const std::string& line : f.registryEvidence) out << "    registry  " << line << "\n";
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& document) {
  // Texts were converted to UTF-8 above; replace rather than throw should a
  // byte still slip through.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  out.flush();
}

}  // namespace vyr::host
