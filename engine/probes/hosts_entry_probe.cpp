#include "engine/probes/hosts_entry_probe.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/hosts_text.h"
#include "engine/probes/text_pattern.h"

namespace vyr {

std::string ProbeHostsEntry(Finding& finding, std::string hostsPath, std::string address,
                            std::string hostText) {
  if (probes::StopRequested()) return {};
  probes::CountCheck();
  // The file the scan loaded the table from is answered from the table, not
  // looked up again for every sub-pattern: a missing file left it empty, and
  // what the scan shows is what its repair finds in the table.
  if (Engine().hostsTable.empty()) return {};
  if (hostsPath != HostsFilePath() && !platform::PathExists(hostsPath)) return {};

  address = ToLower(address);
  const probes::TextPattern pattern(hostText);  // the table's host texts are lowered

  // One item per host text matched, each shown with that text (in
  // containment mode the probe's text is only a fragment of it). Entries
  // whose names run together to the same text ("a b" and "ab", or a line
  // written twice) show the same line: their item names the pairs of all of
  // them, so that the repair removes every name the host was shown.
  struct Match {
    const std::string* hostText;
    std::vector<std::string> pairKeys;
    std::unordered_set<std::string> known;  // pairKeys, to keep each once
  };
  std::vector<Match> matches;
  std::unordered_map<std::string_view, std::size_t> byText;  // index into matches
  for (const HostsEntry& entry : Engine().hostsTable) {
    if (probes::StopRequested()) break;
    if (entry.address != address) continue;
    if (!pattern.Matches(entry.hostText)) continue;
    const auto [at, added] = byText.try_emplace(entry.hostText, matches.size());
    if (added) matches.push_back({&entry.hostText, {}, {}});
    Match& match = matches[at->second];
    for (std::string& key : hosts::SplitPairKeys(
             hosts::MatchedEntryKey(address, entry.names, entry.hostText, pattern))) {
      if (match.known.insert(key).second) match.pairKeys.push_back(std::move(key));
    }
  }

  std::string out;
  for (const Match& match : matches) {
    const std::string line = hostsPath + " \"" + address + "=" + *match.hostText + "\"";
    auto item = std::make_unique<FileItem>();
    item->kind = kHostsEntry;
    // The repair takes out these pairs and nothing else of their lines
    // (another name, the comment).
    item->entryKey = hosts::JoinPairKeys(match.pairKeys);
    item->path = hostsPath;
    item->shown = line;
    probes::RecordFile(finding, line, std::move(item), line, probes::Placement::kAppend, out);
  }
  return out;
}

}  // namespace vyr
