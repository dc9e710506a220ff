// Every text vyrgui shows, in one place so that it can be translated. Texts
// are UTF-8; "%1", "%2" ... in a text are filled in by Format.
#pragma once

#include <initializer_list>
#include <string>

namespace vyr::gui::text {

// Fills "%1" ... "%9" of pattern with args, in order.
std::string Format(const char* pattern, std::initializer_list<std::string> args);

// A count and its noun: "1 finding", "3 findings".
std::string Count(int n, const char* one, const char* many);

extern const char* const kAppTitle;
extern const char* const kBackupsTitle;
extern const char* const kIgnoreTitle;

// Menus: "&" marks the mnemonic, "\t" starts the accelerator's name.
extern const char* const kMenuScan;
extern const char* const kMenuOpenDb;
extern const char* const kMenuSaveReport;
extern const char* const kMenuScanStart;
extern const char* const kMenuScanStop;
extern const char* const kMenuExit;
extern const char* const kMenuFindings;
extern const char* const kMenuToggle;
extern const char* const kMenuTickAll;
extern const char* const kMenuUntickAll;
extern const char* const kMenuRepair;
extern const char* const kMenuIgnore;
extern const char* const kMenuTools;
extern const char* const kMenuBackups;
extern const char* const kMenuIgnoreList;
extern const char* const kMenuAbout;
extern const char* const kAbout;  // %1 version, %2 engine, %3 main db, %4 process db
extern const char* const kAboutNone;

extern const char* const kColumnItem;
extern const char* const kColumnKind;
extern const char* const kColumnTime;
extern const char* const kColumnThreat;
extern const char* const kColumnSize;
extern const char* const kColumnEvidence;

extern const char* const kKindFile;
extern const char* const kKindRegistry;
extern const char* const kKindRunning;
extern const char* const kEvidenceOne;
extern const char* const kEvidenceMany;

extern const char* const kButtonRestore;
extern const char* const kButtonRemove;
extern const char* const kButtonClose;
extern const char* const kButtonDeleteBackup;
extern const char* const kButtonContents;
extern const char* const kContentsTitle;    // %1 threat
extern const char* const kContentsHeading;  // %1 threat, %2 archive
extern const char* const kContentsOlder;
extern const char* const kContentsMore;  // %1 the objects not listed
extern const char* const kColumnKindOfObject;
extern const char* const kConfirmDeleteBackup;  // %1 threat, %2 file
extern const char* const kButtonCopy;
extern const char* const kButtonSave;

// The window title's ending, which says what the window is doing.
extern const char* const kTitleScanning;
extern const char* const kTitleFinished;  // %1 findings
extern const char* const kTitleNoThreats;
extern const char* const kTitleStopped;
extern const char* const kTitleRepairing;
extern const char* const kTitleRepaired;
extern const char* const kTitleRestoring;
extern const char* const kTitleRestored;
extern const char* const kTitleRestorePartial;
extern const char* const kTitleRestoreNothing;
extern const char* const kTitleFailed;
extern const char* const kMessageTitle;
extern const char* const kFindingOne;
extern const char* const kFindingMany;

// Status bar.
extern const char* const kStatusReady;
extern const char* const kStatusDatabase;  // %1 the main database's version
extern const char* const kStatusNoDb;
extern const char* const kStatusDbOpened;  // %1 path
extern const char* const kNoDbToScan;
extern const char* const kOpenDbTitle;
extern const char* const kDbNotRemembered;
extern const char* const kStatusLoading;
extern const char* const kStatusPatternScan;  // %1 done, %2 total, %3 checks, %4 current
extern const char* const kStatusProcessScan;  // %1 done, %2 total, %3 checks, %4 current
extern const char* const kStatusStopping;
extern const char* const kStatusFinished;   // %1 findings, %2 ignored, %3 checks
extern const char* const kStatusNoThreats;  // %2 ignored, %3 checks
extern const char* const kStatusStopped;    // %1 findings
extern const char* const kStatusRepairing;
extern const char* const kStatusRepaired;  // %1 summary line
extern const char* const kStatusRestoring;
extern const char* const kStatusRestored;  // %1 restored, %2 kept, %3 not restored
extern const char* const kStatusFailed;

// Repair.
extern const char* const kPlanTitle;          // %1 the plan's heading, %2 the backup folder
extern const char* const kPlanHeading;        // %1 findings, %2 items
extern const char* const kPlanReportHeading;  // %1 the plan's heading
extern const char* const kPlanBackup;         // %1 folder
extern const char* const kPlanReset;          // %1 the clean data
extern const char* const kPlanNothing;
extern const char* const kColumnAction;
extern const char* const kButtonRepair;
extern const char* const kButtonCancel;
extern const char* const kItemOne;
extern const char* const kItemMany;
extern const char* const kNothingTicked;
extern const char* const kRepairResultTitle;  // %1 the heading
extern const char* const kColumnFinding;
extern const char* const kColumnOutcome;
extern const char* const kColumnObject;
extern const char* const kOutcomeRemoved;
extern const char* const kOutcomeDeferred;
extern const char* const kOutcomeLeft;          // %1 the reason
extern const char* const kOutcomeBackupFailed;  // %1 folder
extern const char* const kOutcomeRefused;
extern const char* const kSaveReportTitle;
extern const char* const kReportNotSaved;  // %1 path
extern const char* const kRepairStopped;   // %1 done, %2 chosen
extern const char* const kTitleRepairStopped;
extern const char* const kStatusStoppingRepair;
extern const char* const kRepairHeading;          // %1 removed, %2 left
extern const char* const kRepairHeadingDeferred;  // %1 removed, %2 left, %3 deferred
extern const char* const kRepairFinding;          // %1 threat
extern const char* const kRepairRemoved;          // %1 item
extern const char* const kRepairDeferredItem;     // %1 item
extern const char* const kRepairLeft;             // %1 item, %2 the reason
extern const char* const kRepairBackupFailed;     // %1 threat, %2 folder
extern const char* const kRepairRefused;          // %1 threat
extern const char* const kRepairBackupIn;         // %1 folder
extern const char* const kRepairDeferred;         // %1 fix script
extern const char* const kRepairNeedsRights;
extern const char* const kOfferFixer;
extern const char* const kFixerScheduled;   // %1 command
extern const char* const kFixerNotFound;    // %1 path
extern const char* const kFixerNotWritten;  // %1 why
extern const char* const kRepairMore;       // %1 count of lines not shown

// Backups and restore.
extern const char* const kNoBackups;  // %1 folder
extern const char* const kNoTimeStamp;
extern const char* const kConfirmRestore;   // %1 threat, %2 time
extern const char* const kRestored;         // %1 threat, %2 archive
extern const char* const kRestoredPart;     // %1 threat, %2 archive
extern const char* const kRestoredNothing;  // %1 threat, %2 archive
// The three lists: headings, then one line per object.
extern const char* const kRestoredItems;
extern const char* const kRestoreResultTitle;  // %1 the status line
extern const char* const kColumnDetail;
extern const char* const kRestoreRowRestored;
extern const char* const kRestoreRowKept;
extern const char* const kRestoreRowKeptCopy;  // %1 where the copy went
extern const char* const kRestoreRowKeptValue;
extern const char* const kRestoreRowSkipped;
extern const char* const kRestoreKeptItems;
extern const char* const kRestoreSkippedItems;
extern const char* const kRestoreKeptFile;   // %1 object, %2 where the copy went
extern const char* const kRestoreKeptValue;  // %1 registry value
extern const char* const kRestoreSkipped;    // %1 object, %2 reason
extern const char* const kRestoreMore;       // %1 count of lines not shown
extern const char* const kRestoreNoReason;
// Why an object was not restored (the engine's VYR_RESTORE_* reasons).
extern const char* const kRestoreWhyCannotOpen;
extern const char* const kRestoreWhyDamaged;
extern const char* const kRestoreWhyEmpty;
extern const char* const kRestoreWhyNoRoom;
extern const char* const kRestoreWhyProtected;
extern const char* const kRestoreWhyNotBackedUp;
extern const char* const kRestoreWhyDeletion;
extern const char* const kRestoreWhyNotAPath;
extern const char* const kRestoreWhyLink;
extern const char* const kRestoreWhyCannotWrite;
extern const char* const kRestoreWhyUnknown;
extern const char* const kNoBackupChosen;

// Ignore list.
extern const char* const kConfirmIgnore;  // %1 threat
extern const char* const kIgnoreNoFinding;
extern const char* const kIgnoreSaveFailed;  // %1 path
extern const char* const kIgnoreProblems;    // %1 path, %2 problems
extern const char* const kIgnoreEmpty;

// Bad input.
extern const char* const kErrorEngineMissing;  // %1 path
extern const char* const kErrorEngineLoad;     // %1 path, %2 reason
extern const char* const kErrorDbMissing;      // %1 what, %2 path
extern const char* const kErrorDbFolder;       // %1 what, %2 path
extern const char* const kErrorDbUnreadable;   // %1 what, %2 path, %3 reason
extern const char* const kErrorDbDamaged;      // %1 what, %2 path
extern const char* const kErrorDbSignature;    // %1 what, %2 path, %3 signature
extern const char* const kErrorScanDamaged;    // %1 path
extern const char* const kErrorScanFileError;  // %1 path
extern const char* const kErrorScanMemory;
extern const char* const kErrorScanNotStarted;
extern const char* const kErrorBackupFolder;  // %1 folder, %2 reason
extern const char* const kReasonNoFolder;
extern const char* const kReasonNotAFolder;  // %1 path
extern const char* const kErrorUsage;        // %1 problem
extern const char* const kUsage;
extern const char* const kWhatMainDb;
extern const char* const kWhatProcessDb;

}  // namespace vyr::gui::text
