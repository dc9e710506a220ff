#include "engine/probes/process_sweep.h"

#include <unordered_map>

#include "common/text.h"
#include "engine/model/locations.h"
#include "engine/model/state.h"
#include "engine/platform/platform.h"
#include "engine/platform/process_enumerator.h"
#include "engine/platform/process_identity.h"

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
  record.imagePath = longForms.Of(path);
  std::unique_ptr<ModuleList> modules = enumerator.ListModules(entry.processId);
  for (int i = static_cast<int>(ProcessEnumerator::ModuleCount(modules.get())) - 1; i >= 0; --i) {
    ModuleEntry module;
    if (!enumerator.GetModule(modules.get(), module, i) || module.path.empty()) continue;
    record.modules.push_back(ToLower(longForms.Of(module.path)));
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
