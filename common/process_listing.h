// The listing that procs64.exe, the 64-bit helper beside the 32-bit engine,
// hands the engine: the processes a 32-bit program cannot read on 64-bit
// Windows, each with its program and its modules as the 64-bit view names
// them. One definition of the text serves the helper, which writes it, and
// the engine, which reads it as untrusted input: a listing that breaks any
// rule below, or any limit, is refused as a whole.
//
//   vyr process listing 1\n
//   p <id> <start> <path> <long path>\n      one process
//   m <path> <long path>\n                   one module of the process above
//   end <number of processes>\n
//
// A number is 1 to 18 decimal digits without a leading zero; a path is its length in bytes (1 to 4
// digits), a colon and exactly that many bytes, none of them NUL. Either path
// may be empty ("0:"). Fields are separated by one blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

inline constexpr std::string_view kProcessListingHeader = "vyr process listing 1";

// Limits of a listing the engine accepts. A path holds fewer bytes than the
// enumerator's 260-byte fields, a long path fewer than the sweep's 1024-byte
// buffer; the counts are those of the enumerator's lists.
inline constexpr std::size_t kListedPathBytes = 259;
inline constexpr std::size_t kListedLongPathBytes = 1023;
inline constexpr std::size_t kListedProcesses = 4096;
inline constexpr std::size_t kListedModulesPerProcess = 4096;
// Bytes of a whole listing, enough for the limits above many times over for
// any real machine, and bounded so that a runaway helper cannot exhaust the
// host's memory.
inline constexpr std::size_t kListingBytes = 32u << 20;

struct ListedModule {
  std::string path;      // as the system names it to a 64-bit program
  std::string longPath;  // its long form (GetLongPathName), empty when there is none
};

struct ListedProcess {
  uint32_t processId = 0;
  uint64_t startTime = 0;  // FILETIME ticks; 0 when the system did not tell
  std::string imagePath;   // the program, as the module list's first entry names it
  std::string longImagePath;
  std::vector<ListedModule> modules;
};

// The listing text of `processes`. Paths longer than their limit, NUL
// bytes in them and start times beyond 18 digits are the caller's to avoid:
// such a listing does not read back.
std::string WriteProcessListing(const std::vector<ListedProcess>& processes);

// The processes of a listing, or nullopt when the text breaks any rule or
// limit (a text cut short among them).
std::optional<std::vector<ListedProcess>> ReadProcessListing(std::string_view text);

}  // namespace vyr
