/*
 * Vyr engine: the interface that a host program uses to drive Engine.dll.
 *
 * Engine.dll is a 32-bit Windows library. All exports are plain C functions
 * with the __stdcall convention, exported by their undecorated names. Texts are
 * NUL-terminated single-byte texts in the system code page; a null text pointer
 * is taken as the empty text.
 *
 * Calling order: SetVYRCallBack; VYR_ProcessLoadDB (optional) then VYR_LoadDB
 * with reset 0 (or VYR_LoadDB with reset 1 alone); VYR_Scan or
 * VYR_ProcessScan and wait for the finishing callback (1/2, resp. 6/7), calling
 * nothing but VYR_ScanCount and VYR_ScanStop meanwhile; VYR_Repair per chosen
 * finding, then VYR_AllRepair; VYR_Restore at any time; VYR_Release last.
 *
 * Threads. A host may call the exports from any of its threads, and from the
 * engine's scan threads inside their callbacks. The engine runs one call at a
 * time: every export but VYR_ScanCount and VYR_ScanStop (which never wait)
 * first waits until a call running on another thread has returned. So
 * VYR_Release, or a state reset, on one thread while VYR_Repair,
 * VYR_AllRepair or VYR_Restore runs on another waits until that call has
 * returned, and frees nothing the call or the texts of its callbacks use.
 * The call returns its own result; had the release come first, the result
 * after a release (4 for VYR_Repair, 1 for VYR_AllRepair). VYR_Release also
 * stops a scan that still runs and waits for its thread to end (Unloading).
 *
 * The callbacks of a call run on the calling thread while that call holds
 * the engine. A call from inside such a callback, on that same thread, is
 * refused at once and does nothing: VYR_LoadDB, VYR_ProcessLoadDB,
 * VYR_Repair, VYR_AllRepair and VYR_Restore return VYR_REFUSED (8), VYR_Scan
 * and VYR_ProcessScan 0, VYR_FileScan null, VYR_GetSKipData ""; SetVYRCallBack
 * and VYR_Release do nothing; VYR_DBPatternCount and VYR_DBRecodCount answer.
 * A scan thread's callbacks hold nothing: from there an export waits like
 * any other caller. Scans are not kept apart from the other calls: while a
 * scan thread runs, call nothing but VYR_ScanCount and VYR_ScanStop, or
 * VYR_Release and the loads that reset the state (they stop the scan first).
 */
#ifndef VYR_ENGINE_H
#define VYR_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VYR_CALL __stdcall
#else
#define VYR_CALL
#endif

#ifndef VYR_API
#define VYR_API
#endif

/* Result codes of the exports. */
enum {
  VYR_STOPPED = 0,            /* stopped, or failed */
  VYR_OK = 1,                 /* success */
  VYR_CANNOT_OPEN = 2,        /* a file cannot be opened */
  VYR_BACKUP_FAILED = 3,      /* VYR_Repair: no verified backup could be made; nothing removed */
  VYR_NOT_AVAILABLE = 4,      /* no database loaded, or no such finding */
  VYR_FIX_SCRIPT_WRITTEN = 5, /* removals were deferred to the fix script */
  VYR_SIGNATURE_MISMATCH = 6, /* the database's signature does not match */
  VYR_PARTIAL = 7, /* VYR_Repair / VYR_AllRepair: some items were left in place; VYR_Restore: some
                      were not put back */
  VYR_REFUSED = 8  /* refused: called from a callback on the calling thread */
};

/* Callback codes. The text is never null; it is valid only during the call. */
enum {
  VYR_CB_RECORD = 0,               /* pattern scan: threat name of the next record */
  VYR_CB_SCAN_FINISHED = 1,        /* pattern scan finished */
  VYR_CB_SCAN_STOPPED = 2,         /* pattern scan ended by a stop, or could not finish */
  VYR_CB_FINDING = 3,              /* pattern scan: text is a FindingReport* */
  VYR_CB_REPAIR_ITEM = 4,          /* repair: path, registry line or hosts entry being removed */
  VYR_CB_PROCESS_FILE = 5,         /* process scan: file being examined */
  VYR_CB_PROCESS_FINISHED = 6,     /* process scan finished */
  VYR_CB_PROCESS_STOPPED = 7,      /* process scan ended by a stop */
  VYR_CB_PROCESS_FINDING = 8,      /* process scan: text is a FindingReport* */
  VYR_CB_REPAIR_NO_COPY = 9,       /* repair: left in place, no verified backup copy of it */
  VYR_CB_REPAIR_PROTECTED = 10,    /* repair: left in place, a protected system object */
  VYR_CB_REPAIR_LINK = 11,         /* repair: left in place, a link is it, in it or on the way */
  VYR_CB_REPAIR_NOT_DEFERRED = 12, /* all-repair: could neither be removed nor deferred */
  VYR_CB_REPAIR_CHANGED = 13,      /* repair: left in place, not the object that was copied */
  VYR_CB_REPAIR_NOT_EXACT = 14,    /* repair: left in place, its name is outside the code page */
  VYR_CB_RESTORE_ITEM = 15,        /* restore: put back (or already there, exactly as copied) */
  VYR_CB_RESTORE_KEPT = 16,        /* restore: something else stands there; kept (see Restoring) */
  VYR_CB_RESTORE_SKIPPED = 17,     /* restore: not put back; text is "reason TAB object" */
  VYR_CB_REPAIR_DEFERRED = 18,     /* all-repair: still in place, in the fix script for fixer.exe */
  VYR_CB_FINDING_ACTION = 19       /* before a report: what a repair does with one item (below) */
};

