// Engine.dll, loaded at run time the way any host loads it: LoadLibraryA and
// GetProcAddress by the undecorated export names. The hosts link nothing of the
// engine, so every run also proves the exported interface.
#pragma once

#include <windows.h>

#include <string>

#include "common/win/handles.h"
#include "vyr/engine.h"

namespace vyr::host {

// The exports, typed from the public header's declarations.
struct EngineExports {
  decltype(&::SetVYRCallBack) SetVYRCallBack = nullptr;
  decltype(&::VYR_LoadDB) LoadDB = nullptr;
  decltype(&::VYR_ProcessLoadDB) ProcessLoadDB = nullptr;
  decltype(&::VYR_DBPatternCount) DBPatternCount = nullptr;
  decltype(&::VYR_DBRecodCount) DBRecodCount = nullptr;
  decltype(&::VYR_ScanCount) ScanCount = nullptr;
  decltype(&::VYR_Scan) Scan = nullptr;
  decltype(&::VYR_ProcessScan) ProcessScan = nullptr;
  decltype(&::VYR_FileScan) FileScan = nullptr;
  decltype(&::VYR_ScanStop) ScanStop = nullptr;
  decltype(&::VYR_Repair) Repair = nullptr;
  decltype(&::VYR_AllRepair) AllRepair = nullptr;
  decltype(&::VYR_Restore) Restore = nullptr;
  decltype(&::VYR_Release) Release = nullptr;
  decltype(&::VYR_GetSKipData) GetSKipData = nullptr;
};

class EngineLibrary {
 public:
  // Loads the library at path and resolves all fifteen exports; throws
  // HostError naming the path, or the first missing export.
  explicit EngineLibrary(const std::string& path);

  const EngineExports& api() const { return api_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  win::UniqueLibrary module_;
  EngineExports api_;
};

// The path of the running program (vyrscan.exe, vyrgui.exe); empty when Windows cannot tell.
std::string ExecutablePath();

// Engine.dll in the folder of the running program.
std::string DefaultEnginePath();

// The absolute form of a path (the path itself when it has none).
std::string FullPath(const std::string& path);

// The folder of a path (without the last backslash or slash), or "." when
// the path has none.
std::string FolderOf(const std::string& path);

// GetLastError's text for an error code, without the trailing line end.
std::string SystemMessage(DWORD error);

}  // namespace vyr::host
