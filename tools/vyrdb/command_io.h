// What every vyrdb command shares: the exit codes, the failure that ends a
// command, and reading its input and writing its output (a file, or - for
// the standard streams).
#pragma once

#include <string>

namespace vyr::tools {

// Exit codes: 0 done, 2 an error (a usage error, a bad source, a file that
// cannot be read or written, a damaged database), with its message on
// standard error.
inline constexpr int kExitDone = 0, kExitError = 2;

// A failure that ends the command with a message and exit code 2.
struct Failure {
  std::string message;
};

// The whole of a file, or of standard input for "" and "-"; Failure when the
// file cannot be opened or read.
std::string ReadInput(const std::string& path);

// Writes the bytes to a new file, or to standard output for "" and "-";
// Failure when they cannot be written.
void WriteOutput(const std::string& path, const std::string& bytes);

}  // namespace vyr::tools