typedef void(VYR_CALL* EngineCallback)(int code, const char* text);

/*
 * The plan of a repair. Before a kept finding is reported (callback 3 or 8,
 * or VYR_FileScan's result), callback 19 comes once for every item a repair
 * of it acts on, in the order the repair takes them (files and hosts
 * entries, folders, registry items), on the thread that reports it. Its text
 * is "index TAB action TAB data TAB object": the finding's index, one of the
 * VYR_ACTION_* texts, the clean data a reset writes (empty for the other
 * actions; control characters shown as "?"), and the item as the repair's
 * callbacks will name it (a path, or the evidence line without its CR LF; an
 * object may itself hold a TAB). The repair does exactly this to an item
 * that is still there, unless it leaves it in place and says why (callbacks
 * 9 to 14). A host that does not know 19 ignores it.
 */
#define VYR_ACTION_DELETE_FILE "delete file"
#define VYR_ACTION_REMOVE_HOSTS_ENTRY "remove hosts entry" /* the entry's names leave its line */
#define VYR_ACTION_DELETE_FOLDER "delete folder"           /* with everything in it */
#define VYR_ACTION_DELETE_KEY "delete key"                 /* with its subkeys and values */
#define VYR_ACTION_DELETE_VALUE "delete value"             /* a named or the default value */
#define VYR_ACTION_RESET_VALUE "reset value"               /* its clean data written back */

/*
 * How a scan that did not finish ends. Callback 2 ends the pattern scan after
 * VYR_ScanStop, and also when the scan could not run to its end by itself;
 * its text then names the cause. A host that treats every 2 as "stopped"
 * keeps working, and a host knows a stop of its own anyway: it called
 * VYR_ScanStop. The texts of callback 2:
 *   ""            stopped by VYR_ScanStop (a stop wins over any other cause)
 *   "damaged"     the main database's record stream ends early, cannot be
 *                 inflated, fails its check value, or holds fewer records
 *                 than its index lists: records before the damage may have
 *                 been evaluated (and reported), the rest were not
 *   "file error"  the database could not be reopened or read, or the scan's
 *                 temporary file could not be created or written
 *   "failed"      the engine ran out of memory
 * Callback 7 carries "" for a stop and "failed" for the last case.
 * VYR_ProcessLoadDB returns 2 for a process database damaged in the same ways
 * (as for one whose file ends inside its header or index); nothing of it then
 * stays loaded.
 */
#define VYR_SCAN_END_DAMAGED "damaged"
#define VYR_SCAN_END_FILE_ERROR "file error"
#define VYR_SCAN_END_FAILED "failed"

/*
 * Unloading. Each scan thread holds a reference of its own on Engine.dll
 * until it has ended, and its finishing callback (1/2, 6/7) is the last thing
 * it does with the engine's state: a host may call FreeLibrary as soon as
 * that callback has returned, or start its next call at once. VYR_Release,
 * and the state reset of VYR_LoadDB (reset 1) and VYR_ProcessLoadDB, stop a
 * scan that still runs and wait for its thread to end before they free
 * anything. So do not call them from a DllMain, nor while holding something
 * that the callback waits for.
 *
 * Each unload gives back what its load took, the statically linked C++
 * runtime's share included (a TLS slot, a thread handle, an event, its
 * exception pool): a host may load and unload the DLL around every scan, any
 * number of times (tested past 2,000 loads). About 100 bytes of the
 * runtime's own tables stay behind per load. One case keeps more: a load in
 * which the engine threw an exception internally (error paths only, such as
 * running out of memory; no scan, load or unload above does) keeps two
 * handles of the runtime's lock for its thread keys, and a host thread on
 * which that happened keeps a runtime record (a thread handle, an event,
 * about 300 bytes) if it lives on after another thread unloaded the DLL.
 */

