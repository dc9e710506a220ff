// The ignore list as text, and the rule that says whether an entry matches a
// finding. Platform-free: the hosts read and write the file through
// IgnoreList (ignore_list.h); docs/ignore-list.md describes the format.
//
//   # a comment
//   threat Sample.Toolbar
//   file c:\program files\sample toolbar\toolbar.dll
//   registry HKEY_LOCAL_MACHINE\Software\Sample Toolbar
//   <blank line>
//
// Lines end in CR LF (a lone LF is read too). Texts are the engine's bytes
// (the system code page), unconverted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/host/findings.h"

namespace vyr::host {

struct IgnoreEntry {
  std::string threatName;
  std::vector<std::string> fileEvidence, registryEvidence;
};

struct IgnoreLoad {
  std::vector<IgnoreEntry> entries;
  std::vector<std::string> problems;  // "line N: ...", one per skipped entry or stray block
  bool fileMissing = false;           // set by the file readers, never by ParseIgnoreList
};

// The file's text: a comment header, then each entry followed by a blank
// line. Entries with a line end (LF) in a text cannot be written as lines
// and are left out; IgnoreEntryWritable tells them.
std::string FormatIgnoreList(const std::vector<IgnoreEntry>& entries);

// Reads the text; never throws on its content. A line that is not a comment,
// a blank line or a "threat", "file" or "registry" line makes its entry
// invalid: the entry is skipped up to the next blank line and named in
// problems. A "threat" line inside an entry begins the next entry.
IgnoreLoad ParseIgnoreList(std::string_view text);

// False when a text of the entry holds a LF: such an entry has no line form.
bool IgnoreEntryWritable(const IgnoreEntry& entry);

// The entry that ignores exactly this finding.
IgnoreEntry IgnoreEntryFor(const FindingCopy& finding);

// Same threat name (exact bytes) and the same file and the same registry
// evidence lines, each kind compared as a multiset (order does not matter,
// every line must be there as often as in the finding). Lines are also
// taken as the same with their view marks (" (64-bit)", " (32-bit)") taken
// off, so that an entry one engine made holds for the other's finding.
bool IgnoreEntryMatches(const IgnoreEntry& entry, const FindingCopy& finding);

// Two entries that ignore the same findings.
bool SameIgnoreEntry(const IgnoreEntry& a, const IgnoreEntry& b);

}  // namespace vyr::host
