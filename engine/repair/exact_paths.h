// Where the threat's paths begin, and the exact wide form of an item's path.
// The well-known folders (and the system folder as each view reaches it)
// are taken as they are; everything below them must be reached without a
// link (common/win/exact_object.h). Internal to engine/repair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/object_view.h"
#include "common/registry_target.h"

#include "common/win/exact_object.h"

namespace vyr {

class PathBases {
 public:
  // Resolves the well-known folders once: one repair asks for many items.
  PathBases();

  // The item's path (the engine's ANSI text) in its exact wide form, split
  // at its base.
  win::ExactPath Of(std::string_view path) const;
  win::ExactPath OfWide(std::wstring path) const;

 private:
  std::vector<std::wstring> bases_;
};

// The "\\?\" form of a drive-absolute path that the plain calls cannot
// reach (MAX_PATH and longer; a folder to be created needs 12 less); any
// other path as it is.
std::wstring LongPathForm(const std::wstring& path);

// True when `path` (the engine's ANSI text) names nothing by its exact form,
// but its folder holds an entry that the ANSI calls show under that name: a
// name outside the code page ("čas.txt" lists as "cas.txt"), which only its
// wide form reaches. Such an item cannot be copied or removed as the
// evidence names it. Asked only for an item whose exact form is absent.
bool NamedOnlyByBestFit(std::string_view path);

// The same for a registry item: its key (or, for a named value, the value)
// is not there by the exact form of its name, but a key on the way or the
// key's values hold a name that the ANSI calls show as it.
bool RegistryNamedOnlyByBestFit(uint32_t root, std::string_view keyPath, std::string_view valueName,
                                RegistryTarget target, Wow64View view);

// `path` as UTF-8 (the archive's manifest and the fix script carry exact
// names so) and back.
std::string Utf8Of(std::wstring_view path);
std::wstring WideOfUtf8(std::string_view text);

}  // namespace vyr
