/*
 * Builds one plain-text report by appending sections in a fixed order: program and databases, last
 * scan, last repair, backups. Empty facts decide what is left out, and Finding writes the findings
 * and the ignored ones in the same form.
 */
#include "tools/vyrgui/session_report.h"

#include "tools/vyrgui/texts.h"

namespace vyr::gui {

namespace {

void Finding(std::string& out, const host::FindingCopy& f) {
  out += "[" + std::to_string(f.index) + "] " + f.threatName + "  (" +
         text::Count(f.evidenceCount, "evidence item", "evidence items") + ")\n";
  for (const std::string& line : f.fileEvidence) out += "    file      " + line + "\n";
  for (const std::string& line : f.registryEvidence) out += "    registry  " + line + "\n";
  for (const host::PlannedAction& a : f.actions) {
    out += "    repair    " + a.action;
    // Only a reset names new data; the line then holds the action, the quoted data, a colon and
    // the object.
    if (a.action == VYR_ACTION_RESET_VALUE) out += " to \"" + a.data + "\"";
    out += ": " + a.object + "\n";
  }
}

}  // namespace

std::string SessionReport(const SessionFacts& facts) {
  std::string out = "Vyr report, " + facts.time + "\n";
  out += "Program: " + facts.program + "\nEngine: " + facts.engine + "\n";
  for (const ReportedDatabase& db : facts.databases) {
    out += db.what + ": ";
    if (db.path.empty()) {
      out += text::kAboutNone;
    } else {
      out += db.path + " (" + host::VersionText(db.version) + "; " + db.trust + ")";
    }
    out += "\n";
  }
  out += "\n";
  // The status line tells whether a scan ran; without it findings and ignored are left out even if
  // they hold something.
  if (facts.scanStatus.empty()) {
    out += "No scan yet.\n";
  } else {
    out += facts.scanStatus + "\n";
    out += "\nFindings (" + std::to_string(facts.findings.size()) + "):\n";
    for (const host::FindingCopy& f : facts.findings) Finding(out, f);
    if (!facts.ignored.empty()) {
      out += "\nIgnored (" + std::to_string(facts.ignored.size()) + "):\n";
      for (const host::FindingCopy& f : facts.ignored) Finding(out, f);
    }
  }
  // Added as it stands: a repair text without a final line break would lose the blank line before
  // the backups.
  if (!facts.lastRepair.empty()) out += "\nLast repair:\n" + facts.lastRepair;
  out += "\nBackups in " + facts.backupDir + " (" + std::to_string(facts.backups.size()) + "):\n";
  for (const host::BackupArchive& a : facts.backups) {
    std::string time = a.name.timeStamp.value_or("(no time stamp)");
    out += "    " + time + "  " + a.name.threatName + "  " + std::to_string(a.size) + " bytes  " +
           a.file + "\n";
  }
  return out;
}

}  // namespace vyr::gui
