// Findings as text for people and as one JSON document for programs.
//
// The JSON field names are part of vyrscan's interface (see the README);
// fields keep the order in which they are written.
// Engine texts are in the system code page; JSON needs UTF-8, so every text
// is converted on the way out.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host/database_version.h"
#include "tools/host/findings.h"

namespace vyr::host {

// Version of the JSON document's layout; raised on any incompatible change.
inline constexpr int kJsonVersion = 1;

// A text of the system code page as UTF-8.
std::string ToUtf8(const std::string& ansi);

// A path as a JSON value: the UTF-8 text, or null when empty.
nlohmann::ordered_json PathOrNull(const std::string& path);

nlohmann::ordered_json FindingJson(const FindingCopy& finding);

// What a repair does to each item of a finding: action, item, and the clean
// data of a reset (null otherwise).
nlohmann::ordered_json ActionsJson(const std::vector<PlannedAction>& actions);

// A database's version: the number (null when unversioned) and the build
// time (null when unknown).
nlohmann::ordered_json VersionJson(const DatabaseVersion& version);

// The opening fields every document carries.
nlohmann::ordered_json DocumentHead(const std::string& command, const std::string& outcome);

// Prints one finding: "[index] name (n evidence items)" and its lines.
void PrintFinding(std::ostream& out, const FindingCopy& finding);

// Writes the document on out, indented, followed by a line end.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& document);

}  // namespace vyr::host
