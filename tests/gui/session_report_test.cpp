// The report a user saves from the main window.
#include <gtest/gtest.h>

#include "tools/vyrgui/session_report.h"
#include "vyr/engine.h"

namespace vyr::gui {
namespace {

// One filled set of session facts is turned into the saved report and searched for the text each
// section must hold. The same facts are then used again with the scan status emptied, which makes
// the report say that no scan took place. The parts are searched one by one, so the order of lines
// is checked within a part but not between parts.
TEST(SessionReport, NamesTheProgramDatabasesFindingsTheirRepairAndBackups) {
  SessionFacts facts;
  facts.program = "vyrgui 1.0.0";
  facts.engine = "C:\\vyr\\Engine.dll";
  facts.time = "2027-01-03 12:00:00";
  // The second database has no path: the report says "none" for it and drops its version and its
  // check result.
  facts.databases = {{"Main database", "C:\\vyr\\main.db", {7, "2027-01-02T10:00:00Z"}, "signed"},
                     {"Process database", "", {}, "not checked"}};
  facts.scanStatus = "Scan finished: 1 finding, 1 ignored, 20 checks.";
  host::FindingCopy f;
  // Not the finding's place in the list, which is 0, so the "[3]" in the report shows that this
  // index is printed.
  f.index = 3;
  f.threatName = "Sample.Toolbar";
  f.evidenceCount = 2;
  f.fileEvidence = {"C:\\t\\bar.dll"};
  f.registryEvidence = {"HKCU\\Software\\Bar"};
  f.actions = {{VYR_ACTION_DELETE_FILE, "", "C:\\t\\bar.dll"},
               {VYR_ACTION_RESET_VALUE, "about:blank", "HKCU\\Main \"Start Page = x\""}};
  facts.findings = {f};
  host::FindingCopy ignored;
  ignored.index = 4;
  ignored.threatName = "Sample.Kept";
  // Set with both evidence lists left empty, so "(1 evidence item)" must come from this count and
  // not from the lists.
  ignored.evidenceCount = 1;
  facts.ignored = {ignored};
  facts.backupDir = "C:\\backups";
  host::BackupArchive archive;
  archive.file = "20270103110000_Sample.Deals.bak";
  archive.name.timeStamp = "2027-01-03T11:00:00";
  archive.name.threatName = "Sample.Deals";
  archive.size = 1234;
  facts.backups = {archive};

  const std::string report = SessionReport(facts);
  for (const char* part : {
           "Vyr report, 2027-01-03 12:00:00\n",
           "Program: vyrgui 1.0.0\nEngine: C:\\vyr\\Engine.dll\n",
           "Main database: C:\\vyr\\main.db (version 7, built 2027-01-02T10:00:00Z; signed)\n",
           "Process database: none\n",
           "Findings (1):\n[3] Sample.Toolbar  (2 evidence items)\n",
           "    file      C:\\t\\bar.dll\n    registry  HKCU\\Software\\Bar\n",
           "    repair    delete file: C:\\t\\bar.dll\n",
           "    repair    reset value to \"about:blank\": HKCU\\Main \"Start Page = x\"\n",
           "Ignored (1):\n[4] Sample.Kept  (1 evidence item)\n",
           "Backups in C:\\backups (1):\n    2027-01-03T11:00:00  Sample.Deals  1234 bytes  "
           "20270103110000_Sample.Deals.bak\n",
       }) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n---\n" << report;
  }
  // Before any scan it says so, rather than "0 findings".
  facts.scanStatus.clear();
  // The finding is still in the facts here; the empty scan status alone keeps the findings section
  // out.
  EXPECT_NE(SessionReport(facts).find("No scan yet."), std::string::npos);
  EXPECT_EQ(SessionReport(facts).find("Findings ("), std::string::npos);
}

}  // namespace
}  // namespace vyr::gui