/*
 * The report block of one kept finding. Owned by the engine and reused for
 * every report: the evidence pointers stay valid until the next report or the
 * next state reset. Empty evidence is a null pointer. Threat names longer than
 * 255 bytes are cut to 255 bytes. The evidence lines show every item that a
 * repair of the finding removes; they never name the system's own programs,
 * the well-known folders or the standard keys themselves
 * (docs/protected-objects.md), which no repair removes. On 64-bit Windows
 * a line that names an object of the view the engine does not see by itself
 * ends in " (64-bit)" (from the 32-bit engine) or " (32-bit)" (from the
 * 64-bit engine), before its CR LF. Program Files and Common Files are two
 * folders there, "Program Files" and "Program Files (x86)": both engines
 * look in both and name each object by its real path, without a mark.
 * The process scan examines every running process and its modules, of
 * either bitness: the 32-bit Engine.dll reads the 64-bit processes through
 * procs64.exe, which must lie in Engine.dll's own folder (without it they
 * have an empty path and no modules). Callback 5 names a file as this engine
 * reaches it (a 32-bit process's system module is ...\SysWOW64\x.dll to the
 * 64-bit engine, a 64-bit process's ...\Sysnative\x.dll to the 32-bit one);
 * the evidence names it as its process does, in lower case, with the mark.
 * The two engines' evidence of one object differs in its mark alone: a host
 * that compares findings of both (an ignore list) takes the mark off.
 */
#define VYR_MARK_64BIT_VIEW " (64-bit)"
#define VYR_MARK_32BIT_VIEW " (32-bit)"

typedef struct FindingReport {
  int32_t findingIndex;         /* index for VYR_Repair; -1 after a reset */
  int32_t reportReserved;       /* always 0 */
  int32_t evidenceCount;        /* evidence items of this finding */
  char threatName[256];         /* NUL-terminated */
  const char* fileEvidence;     /* CR LF terminated lines, or null */
  const char* registryEvidence; /* CR LF terminated lines, or null */
} FindingReport;

#ifdef __cplusplus
#define VYR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VYR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
/* The same field order on both targets, naturally aligned. */
VYR_STATIC_ASSERT(offsetof(FindingReport, findingIndex) == 0, "findingIndex at 0");
VYR_STATIC_ASSERT(offsetof(FindingReport, reportReserved) == 4, "reportReserved at 4");
VYR_STATIC_ASSERT(offsetof(FindingReport, evidenceCount) == 8, "evidenceCount at 8");
VYR_STATIC_ASSERT(offsetof(FindingReport, threatName) == 12, "threatName at 12");
#if defined(_WIN32) && !defined(_WIN64)
VYR_STATIC_ASSERT(sizeof(FindingReport) == 276, "FindingReport is 276 bytes");
VYR_STATIC_ASSERT(offsetof(FindingReport, fileEvidence) == 268, "fileEvidence at 268");
VYR_STATIC_ASSERT(offsetof(FindingReport, registryEvidence) == 272, "registryEvidence at 272");
#elif defined(_WIN64)
VYR_STATIC_ASSERT(sizeof(FindingReport) == 288, "FindingReport is 288 bytes");
VYR_STATIC_ASSERT(offsetof(FindingReport, fileEvidence) == 272, "fileEvidence at 272");
VYR_STATIC_ASSERT(offsetof(FindingReport, registryEvidence) == 280, "registryEvidence at 280");
#endif
#undef VYR_STATIC_ASSERT

/** @brief Registers the callback and the host's program name (without extension). */
VYR_API void VYR_CALL SetVYRCallBack(EngineCallback callback, const char* hostName);

/** @brief Registers the main database. @return 1, 2 (cannot open) or 6 (signature). */
VYR_API int VYR_CALL VYR_LoadDB(int reset, const char* path, const char* mode,
                                const char* signature);

/** @brief Resets the state, loads the process database and snapshots the processes.
 *  @return 1 (also for an empty path), 2 (cannot open, or damaged), 6 (signature),
 *  0 (stopped). */
VYR_API int VYR_CALL VYR_ProcessLoadDB(const char* path, const char* signature);

/** @brief Pattern count of the main database plus the processes and modules recorded. */
VYR_API int VYR_CALL VYR_DBPatternCount(void);

