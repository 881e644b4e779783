#include "core/tool_disk_full.h"

#include <unistd.h>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/result_codes.h"
#include "core/write_failure.h"

namespace {

// ENOSPC or EDQUOT when `folder` is full, else 0.
int OutOfRoom(Build& build, const std::string& folder) {
  const std::string relative = HeldRelativePath(build, folder);
  if (!build.project_folder.held() || (relative.empty() && folder != build.settings.project_dir))
    return FolderOutOfRoom(folder);
  const int fd = build.project_folder.OpenFolder(relative);
  if (fd < 0) return 0;
  const int found = FolderOutOfRoomAt(fd);
  close(fd);
  return found;
}

}  // namespace

int32_t JudgeToolOnFullDisk(Build& build, int text, const std::vector<Sentence>& what,
                            const std::vector<std::string>& folders, const std::string& said) {
  for (const std::string& folder : folders) {
    const int full = OutOfRoom(build, folder);
    if (full == 0) continue;
    build.log.Line(SetErrorDetail(build, DiskFullDetail(text, what, full, folder), "  ", "\n" + said),
                   kLogTargetLog, 0);
    return kResultDiskFull;
  }
  return 0;
}
