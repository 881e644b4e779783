#include "core/build_preparation.h"

#include "core/build_log.h"
#include "core/build_lock.h"
#include "core/build_record.h"
#include "core/build_tools.h"
#include "core/held_folder.h"
#include "core/kept_install.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/build.h"
#include "core/step_driver.h"
#include "core/text_util.h"
#include "core/work_dirs.h"
#include "core/work_folder_mark.h"
#include "core/write_failure.h"

namespace {

// How long the tools of a build get to end by themselves after SIGTERM.
constexpr int kToolGraceMs = 200;

int32_t EndBuildTools(Build& build, int32_t result) {
  // This build's tools descend from Quillon, their subreaper.
  EndProcessesCarryingMark(build.tool_mark, kToolGraceMs, MarkScope::kDescendants);
  MarkBuildTools("");
  build.tool_mark.clear();
  return result;
}

int32_t Refuse(Build& build, int32_t code, const Sentence& problem) {
  build.log.Line("Step refused > " + SetErrorDetail(build, problem), kLogTargetLog, 2);
  return code;
}

}  // namespace

int32_t CheckBuildFolders(Build& build, std::initializer_list<WorkFolder> emptied, const std::string& kept) {
  Sentence problem;
  int32_t code = CheckProjectFolderIsOwn(build.settings.project_dir, &problem);
  if (code != 0) return Refuse(build, code, problem);
  Sentence work_problem;
  for (const WorkFolder& folder : emptied) {
    code = CheckWorkFolder(*folder.dir, &work_problem);
    if (code != 0) return Refuse(build, code, work_problem);
  }
  code = CheckWorkFolder(kept, &work_problem);
  if (code != 0) return Refuse(build, code, work_problem);
  for (const WorkFolder& folder : emptied) {
    if (LiesInsideFolder(build.settings.source_file, *folder.dir)) {
      return Refuse(build, kResultSourceInWorkFolder,
                    Sentence(kTextSourceInWorkFolder, {build.settings.source_file, *folder.dir}));
    }
  }
  return kResultStepDone;
}

int32_t CheckWorkFoldersAreQuillons(Build& build, std::initializer_list<WorkFolder> emptied) {
  Sentence problem;
  for (const WorkFolder& folder : emptied) {
    if (!WorkFolderIsQuillons(*folder.dir, &problem))
      return Refuse(build, kResultWorkFolderNotQuillons, problem);
  }
  return kResultStepDone;
}

int32_t GuardInstalledFile(Build& build, const std::string& installed) {
  const std::string& project = build.settings.project_dir;
  Sentence problem;
  HeldFolder held;
  int32_t code = HoldProjectFolder(project, &held, &problem);
  if (code != 0) return problem.empty() ? code : Refuse(build, code, problem);
  // Held from here on: the work folders are emptied and made, and every
  // file of the build written, through it.
  build.project_folder = std::move(held);
  Sentence lock_problem;
  code = TakeBuildLock(build, build.project_folder.fd(), project, LockedFolder::kProject, &lock_problem);
  if (code != 0) return Refuse(build, code, lock_problem);
  // An installation folder that is missing takes no lock: nothing can be
  // installed there, and the step that installs says so.
  const std::string installation(FolderPart(installed));
  if (IsDirectory(installation)) {
    code = TakeBuildLock(build, installation, LockedFolder::kInstallation, &lock_problem);
    if (code != 0) return Refuse(build, code, lock_problem);
  }

  BuildRecord earlier;
  if (ReadBuildRecord(build.project_folder, BuildRecordPath(project), &earlier)) {
    // A build of this project folder was killed: what it left running goes
    // first, so that nothing it writes late lands in this build.
    const int ended = EndProcessesCarryingMark(earlier.tool_mark, kToolGraceMs);
    if (ended > 0) {
      build.log.Line("Stopped " + std::to_string(ended) + " program(s) an interrupted build left running",
                     kLogTargetLog, 0);
    }
    Sentence settle_problem;
    code = SettleKilledBuild(build, project, earlier, &settle_problem);
    if (code != 0) return Refuse(build, code, settle_problem);
  }
  const std::string mark = NewToolMark();
  Sentence keep_problem;
  code = KeepInstalledCopy(build, installed, project, mark, &keep_problem);
  if (code != 0) return Refuse(build, code, keep_problem);
  // Registered last, so it runs first: the tools are gone before the
  // installed file is put right and the locks go.
  build.tool_mark = mark;
  MarkBuildTools(mark);
  AtBuildEnd(build, EndBuildTools);
  return kResultStepDone;
}

int32_t CreateBuildFolders(Build& build, std::initializer_list<WorkFolder> folders) {
  Sentence problem;
  // Held for the rest of the build (from the installed file's guard on,
  // when that ran): the later steps see whether the path still leads to it
  // before they hand paths in it to a tool, and write their own files
  // through it.
  if (!build.project_folder.held()) {
    HeldFolder project;
    const int32_t held = HoldProjectFolder(build.settings.project_dir, &project, &problem);
    if (held != 0) return problem.empty() ? held : Refuse(build, held, problem);
    build.project_folder = std::move(project);
  }
  const std::string& root = build.settings.project_dir;
  const HeldFolder& held_folder = build.project_folder;
  for (const WorkFolder& folder : folders) {
    // A work folder is an entry of the project folder just held.
    const std::string& dir = *folder.dir;
    // (Without a "/" at the end of the project folder, its name only begins
    // the work folders' names, which then lie beside it.)
    const bool below = !root.empty() && root.back() == '/' && dir.compare(0, root.size(), root) == 0;
    const std::string name = below ? WithoutTrailingSlash(dir.substr(root.size())) : "";
    const bool entry = !name.empty() && name.find('/') == std::string::npos;
    Sentence work_problem;
    const int32_t made = entry ? CreateWorkFolderAt(held_folder.fd(), name, dir, &work_problem)
                               : CreateWorkFolder(dir, &work_problem);
    if (made == kResultWorkFolderUnsafe || made == kResultProjectDirNotOwn)
      return Refuse(build, made, work_problem);
    if (made != 0) return folder.code;
    // The folders the build empties carry the mark that makes them Quillon's.
    if (dir != build.settings.logs_dir && !MarkWorkFolder(held_folder, dir)) {
      const int error = errno;
      const Sentence why(kTextCannotBeWritten, {WorkFolderMarkPath(dir), WriteFailureText(error)});
      build.log.Line(SetErrorDetail(build, why), kLogTargetLog, 0);
      return folder.code;
    }
  }
  return kResultStepDone;
}

std::string HeldRelativePath(Build& build, const std::string& path) {
  const std::string& root = build.settings.project_dir;
  if (root.empty() || root.back() != '/' || path.compare(0, root.size(), root) != 0) return "";
  return path.substr(root.size());
}

int32_t CheckProjectFolderStillHeld(Build& build) {
  Sentence problem;
  return build.project_folder.StillAtItsPath(&problem) ? 0 : Refuse(build, kResultProjectDirNotOwn, problem);
}
