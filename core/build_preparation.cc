#include "core/build_preparation.h"

#include "core/build_log.h"
#include "core/held_folder.h"
#include "core/previous_install.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/text_util.h"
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
  std::string problem;
  HeldFolder project;
  const int32_t held = HoldProjectFolder(gSettings.project_dir, &project, &problem);
  if (held != 0) return problem.empty() ? held : Refuse(held, problem);
  const std::string& root = gSettings.project_dir;
  for (const WorkFolder& folder : folders) {
    // A work folder is an entry of the project folder just held.
    const std::string& dir = *folder.dir;
    // (Without a "/" at the end of the project folder, its name only begins
    // the work folders' names, which then lie beside it.)
    const bool below = !root.empty() && root.back() == '/' && dir.compare(0, root.size(), root) == 0;
    const std::string name = below ? WithoutTrailingSlash(dir.substr(root.size())) : "";
    const bool entry = !name.empty() && name.find('/') == std::string::npos;
    const int32_t made =
        entry ? CreateWorkFolderAt(project.fd(), name, dir, &problem) : CreateWorkFolder(dir, &problem);
    if (made == kResultWorkFolderUnsafe || made == kResultProjectDirNotOwn) return Refuse(made, problem);
    if (made != 0) return folder.code;
  }
  return 0;
}
