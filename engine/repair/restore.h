// Restoring one backup archive. Its central directory and control files
// (the manifest, the folder list, the registry files) are read and screened
// first (restore_plan.h): nothing a repair could not have taken goes back.
// Then every copy it will write is checked, the room it needs is counted,
// and only then are folders made, files placed, hosts entries added and
// registry values written, each without destroying what stands there now:
// a file goes to a temporary name beside its place and is moved there only
// if nothing else stands there (else it is written beside it), a value that
// exists is kept. The host hears of every object (callbacks 15 to 17).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fix_script.h"
#include "engine/repair/exact_paths.h"
#include "engine/repair/restore_plan.h"
#include "engine/repair/zip/zip_reader.h"

namespace vyr {

enum class RestoreOutcome {
  kAll,      // every object it names is back in place
  kPartial,  // some went back, some were kept beside or skipped
  kNothing,  // nothing went back
};

// VYR_Restore.
RestoreOutcome RestoreBackup(const std::string& archivePath);

// ---- the steps (restore_files.cpp, restore_registry.cpp) --------------------

// How one object fared.
enum class Placed {
  kPut,     // it went back, or was already there exactly as copied
  kBeside,  // something else stands there: kept, the copy written beside it
  kKept,    // something else stands there: kept (a registry value)
  kLink,    // a link is on the way to its place
  kFailed,  // it could not be written
};

// The name a restore writes a file under before it moves it into place:
// {name}.vyr-restore beside it, or ~{hash}.vyr-restore for a name too long
// for that. A file of that name is a killed restore's leftover.
std::wstring RestoreTempPath(const std::wstring& target);

// "{stem} (restored){ext}" beside `target` for number 1, "(restored N)"
// after that.
std::wstring BesidePath(const std::wstring& target, int number);

// What one restore has found of the folders it writes into: each is checked
// for links (and made) once.
struct RestoreFolders {
  win::ExactContext exact;
  std::set<std::wstring> ready;  // upper case: checked, there, no link on the way
};

// Writes entry `entry` of the archive to its exact place `target`, with the
// folders up to it, the attributes given (read-only, hidden, system and
// archive only) and never over anything: the copy is written beside what
// stands there unless that is the same bytes. `beside` gets the path written
// beside. Not through a link below the path's base. The data is not flushed to the disk
// file by file (no more than a copy is): a kill leaves each place as it was
// or complete either way.
Placed PlaceFile(zip::ZipReader& reader, std::size_t entry, const std::wstring& target,
                 std::optional<uint32_t> attributes, const PathBases& bases,
                 RestoreFolders& folders, std::wstring& beside);

// Puts back one registry step in the view of its file; a value only where
// there is none of that name (the same data counts as put back). `ansi`
// says the file's string data is in the code page.
Placed PlaceRegistry(const restore::RegistryStep& step, bool ansi);

// ---- what a restore brought back (restore_cancel.cpp) ----------------------

struct RestoredKey {
  uint32_t root = 0;
  std::string path;
  std::vector<std::string> values;  // value names; "" is the default value
};

struct RestoredObjects {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<RestoredKey> keys;
};

// True when carrying out `op` would remove or change something the restore
// brought back: a deleted file that came back, a deleted folder that came
// back or holds what came back, a deleted key that came back or holds a key
// that did, a deleted or rewritten value that came back.
bool UndoesRestore(const FixScriptOp& op, const RestoredObjects& restored);

// Removes every line of this host's fix script that UndoesRestore, rewriting
// the script in one rename (deleting it when no line is left), and takes the
// clearance of every item of the engine's Findings that it names, dropping
// them from the pending repairs: nothing deferred removes what came back.
void CancelDeferredRemovals(const RestoredObjects& restored);

}  // namespace vyr
