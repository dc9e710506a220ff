// The main database the user opened in the window last, kept per user in
// HKCU\Software\Vyr\vyrgui (value MainDb), so that a program started with a
// double-click finds it again.
#pragma once

#include <string>

namespace vyr::gui {

// Empty when none was kept.
std::string RememberedMainDb();

// False when it could not be kept.
bool RememberMainDb(const std::string& path);

}  // namespace vyr::gui
