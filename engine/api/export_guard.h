// Exports never let a C++ exception escape: whatever is thrown below an export
// (std::bad_alloc above all) ends the call with the export's documented
// failure result.
#pragma once

#include <type_traits>
#include <utility>

namespace vyr {

// The result type is the body's: the failure result converts to it (a
// VYR_* code to int).
template <class Body>
std::invoke_result_t<Body> Guarded(std::invoke_result_t<Body> onFailure, Body&& body) noexcept {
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
