/*
 * Writes and reads the ignore list as text and decides whether an entry covers a finding.
 * FormatIgnoreList and ParseIgnoreList share the line prefixes below, so a changed prefix makes
 * entries in existing files unreadable. The parser goes line by line through a small state machine
 * and gathers problems instead of failing. Matching works on sorted copies of the evidence lines,
 * so neither the entry nor the finding is altered.
 */
#include "tools/host/ignore_format.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace vyr::host {

namespace {

// The trailing space is part of each prefix: a line "threat" without it is not recognised as the
// start of an entry.
constexpr std::string_view kThreat = "threat ";
constexpr std::string_view kFile = "file ";
constexpr std::string_view kRegistry = "registry ";
constexpr std::string_view kLineEnd = "\r\n";
// Notepad may save the file as UTF-8 with a byte order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Each line must begin with '#', or the parser would report the header as stray text.
constexpr std::string_view kHeader =
    "# Vyr ignore list: the findings that vyrscan and vyrgui do not show.\r\n"
    "# An entry is a line \"threat <name>\", then one line \"file <evidence>\" or\r\n"
    "# \"registry <evidence>\" per evidence line, then a blank line. A finding is\r\n"
    "# ignored while its threat name and all its evidence lines are the same.\r\n";

bool StartsWith(std::string_view line, std::string_view prefix) {
  // substr clamps to the line's length, so a line shorter than the prefix compares unequal and
  // does not throw.
  return line.substr(0, prefix.size()) == prefix;
}

bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool HasLineFeed(const std::string& text) {
  return text.find('\n') != std::string::npos;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool SameLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Sorting makes this a multiset comparison: {a, a, b} equals {b, a, a} but not {a, b, b}.
  return a.size() == b.size() && Sorted(a) == Sorted(b);
}

// A line without the view mark one engine gives an object of the other
// view of 64-bit Windows: the same object reads so from both engines.
std::string Unmarked(std::string line) {
  for (const std::string_view mark :
       {std::string_view(VYR_MARK_64BIT_VIEW), std::string_view(VYR_MARK_32BIT_VIEW)}) {
    if (std::string_view(line).ends_with(mark)) {
      line.resize(line.size() - mark.size());
      // At most one mark is taken off a line.
      break;
    }
  }
  return line;
}

std::vector<std::string> Unmarked(std::vector<std::string> lines) {
  for (std::string& line : lines) line = Unmarked(std::move(line));
  return lines;
}

// The same evidence from either engine.
bool SameObjects(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The marks come off before SameLines sorts, since they can change the order. {"k (64-bit)"} and
  // {"k"} differ in the first test and agree in the second.
  return SameLines(a, b) || (a.size() == b.size() && SameLines(Unmarked(a), Unmarked(b)));
}

std::string Problem(std::size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

std::string FormatIgnoreList(const std::vector<IgnoreEntry>& entries) {
  std::string text(kHeader);
  for (const IgnoreEntry& entry : entries) {
    if (!IgnoreEntryWritable(entry)) continue;
    // The blank line goes before the entry, separating it from the header or the entry above. The
    // last entry has none after it; the parser closes it at the end of the text.
    text += kLineEnd;
    text.append(kThreat).append(entry.threatName).append(kLineEnd);
    for (const std::string& line : entry.fileEvidence) {
      text.append(kFile).append(line).append(kLineEnd);
    }
    for (const std::string& line : entry.registryEvidence) {
      text.append(kRegistry).append(line).append(kLineEnd);
    }
  }
  return text;
}

IgnoreLoad ParseIgnoreList(std::string_view text) {
  IgnoreLoad load;
  if (StartsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  // kBetween is outside any entry, kEntry is gathering evidence for the current one, and kSkipping
  // is dropping lines after a problem.
  enum class State { kBetween, kEntry, kSkipping } state = State::kBetween;
  IgnoreEntry entry;
  // Stores the entry only in kEntry, so a skipped block leaves nothing behind. The reset is needed
  // because entry has been moved from and is used again.
  const auto finish = [&] {
    if (state == State::kEntry) load.entries.push_back(std::move(entry));
    entry = IgnoreEntry{};
    state = State::kBetween;
  };

  std::size_t number = 0;
  while (!text.empty()) {
    // Counts comments and blank lines too, so the numbers in problems are those a text editor
    // shows, starting at 1.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // One CR belongs to the line end (a text that itself ends in CR keeps
    // the one before it).
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Only a '#' in the first column makes a comment. It is tested before the blank line and
    // leaves state alone, so a comment may stand inside an entry.
    if (!line.empty() && line.front() == '#') continue;
    if (Blank(line)) {
      finish();
      continue;
    }
    // Tested before kSkipping, so a threat line also ends a skipped block and begins a fresh
    // entry.
    if (StartsWith(line, kThreat)) {
      finish();
      entry.threatName.assign(line.substr(kThreat.size()));
      state = State::kEntry;
      continue;
    }
    if (state == State::kSkipping) continue;
    const bool file = StartsWith(line, kFile);
    if (state == State::kEntry && (file || StartsWith(line, kRegistry))) {
      (file ? entry.fileEvidence : entry.registryEvidence)
          .emplace_back(line.substr(file ? kFile.size() : kRegistry.size()));
      continue;
    }
    // A line of no known kind, or evidence outside an entry: its block is
    // skipped up to the next blank line and reported once.
    if (state == State::kEntry) {
      // The message must be built before entry is reset below, as it quotes the threat name.
      load.problems.push_back(Problem(number, "unknown line in the entry of threat \"" +
                                                  entry.threatName + "\"; the entry is skipped"));
    } else {
      load.problems.push_back(
          Problem(number,
                  "a line outside any entry (an entry begins with \"threat <name>\"); "
                  "skipped up to the next blank line"));
    }
    entry = IgnoreEntry{};
    state = State::kSkipping;
  }
  // The text may end without a blank line; without this call its last entry would be lost.
  finish();
  return load;
}

bool IgnoreEntryWritable(const IgnoreEntry& entry) {
  return !HasLineFeed(entry.threatName) &&
         std::none_of(entry.fileEvidence.begin(), entry.fileEvidence.end(), HasLineFeed) &&
         std::none_of(entry.registryEvidence.begin(), entry.registryEvidence.end(), HasLineFeed);
}

IgnoreEntry IgnoreEntryFor(const FindingCopy& finding) {
  return {finding.threatName, finding.fileEvidence, finding.registryEvidence};
}

bool IgnoreEntryMatches(const IgnoreEntry& entry, const FindingCopy& finding) {
  return entry.threatName == finding.threatName &&
         SameObjects(entry.fileEvidence, finding.fileEvidence) &&
         SameObjects(entry.registryEvidence, finding.registryEvidence);
}

// Compares the lines as written, view marks included, so "k (64-bit)" and "k" make two different
// entries here even though IgnoreEntryMatches accepts either for the other.
bool SameIgnoreEntry(const IgnoreEntry& a, const IgnoreEntry& b) {
  return a.threatName == b.threatName && SameLines(a.fileEvidence, b.fileEvidence) &&
         SameLines(a.registryEvidence, b.registryEvidence);
}

}  // namespace vyr::host
