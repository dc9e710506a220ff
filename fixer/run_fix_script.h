// Executing a fix script that the engine left in the system directory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::fixer {

// The system directory is read into a buffer of this size; a longer one
// counts as unreadable.
inline constexpr std::size_t kSystemDirectoryBuffer = 1024;

// A script line longer than this is damaged (the engine's lines are a path or
// a few registry texts); it is skipped without being held in memory.
inline constexpr std::size_t kMaxScriptLine = std::size_t{1} << 20;

// "<system directory>\<scriptName>.dat"; nullopt when the system directory
// cannot be read or the name is not a plain file name.
std::optional<std::string> FixScriptPath(std::string_view scriptName);

// Executes every complete line of the script named `scriptName` in file order
// and deletes the script. 0 when the script was opened and executed; -1 when
// it does not exist, cannot be opened (it is then left in place) or its name
// is refused (FixScriptPath). Lines that are cut off, damaged or of a kind
// the fixer does not know are skipped; a failing operation does not stop the
// ones after it. A script that cannot be read to its end is not deleted, so
// that its remaining lines are not lost. Each object a line leaves in place
// gets one line in `report` (ExecuteFixOperation); null reports nothing.
int RunFixScript(std::string_view scriptName, std::FILE* report = nullptr);

}  // namespace vyr::fixer
