#include "engine/probes/process_sweep.h"

#include <optional>
#include <unordered_map>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/platform/process_enumerator.h"
#include "engine/platform/process_identity.h"
#include "engine/probes/probe_views.h"
#include "engine/system/split_places.h"

namespace vyr {

namespace {

// The long-path buffer of the sweep; a longer result counts as a failure.
constexpr std::size_t kLongPathBuffer = 1024;

// Long forms of the paths met in one sweep: the same system libraries are
// loaded into every process, and each conversion costs hundreds of
// microseconds under Wine.
class LongForms {
 public:
  const std::string& Of(const std::string& path) {
    auto [it, added] = known_.try_emplace(path);
    if (added) {
      std::string longPath = platform::LongPathName(path);
      if (longPath.size() < kLongPathBuffer) it->second = std::move(longPath);
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> known_;
};

// The long form of the file a path names in `view`, as this engine reaches
// it (probe_views.h): a 32-bit process's System32\x.dll is SysWOW64\x.dll to the
// 64-bit engine, a 64-bit process's is Sysnative\x.dll to the 32-bit one.
// The helper gives the long forms of the 64-bit files, which the 32-bit
// engine cannot resolve.
std::string LongReach(const std::string& path, Wow64View view,
                      const std::optional<std::string>& given, LongForms& longForms) {
  if (given) return given->size() < kLongPathBuffer ? PathInView(*given, view) : std::string();
  return longForms.Of(PathInView(path, view));
}

void AddEnding(const std::string& path, std::string& endings) {
  const std::string ending = path.size() > 4 ? path.substr(path.size() - 4) : path;
  if (endings.find(ending) == std::string::npos) endings += ending + "|";
}

// The host's own program: a file named exactly after the host. Only its
// name counts ("myvyrscan.exe" is another program), and a host without a
// name has no image to leave out.
bool IsHostImage(std::string_view lowerPath, std::string_view hostName) {
  if (hostName.empty()) return false;
  const std::size_t slash = lowerPath.find_last_of("\\/");
  const std::string_view name =
      slash == std::string_view::npos ? lowerPath : lowerPath.substr(slash + 1);
  return name.size() == hostName.size() + 4 && name.starts_with(hostName) && name.ends_with(".exe");
}

void RecordProcess(ProcessEnumerator& enumerator, const ProcessEntry& entry, bool loadingMode,
                   const std::string& explorerPath, LongForms& longForms) {
  EngineState& e = Engine();
  std::string path = ToLower(entry.imagePath);
  if (path.starts_with("\\??\\")) path.erase(0, 4);
  AddEnding(path, e.moduleEndings);
  if (IsHostImage(path, e.hostName)) return;

  ProcessRecord record;
  record.processId = entry.processId;
  record.startTime = platform::ProcessStartTime(entry.processId);
  record.imagePath = LongReach(path, entry.view, entry.longPath, longForms);
  std::unique_ptr<ModuleList> modules = enumerator.ListModulesInOnePass(entry.processId);
  for (int i = static_cast<int>(ProcessEnumerator::ModuleCount(modules.get())) - 1; i >= 0; --i) {
    ModuleEntry module;
    if (!enumerator.GetModule(modules.get(), module, i) || module.path.empty()) continue;
    record.modules.push_back(
        ToLower(LongReach(module.path, module.view, module.longPath, longForms)));
    if (loadingMode) AddToCount(e.mainPatternCount, 1);
    AddEnding(record.modules.back(), e.moduleEndings);
  }
  ProcessEnumerator::FreeList(modules);

  if (loadingMode) AddToCount(e.mainPatternCount, 1);
  if (path != explorerPath) {
    e.processRecords.push_back(std::move(record));
  } else {
    e.explorerRecord = std::move(record);
  }
}

}  // namespace

RecordedName NameOfRecorded(std::string_view path) {
  const Wow64View other = probes::OtherView();
  if (other == Wow64View::kNone) return {std::string(path), Wow64View::kNone};
  const std::string system = platform::SystemDirectory();
  const std::string reached = PathInView(system, other);
  if (EqualsNoCase(reached, system) || !StartsWithNoCase(path, reached) ||
      path.size() <= reached.size() || path[reached.size()] != '\\') {
    return {std::string(path), Wow64View::kNone};
  }
  std::string named = system + std::string(path.substr(reached.size()));
  // Below the folders the views share the path is not the other view's.
  if (!PathMayDiffer(named)) return {std::string(path), Wow64View::kNone};
  return {std::move(named), other};
}

void SweepProcesses(bool ntVariant, bool loadingMode) {
  EngineState& e = Engine();
  e.processRecords.clear();
  e.explorerRecord.reset();
  e.moduleEndings.clear();

  ProcessEnumerator enumerator;
  if (!enumerator.Init(ntVariant)) return;
  const std::string explorerPath = ToLower(ResolveLocation(kWindowsDirectory) + "\\explorer.exe");
  std::unique_ptr<ProcessList> processes = enumerator.ListProcesses();
  const int count = static_cast<int>(ProcessEnumerator::ProcessCount(processes.get()));
  ProcessEntry entry;
  LongForms longForms;
  if (ntVariant) {
    for (int i = count - 1; i >= 0; --i) {
      if (enumerator.GetProcess(processes.get(), entry, i)) {
        RecordProcess(enumerator, entry, loadingMode, explorerPath, longForms);
      }
    }
  } else {
    while (enumerator.GetProcess(processes.get(), entry)) {
      RecordProcess(enumerator, entry, loadingMode, explorerPath, longForms);
    }
  }
  ProcessEnumerator::FreeList(processes);
}

}  // namespace vyr
