// Carrying out one operation of the fix script on the machine.
#pragma once

#include <cstdio>
#include <string_view>

#include "common/fix_script.h"
#include "common/win/exact_object.h"
#include "common/win/protected_paths.h"

namespace vyr::fixer {

// Why an object a line names is still there, as the report says it:
// "left in place: <path> (<reason>)".
inline constexpr std::string_view kLeftInPlace = "left in place: ";
inline constexpr std::string_view kChangedReason = "it changed since its backup";
inline constexpr std::string_view kLinkReason = "it is reached through a link";
inline constexpr std::string_view kHoldsLinkReason = "it holds a link";
inline constexpr std::string_view kNotEmptyReason = "the folder holds other files";
inline constexpr std::string_view kFailedReason = "it cannot be removed now";
inline constexpr std::string_view kProtectedReason = "a protected system object";
inline constexpr std::string_view kOlderVersionReason =
    "written by an older version: it cannot be checked against its backup";

// What every operation of one run shares.
struct FixContext {
  const win::ProtectedPaths& protectedPaths;  // resolved once per run
  std::FILE* report = nullptr;                // one line per object left in place; null: none
  win::ExactContext* checks = nullptr;        // the link checks already made in this run
};

// Carries out `op`. Best effort: a failure never stops the caller, who goes
// on with the next operation.
//
// Files and folders go only as the exact kinds name them: the object at that
// exact name, reached without a link below its base, still the one its stamp
// describes (a folder also empty), and not a protected file or folder. The
// kinds without a stamp, written by older engines, are not carried out at
// all: nothing ties their path to what the backup holds.
//
// A key or value operation is passed over when the key is reached through a
// registry link (it would act on the key the link names); a key deletion
// also when the key is a standard key. On the NT family a key or value
// deletion first opens up the key's access list and puts the previous one
// back on a key that survives; a restore changes no access list.
//
// Every object left in place for another reason than being gone already
// gets its line in `context.report`; the path is written as the script
// holds it (UTF-8 for the exact kinds).
void ExecuteFixOperation(const FixScriptOp& op, const FixContext& context);

}  // namespace vyr::fixer