/** @brief Record count of both databases. */
VYR_API int VYR_CALL VYR_DBRecodCount(void);

/** @brief Checks made since the last state reset; may be read during a scan. */
VYR_API int VYR_CALL VYR_ScanCount(void);

/**
 * @brief Starts the pattern scan thread. @return 0 without a main database or thread.
 * A scan learns which names are absent below the keys and folders it probes
 * and answers later probes from what it learnt: a key, value or file that
 * another program creates while the scan runs may be seen only by the next
 * scan. Each scan starts afresh.
 */
VYR_API int VYR_CALL VYR_Scan(void);

/** @brief Starts the process scan thread. @return non-zero when it was started. */
VYR_API int VYR_CALL VYR_ProcessScan(void);

/** @brief Checks one file against the process database. @return the report, or null. */
VYR_API FindingReport* VYR_CALL VYR_FileScan(const char* path);

/** @brief Asks both scans to stop. @return 1. */
VYR_API int VYR_CALL VYR_ScanStop(void);

/*
 * Repair and backup. With a backup root (not null, not empty) nothing is
 * removed, now or later by fixer.exe, unless its copy is in a complete
 * archive that was read back and checked: VYR_Repair first copies every item
 * (files, folder trees, the hosts file, a registry export of every value type
 * exactly as stored), packs the copies into the archive, reads the archive
 * back (every entry's CRC-32 and size), and only then removes the items,
 * announcing each with callback 4. An item left in place is named instead
 * with callback 9 (no verified copy of it could be made), 10 (a protected
 * object of the system) or 11 (it is, holds, or is reached through a link:
 * removing it would follow the link, so a folder holding a junction or
 * symbolic link anywhere below it is left whole). Callbacks 4, 9, 10 and 11
 * come in the item order of the Finding: files, folders, registry items.
 * With an empty backup root no backup is made and the items are removed
 * (links still excepted).
 *
 * A removal removes exactly the object whose copy is in the archive: its
 * exact (wide) name, its identity (for a file: volume, file index, size and
 * last write time, taken when it was copied; of a folder only the entries
 * copied, the folder itself only once nothing else is left in it), never
 * reached through a link below the well-known folder (or volume root) where
 * its path begins. An item announced with callback 4 that turns out not to
 * be that object is named again with 11 (a link on the way) or 13 (it
 * changed, was replaced, or its folder holds what was not copied) and stays,
 * now and for fixer.exe. An item whose evidence shows a name the system
 * lists only as the ANSI stand-in of another (a name outside the code page:
 * "čas.txt" listed as "cas.txt") cannot be reached by that text and is left
 * with callback 14. A backup root inside a folder to be removed is refused
 * before anything is copied (result 3).
 *
 * Archives are named {backupRoot}\{YYYYmmddHHMMSS}_{threat}.bak; one never
 * replaces a file: a name that is taken (or whose temporary {name}.part is)
 * gets a number, {YYYYmmddHHMMSS}-2_{threat}.bak, -3 and so on. Until it is
 * checked an archive exists only as {name}.part, so a host killed in the
 * middle of a repair leaves every removed item in a complete archive. Inside,
 * Registry.reg is a "Windows Registry Editor Version 5.00" file in UTF-16LE
 * (with its byte-order mark) on the NT family, a REGEDIT4 file in the ANSI
 * code page otherwise.
 */

/** @brief Backs up and removes one finding.
 *  @return 1 when every item was removed or is pending for VYR_AllRepair;
 *  3 (VYR_BACKUP_FAILED) when a backup was asked for and none could be made
 *  (the root cannot be created, the archive cannot be written or read back):
 *  nothing was removed, also for a root inside a folder to be removed;
 *  7 (VYR_PARTIAL) when some items were left in place (callbacks 9 to 11,
 *  13 and 14 name them); 4 without a database or such a finding. */
VYR_API int VYR_CALL VYR_Repair(int findingIndex, const char* backupRoot);

/** @brief Retries every pending removal once more, and writes the fix-script
 *  lines of each Finding that still has an item in place.
 *  @return 5 when everything still in place is in the fix script (the lines
 *  were read back from the file), 1 when nothing is left, 7 (VYR_PARTIAL) when
 *  something could neither be removed nor deferred. Each item still in place
 *  is named once more, with the text of its callback 4: with 18 when its line
 *  is in the fix script (fixer.exe removes it later), with 12 when it could
 *  neither be removed nor deferred. Only items whose copy is in a verified archive (or that were
 *  repaired without a backup) ever get a line. */
