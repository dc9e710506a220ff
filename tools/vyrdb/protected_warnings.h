// Warnings for sub-patterns that touch what the engine never removes: the
// system's own programs and libraries, the well-known folders and the
// standard keys (common/protected_table.h). Such a sub-pattern is sound, and
// vyrdb builds it, but the engine leaves those objects alone, so the record
// does not do what its author meant. docs/protected-objects.md says why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr::tools {

// One message per problem, for a sub-pattern as the engine reads it (0x01
// bytes in place); nothing for one that touches no protected object. The
// sub-pattern is one the checker accepted.
std::vector<std::string> ProtectedObjectWarnings(std::string_view plain);

}  // namespace vyr::tools
