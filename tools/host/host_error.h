// The one failure type of the hosts: a message for standard error or a
// message box, and in vyrscan exit code 2 (missing Engine.dll, missing
// database, signature mismatch, ...).
#pragma once

#include <stdexcept>
#include <string>

namespace vyr::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// Exit codes in the convention of command-line scanners.
enum ExitCode { kExitClean = 0, kExitThreats = 1, kExitError = 2 };

}  // namespace vyr::host
