// A probe's text pattern: "$SF$:fragment" matches every text that holds the
// fragment, any other pattern (the bare marker among them) only the text equal
// to it. Both sides compare lowered.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace vyr::probes {

inline constexpr std::string_view kContainsMarker = "$SF$:";

struct TextPattern {
  explicit TextPattern(std::string_view text)
      : containment(text.size() > kContainsMarker.size() && text.starts_with(kContainsMarker)),
        lowered(ToLower(containment ? text.substr(kContainsMarker.size()) : text)) {}

  // `loweredText` is already lowered: callers compare one text with many
  // patterns or one pattern with many texts.
  bool Matches(std::string_view loweredText) const {
    return containment ? loweredText.find(lowered) != std::string_view::npos
                       : loweredText == lowered;
  }

  bool containment;
  std::string lowered;
};

}  // namespace vyr::probes
