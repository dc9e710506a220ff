// What a valid archive may ask a restore to write: the manifest, the folder
// list, the registry files and the entry names, screened by the restore's
// plan. Whatever they say, the plan must never write a protected object, a
// path that is not drive-absolute, or a registry deletion, and never create
// a standard key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/protected_table.h"
#include "engine/repair/restore_plan.h"

namespace {

using namespace vyr::restore;

class FuzzJudge final : public Judge {
 public:
  std::optional<std::string> Utf8OfCodePage(std::string_view text) const override {
    for (const char c : text) {
      if (c & 0x80) return std::nullopt;
    }
    return std::string(text);
  }
  bool IsProtectedFile(std::string_view path) const override {
    return path.ends_with("\\svchost.exe") || path.ends_with("\\protocol");
  }
  bool IsProtectedFolder(std::string_view path) const override {
    return path.starts_with("C:\\Windows") && path.size() <= 10;
  }
  bool IsHostsFile(std::string_view path) const override {
    return path == "C:\\Windows\\System32\\drivers\\etc\\hosts";
  }
};

// The input is its parts, separated by NUL NUL: manifest, folder list, the
// two registry files, then one entry name per line.
std::vector<std::string_view> Parts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = input.find(std::string_view("\0\0", 2));
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = Parts(input);
  const auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
  Control control;
  if (!part(0).empty()) control.manifest = std::string(part(0));
  if (!part(1).empty()) control.folderList = std::string(part(1));
  for (std::size_t f = 0; f < kRegistryFiles; ++f) {
    if (!part(2 + f).empty()) control.registry[f] = vyr::regfile::Parse(part(2 + f));
  }
  std::vector<Entry> entries;
  if (control.manifest) entries.push_back({"Manifest.txt", false, false, part(0).size()});
  for (std::string_view names = part(4); !names.empty();) {
    const std::size_t end = names.find('\n');
    const std::string_view name = names.substr(0, end);
    entries.push_back({std::string(name), !name.empty() && name[0] == 'U', false, name.size()});
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }

  const FuzzJudge judge;
  const Plan plan = MakePlan(entries, control, judge);
  for (const FolderStep& step : plan.folders) {
    if (!IsRestorablePath(step.path) || judge.IsProtectedFolder(step.path)) std::abort();
  }
  for (const FileStep& step : plan.files) {
    if (!IsRestorablePath(step.path) || judge.IsProtectedFile(step.path) ||
        judge.IsHostsFile(step.path) || step.entry >= entries.size()) {
      std::abort();
    }
  }
  for (const HostsStep& step : plan.hosts) {
    if (!judge.IsHostsFile(step.path)) std::abort();
  }
  for (const RegistryStep& step : plan.registry) {
    if (step.value && step.value->deletion) std::abort();
    if (step.createKey && vyr::IsProtectedKey(step.root, step.keyPath)) std::abort();
  }
  return 0;
}
