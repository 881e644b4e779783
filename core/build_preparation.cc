#include "core/build_preparation.h"

#include "core/build_log.h"
#include "core/previous_install.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/work_dirs.h"

namespace {

int32_t Refuse(int32_t code, const std::string& problem) {
  LogLine("Step refused > " + problem, kLogTargetLog, 2);
  gBuildErrorDetail = problem;
  return code;
}

}  // namespace

int32_t CheckBuildFolders(std::initializer_list<WorkFolder> emptied, const std::string& kept) {
  std::string problem;
  int32_t code = CheckProjectFolderIsOwn(gSettings.project_dir, &problem);
  if (code != 0) return Refuse(code, problem);
  for (const WorkFolder& folder : emptied) {
    code = CheckWorkFolder(*folder.dir, &problem);
    if (code != 0) return Refuse(code, problem);
  }
  code = CheckWorkFolder(kept, &problem);
  if (code != 0) return Refuse(code, problem);
  for (const WorkFolder& folder : emptied) {
    if (LiesInsideFolder(gSettings.source_file, *folder.dir)) {
      return Refuse(kResultSourceInWorkFolder, "The source file " + gSettings.source_file +
                                                   " lies inside the work folder " + *folder.dir +
                                                   ", which the build empties.");
    }
  }
  return 0;
}

int32_t SetInstalledFileAside(const std::string& installed) {
  std::string problem;
  const int32_t code = SetPreviousInstallAside(installed, &problem);
  return code == 0 ? 0 : Refuse(code, problem);
}

int32_t CreateBuildFolders(std::initializer_list<WorkFolder> folders) {
  if (CreatePath(gSettings.project_dir) == 0) return kResultProjectDirNotCreated;
  for (const WorkFolder& folder : folders) {
    std::string problem;
    const int32_t made = CreateWorkFolder(*folder.dir, &problem);
    if (made == kResultWorkFolderUnsafe) return Refuse(made, problem);
    if (made != 0) return folder.code;
  }
  return 0;
}
