/*
 * Looks at one path in each view that applies to it, and passes only a file with the expected
 * digest on to the recorder and the reference sweep.
 */
#include "engine/probes/file_hash_probe.h"

#include "common/text.h"
#include "engine/platform/platform.h"
#include "engine/probes/evidence.h"
#include "engine/probes/file_md5.h"
#include "engine/probes/probe_views.h"
#include "engine/probes/reference_sweep.h"

namespace vyr {

std::string ProbeFileHash(Finding& finding, std::string path, std::string expectedDigest) {
  if (probes::StopRequested()) return {};
  std::string out;
  probes::ForEachPathView(path, [&] {
    probes::CountLook(path);
    const std::string reached = probes::Reach(path);
    if (!probes::Exists(reached)) return;
    const std::string digest = FileMd5Hex(reached);
    // An unreadable file gives an empty digest, which must not match an empty expectedDigest.
    if (digest.empty() || ToUpper(expectedDigest) != digest) return;
    probes::RecordFilePath(finding, path, probes::Placement::kExecutablesFirst, out);
    SweepReferences(finding, path);
  });
  return out;
}

}  // namespace vyr