VYR_API int VYR_CALL VYR_AllRepair(void);

/*
 * Restoring. VYR_Restore puts back what one repair took, from its archive,
 * and only that: an archive lies in a folder anyone may write, so its every
 * request is screened first. It never destroys what stands there now.
 *
 * What goes back. An archive with a manifest (every archive this engine
 * writes) puts back the folders, files, registry keys and values and hosts
 * entries its manifest names, and nothing else; an older archive without one
 * puts back the folders of its Folder.dat, the files its copies' names
 * encode and the keys and values of its registry files. Refused, whatever
 * the archive says: a protected object (the system's own programs and
 * libraries, the well-known folders, the standard keys themselves), a path
 * that is not drive-rooted and absolute (relative, "..", "\?", a device
 * name, a stream), a registry deletion ([-KEY], "name"=-), a key or value the
 * manifest does not name, and any file but the hosts file in the system's
 * drivers\etc folders, which gets back its removed entries only.
 *
 * Never destroying. A file goes back under a temporary name beside its place
 * ({name}.vyr-restore) and is then moved there only if nothing stands there:
 * a file that differs from the copy (or a folder, or one that cannot be read)
 * is kept, and the copy is written beside it as "{name} (restored){ext}" (or
 * "(restored 2)" and so on); a file equal to the copy is left as it is. A
 * registry value that exists with other data keeps it. The hosts file keeps
 * every line it has now; the removed entries that are missing are added at
 * its end. Names are restored exactly (the manifest's UTF-8, the ZIP's UTF-8
 * name flag), files with their read-only, hidden and system attributes, keys
 * with the letter case of their stored names.
 *
 * Bounds. An archive of more than 65,535 entries, one whose end record and
 * central directory disagree, and one whose manifest, folder list or
 * registry file is damaged or holds more than 64 MiB, is refused whole; so is
 * a restore whose files need more room than a volume has (checked before
 * anything is written, from the sizes of the central directory). After a kill
 * every object is as it was or complete; the next restore removes the
 * temporary files a killed one left.
 *
 * What the host is told, on the calling thread: callback 15 for each object
 * put back (or found exactly as copied), 16 for one kept, with the text
 * "object TAB copy" (the path the copy was written to; empty for a registry
 * value), 17 for one not put back, with "reason TAB object", the reason one
 * of the VYR_RESTORE_* texts below (the archive itself is the object of the
 * first four). Objects are paths, "[KEY]", "[KEY] "name"", "[KEY] @", or
 * "{hosts path}: {address} {name}"; keys of the 64-bit view end in
 * " (64-bit)". A control character in an object (a name in a crafted
 * archive) is shown as "?", so that no text holds a line end or a second TAB.
 */
#define VYR_RESTORE_CANNOT_OPEN "cannot open"     /* the archive cannot be opened */
#define VYR_RESTORE_DAMAGED "damaged"             /* it fails its checks, or exceeds a bound */
#define VYR_RESTORE_EMPTY "no backup"             /* it holds nothing a repair writes */
#define VYR_RESTORE_NO_ROOM "no room"             /* a volume cannot hold what goes back */
#define VYR_RESTORE_PROTECTED "protected"         /* a protected object */
#define VYR_RESTORE_NOT_BACKED_UP "not backed up" /* the archive's items do not name it */
#define VYR_RESTORE_DELETION "deletion"           /* a registry deletion */
#define VYR_RESTORE_NOT_A_PATH "not a full path"  /* not drive-rooted and absolute */
#define VYR_RESTORE_LINK "link"                   /* a link is on the way to its place */
#define VYR_RESTORE_CANNOT_WRITE "cannot write"   /* writing it failed */

/** @brief Restores one backup archive (see Restoring). The fix-script lines
 *  and pending removals of what it brings back are cancelled, so fixer.exe
 *  never removes it again.
 *  @return 1 when everything it names is back in place; 7 (VYR_PARTIAL) when
 *  something went back and something was kept or skipped (callbacks 16 and
 *  17); 0 when nothing went back (callback 17 says why). */
VYR_API int VYR_CALL VYR_Restore(const char* archivePath);

/** @brief Frees the scan results and tables; the main database stays loaded.
 *  First waits until a call running on another thread has returned, and
 *  stops a running scan and waits for its thread to end (see Threads). */
VYR_API void VYR_CALL VYR_Release(void);

/** @brief Reads and unscrambles a skip-data file. @return engine-owned text, never null,
 *  valid until the next call. */
VYR_API const char* VYR_CALL VYR_GetSKipData(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* VYR_ENGINE_H */
