// Exports never let a C++ exception escape: whatever is thrown below an export
// (std::bad_alloc above all) ends the call with the export's documented
// failure result.
#pragma once

#include <utility>

namespace vyr {

template <class R, class Body>
R Guarded(R onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onFailure;
  }
}

template <class Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace vyr
