/*
 * Holds texts shown to the user and the two helpers that fill them in. A caller passes a pattern
 * and its values to Format, which replaces %1 to %9 by position; Count joins a number and the
 * right word, and its result can serve as one such value. The number, not the place in the
 * sentence, ties a placeholder to its argument, so a text can be reworded freely, but renumbering
 * it means changing its callers. Texts used without Format must hold no placeholder.
 */
#include "tools/vyrgui/texts.h"

#include <vector>

namespace vyr::gui::text {

std::string Format(const char* pattern, std::initializer_list<std::string> args) {
  const std::vector<std::string> values(args);
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    // The pattern is read once and inserted values are not searched again, so a path containing %1
    // stays as it is. One digit counts: %12 is the first value followed by a 2. A % before
    // anything else, or at the end, is copied.
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      const std::size_t i = static_cast<std::size_t>(p[1] - '1');
      // A number without a value is dropped: "%1, %3" with the one value "a" gives "a, ".
      if (i < values.size()) out += values[i];
      ++p;
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A const at namespace scope is local to its file unless an earlier declaration says extern, so a
// new text needs one in texts.h before other files can use it.
const char* const kAppTitle = "Vyr - adware and spyware removal";
const char* const kBackupsTitle = "Vyr - backups";
const char* const kIgnoreTitle = "Vyr - ignore list";

// In a Windows menu & marks the letter that picks an entry, and the part after the tab is shown as
// its shortcut. That part is mere text: changing it here does not change the key that works.
// Within each menu the marked letters differ; keep that when adding an entry.
const char* const kMenuScan = "&Scan";
const char* const kMenuOpenDb = "&Open database...\tCtrl+O";
const char* const kMenuSaveReport = "Save &report...\tCtrl+S";
const char* const kMenuScanStart = "&Start scan\tF5";
const char* const kMenuScanStop = "S&top\tEsc";
const char* const kMenuExit = "E&xit\tAlt+F4";
const char* const kMenuFindings = "&Findings";
const char* const kMenuToggle = "&Tick or untick\tSpace";
const char* const kMenuTickAll = "Tick &all\tCtrl+A";
const char* const kMenuUntickAll = "&Untick all\tCtrl+U";
const char* const kMenuRepair = "&Repair ticked findings\tCtrl+R";
const char* const kMenuIgnore = "&Ignore this finding\tCtrl+I";
const char* const kMenuTools = "&Tools";
const char* const kMenuBackups = "&Backups...\tCtrl+B";
const char* const kMenuIgnoreList = "Ignore &list...\tCtrl+L";
const char* const kMenuAbout = "&About Vyr...";
// Takes six values. %5 and %6 are the lines under the main and the process database, so the
// numbers do not run in the order of the text.
const char* const kAbout =
    "Vyr %1: finds and removes adware and spyware by its signature databases.\n\n"
    "Engine: %2\nMain database: %3\n    %5\nProcess database: %4\n    %6";
// SessionReport also writes this for a database without a path.
const char* const kAboutNone = "none";

const char* const kColumnItem = "Threat and evidence";
const char* const kColumnKind = "Details";
const char* const kColumnTime = "Time";
const char* const kColumnThreat = "Threat";
const char* const kColumnSize = "Size";
const char* const kColumnEvidence = "Evidence";

const char* const kKindFile = "file";
const char* const kKindRegistry = "registry";
const char* const kKindRunning = "running program";
// Words for Count. The session report passes its own copies of these two, so a change here does
// not reach it.
const char* const kEvidenceOne = "evidence item";
const char* const kEvidenceMany = "evidence items";

// On buttons & marks the Alt key. Restore, Remove and Repair share R, Contents and Copy share O;
// in one dialog a shared letter moves the focus between the buttons instead of pressing one.
const char* const kButtonRestore = "&Restore";
const char* const kButtonRemove = "&Remove";
const char* const kButtonClose = "&Close";
const char* const kButtonDeleteBackup = "&Delete";
const char* const kButtonContents = "C&ontents";
const char* const kContentsTitle = "Vyr - backup of %1";
const char* const kContentsHeading = "The backup of %1 in %2 holds:";
const char* const kContentsOlder =
    "(an archive of an older version, without a list of its objects: its folders and the names "
    "of its copies)";
const char* const kContentsMore = "... and %1 more";
const char* const kColumnKindOfObject = "What";
const char* const kConfirmDeleteBackup =
    "Delete the backup of %1 (%2)?\n\nWhat it holds can then no longer be restored.";
const char* const kButtonCopy = "C&opy";
const char* const kButtonSave = "&Save...";

const char* const kTitleScanning = "scanning";
// Nothing but a placeholder: the value becomes the whole text, and without Format the user would
// see %1.
const char* const kTitleFinished = "%1";
const char* const kTitleNoThreats = "no threats found";
const char* const kTitleStopped = "scan stopped";
const char* const kTitleRepairing = "repairing";
const char* const kTitleRepaired = "repair done";
const char* const kTitleRestoring = "restoring";
// RestoreTitle returns this and the next two as they are, so they can take no placeholder.
const char* const kTitleRestored = "restore done";
const char* const kTitleRestorePartial = "restore partial";
const char* const kTitleRestoreNothing = "nothing restored";
const char* const kTitleFailed = "failed";
const char* const kMessageTitle = "Vyr";
const char* const kFindingOne = "finding";
const char* const kFindingMany = "findings";

const char* const kStatusReady = "Ready. Press F5 to scan.";
const char* const kStatusDatabase = "Database %1.";
const char* const kStatusNoDb =
    "No signature database yet: open one with Scan > Open database (Ctrl+O).";
const char* const kStatusDbOpened = "Database %1. Press F5 to scan.";
const char* const kNoDbToScan =
    "No signature database is open.\n\nOpen one with Scan > Open database (Ctrl+O): main.db "
    "of the samples or of your signature set. vyrgui remembers it for the next start.";
const char* const kOpenDbTitle = "Open a signature database";
const char* const kDbNotRemembered =
    "The database is open, but it could not be remembered for the next start.";
const char* const kStatusLoading = "Loading the databases...";
const char* const kStatusPatternScan = "Scanning: record %1 of %2, %3 checks  %4";
const char* const kStatusProcessScan = "Scanning running programs: file %1 of %2, %3 checks  %4";
const char* const kStatusStopping = "Stopping the scan...";
// The next text starts at %2, so both fit the same three values. With {"0 findings", "2", "500"}
// it reads "Scan finished: no threats found (2 ignored, 500 checks)."; the unused first value is
// ignored.
const char* const kStatusFinished = "Scan finished: %1, %2 ignored, %3 checks.";
const char* const kStatusNoThreats = "Scan finished: no threats found (%2 ignored, %3 checks).";
const char* const kStatusStopped = "Scan stopped: %1 so far.";
const char* const kStatusRepairing = "Repairing...";
const char* const kStatusRepaired = "Repair done: %1";
const char* const kStatusRestoring = "Restoring...";
// RestoreStatusText gives the counts in this order: 4, 1 and 2 read "Restore done: 4 restored, 1
// kept, 2 not restored."
const char* const kStatusRestored = "Restore done: %1 restored, %2 kept, %3 not restored.";
const char* const kStatusFailed = "The last action failed; see the message.";

const char* const kPlanTitle = "Vyr - repair plan: %1, backed up in %2";
const char* const kPlanHeading = "%1, %2";
const char* const kPlanReportHeading = "Repair plan: %1";
const char* const kPlanBackup = "Everything it removes is first copied into a backup archive in %1";
const char* const kPlanReset = "reset value to \"%1\"";
const char* const kPlanNothing = "nothing left to remove";
const char* const kColumnAction = "What the repair does";
const char* const kButtonRepair = "&Repair";
const char* const kButtonCancel = "Cancel";
const char* const kItemOne = "item";
const char* const kItemMany = "items";
const char* const kNothingTicked = "No finding is ticked. Tick the findings to repair first.";
const char* const kRepairResultTitle = "Vyr - repair result: %1";
const char* const kColumnFinding = "Finding";
const char* const kColumnOutcome = "What happened";
const char* const kColumnObject = "Item";
const char* const kOutcomeRemoved = "removed";
const char* const kOutcomeDeferred = "removed at the next start of Windows";
const char* const kOutcomeLeft = "left in place: %1";
const char* const kOutcomeBackupFailed = "nothing removed: no backup could be made in %1";
const char* const kOutcomeRefused = "the engine refused to repair it";
const char* const kSaveReportTitle = "Save the report";
const char* const kReportNotSaved = "The report could not be saved to %1.";
const char* const kRepairStopped = "Stopped after %1 of %2 findings.";
const char* const kTitleRepairStopped = "repair stopped";
const char* const kStatusStoppingRepair = "Stopping after the current finding...";
const char* const kRepairHeading = "%1 removed, %2 left in place.";
// %3 stands before %2, so that %1 and %2 mean the same as in kRepairHeading. Values 5, 1 and 2
// give "5 removed, 2 removed at the next start of Windows, 1 left in place."
const char* const kRepairHeadingDeferred =
    "%1 removed, %3 removed at the next start of Windows, %2 left in place.";
const char* const kRepairFinding = "%1:";
const char* const kRepairRemoved = "    removed: %1";
const char* const kRepairNeedsRights =
    "vyrgui runs without an administrator's rights: what lies under HKLM, the Windows folder or "
    "Program Files may need them to go. Start vyrgui with \"Run as administrator\" and repair "
    "again.";
const char* const kRepairDeferredItem = "    removed at the next start of Windows: %1";
// The item stays %1, as in kRepairRemoved, although the reason is written first.
const char* const kRepairLeft = "    left in place (%2): %1";
const char* const kRepairBackupFailed =
    "%1: nothing was removed, because no backup could be made in\n    %2";
const char* const kRepairRefused = "%1: the engine refused to repair this finding.";
const char* const kRepairBackupIn = "Backups are in %1";
const char* const kRepairDeferred =
    "Some items are in use. They are written to the fix script %1 and are removed when "
    "fixer.exe runs.";
const char* const kOfferFixer =
    "Some items are in use and could not be removed now.\n\nRun fixer.exe at the next start of "
    "Windows to remove them?";
const char* const kFixerScheduled = "fixer.exe will run at the next start of Windows:\n%1";
const char* const kFixerNotFound =
    "fixer.exe was not found beside vyrgui.exe (%1). Run it yourself once the files are free.";
const char* const kFixerNotWritten = "fixer.exe could not be scheduled: %1";
const char* const kRepairMore = "... and %1 more lines.";

const char* const kNoBackups = "There are no backup archives in %1.";
const char* const kNoTimeStamp = "(no time stamp)";
const char* const kConfirmRestore = "Restore the backup of %1 made %2?";
// RestoreReportText picks one of these three by status and fills it with the same values, threat
// and then archive, so their placeholders must agree.
const char* const kRestored = "The backup of %1 was restored from\n%2";
const char* const kRestoredPart = "The backup of %1 was restored only in part from\n%2";
const char* const kRestoredNothing = "Nothing of the backup of %1 was restored from\n%2";
const char* const kRestoredItems = "Put back:";
const char* const kRestoreResultTitle = "Vyr - restore result: %1";
const char* const kColumnDetail = "Detail";
// Cells of the rows RestoreRows makes. The object has a cell of its own there, so in
// kRestoreRowKeptCopy %1 is the copy, while in kRestoreKeptFile %1 is the object and %2 the copy.
const char* const kRestoreRowRestored = "put back";
const char* const kRestoreRowKept = "kept: something else stands there now";
const char* const kRestoreRowKeptCopy = "the backup's copy is %1";
const char* const kRestoreRowKeptValue = "it keeps the data it has now";
const char* const kRestoreRowSkipped = "not restored";
const char* const kRestoreKeptItems = "Kept, because something else stands there now:";
const char* const kRestoreSkippedItems = "Not restored:";
const char* const kRestoreKeptFile = "%1  (the backup's copy is %2)";
const char* const kRestoreKeptValue = "%1  (it keeps the data it has now)";
const char* const kRestoreSkipped = "%1  (%2)";
// "\xE2\x80\xA6" is the ellipsis, in UTF-8 whatever the compiler's character set.
const char* const kRestoreMore = "    \xE2\x80\xA6 and %1 more";
// A sentence of its own at the end of the message, unlike kRestoreWhyUnknown, which stands in for
// a skipped object's reason when that is empty.
const char* const kRestoreNoReason = "The engine named no reason.";
// Each reason stands both in the parentheses of kRestoreSkipped and alone in a list cell, so it
// begins in lower case and has no full stop. A new one also needs an entry in ReasonText's table,
// or the engine's wording is shown.
const char* const kRestoreWhyCannotOpen = "the archive cannot be opened";
const char* const kRestoreWhyDamaged = "the archive is damaged";
const char* const kRestoreWhyEmpty = "the archive holds no backup";
const char* const kRestoreWhyNoRoom = "there is not enough room on the disk";
const char* const kRestoreWhyProtected = "a protected system object";
const char* const kRestoreWhyNotBackedUp = "the backup does not name it";
const char* const kRestoreWhyDeletion = "a registry deletion";
const char* const kRestoreWhyNotAPath = "not a full path";
const char* const kRestoreWhyLink = "a link is on the way to it";
const char* const kRestoreWhyCannotWrite = "it could not be written";
const char* const kRestoreWhyUnknown = "no reason given";
const char* const kNoBackupChosen = "Choose a backup in the list first.";

const char* const kConfirmIgnore =
    "Ignore %1?\n\nIt will not be shown again, by vyrgui or vyrscan, while its evidence stays "
    "the same. You can take it off the ignore list (Tools, Ignore list).";
const char* const kIgnoreNoFinding = "Choose a finding in the list first.";
const char* const kIgnoreSaveFailed =
    "The ignore list could not be saved to %1. Check that its folder exists and can be written.";
const char* const kIgnoreProblems = "Some lines of the ignore list %1 were not understood:\n%2";
const char* const kIgnoreEmpty = "The ignore list is empty.";

// Where an error text advises the user, the advice follows a blank line.
const char* const kErrorEngineMissing =
    "Engine.dll was not found:\n%1\n\nPut Engine.dll beside vyrgui.exe, or name it with "
    "--engine PATH.";
const char* const kErrorEngineLoad =
    "Engine.dll could not be loaded:\n%1\n%2\n\nReinstall Vyr, or name another engine with "
    "--engine PATH.";
// %3 is the command-line option: for the main database it is "--db", so the text ends "Name the
// right file with --db."
const char* const kErrorDbMissing = "The %1 was not found:\n%2\n\nName the right file with %3.";
const char* const kErrorDbFolder = "The %1 is a folder, not a database:\n%2";
const char* const kErrorDbUnreadable = "The %1 cannot be opened:\n%2\n%3";
const char* const kErrorDbDamaged =
    "The %1 is damaged (cut short or corrupt):\n%2\n\nDownload or copy the database again.";
const char* const kErrorDbSignature =
    "The %1 does not carry the signature \"%3\":\n%2\n\nUse the database made for this program, "
    "or give its signature with --signature.";
const char* const kErrorScanDamaged =
    "The main database is damaged (cut short or corrupt); the scan ended at the damage:\n%1\n\n"
    "Download or copy the database again.";
const char* const kErrorScanFileError =
    "The scan could not run: the main database %1 could not be read, or the temporary file "
    "could not be written in the temporary folder.";
// RunOne throws this and the next text without Format, so a placeholder would reach the user
// unfilled.
const char* const kErrorScanMemory = "The scan failed: the engine ran out of memory.";
const char* const kErrorScanNotStarted = "The engine did not start the scan.";
const char* const kErrorBackupFolder =
    "The backup folder cannot be used:\n%1\n%2\n\nChoose another folder with --backup-dir "
    "FOLDER.";
const char* const kReasonNoFolder = "no folder given";
const char* const kReasonNotAFolder = "%1 is a file, not a folder";
const char* const kErrorUsage = "%1\n\n%2";
const char* const kUsage =
    "vyrgui [--db MAIN] [--process-db PROC] [--signature SIG] [--backup-dir FOLDER] "
    "[--ignore-list FILE] [--engine DLL] [--version]";
// These follow "The" in the kErrorDb texts, hence no article and no capital. The names
// LoadDatabases passes to CheckDatabase are separate literals.
const char* const kWhatMainDb = "main database";
const char* const kWhatProcessDb = "process database";

}  // namespace vyr::gui::text
