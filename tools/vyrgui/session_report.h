// The report a user saves from the main window (Scan > Save report) to send
// to someone who helps: the program and the databases it used, the findings
// with what a repair does to each item, the ignored ones, the last repair's
// outcome and the backups. Texts in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "tools/host/backups.h"
#include "tools/host/database_version.h"
#include "tools/host/findings.h"

namespace vyr::gui {

struct ReportedDatabase {
  std::string what;  // "Main database", "Process database"
  std::string path;  // empty: none
  host::DatabaseVersion version;
  std::string trust;  // "signed", "unsigned", "not checked"
};

struct SessionFacts {
  std::string program;  // "vyrgui 1.2.3"
  std::string engine;   // its path
  std::string time;     // when the report was made
  std::vector<ReportedDatabase> databases;
  std::string scanStatus;  // the status line of the last scan; empty: none ran
  std::vector<host::FindingCopy> findings;
  std::vector<host::FindingCopy> ignored;
  std::string lastRepair;  // the report of the last repair; empty: none
  std::string backupDir;
  std::vector<host::BackupArchive> backups;
};

std::string SessionReport(const SessionFacts& facts);

}  // namespace vyr::gui
