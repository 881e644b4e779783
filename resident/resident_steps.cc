#include "resident/resident_steps.h"

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/compile_judgement.h"
#include "core/compiler.h"
#include "core/kept_install.h"
#include "core/left_aside.h"
#include "core/safe_name.h"
#include "core/build.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "core/text_util.h"
#include "core/text_ids.h"

std::string ResidentPath(Build& build) {
  return build.settings.tools.purebasic_dir + "residents/" + (build.settings.unicode ? "unicode/" : "") +
         build.settings.output_file;
}

std::string ResidentCompileOptions(Build& build) {
  std::string options = "-r ";
  if (build.settings.unicode) options += "-u ";
  if (build.settings.inline_asm) options += "-i ";
  return options + "\"" + ResidentPath(build) + "\"";
}

int32_t Quillon_Resident_Step0(Build& build) {
  // The output name is joined to the resident folder, and the file found
  // there is deleted: a name that leads elsewhere is refused first.
  const std::string reason = UnsafeFileNameReason(build.settings.output_file);
  if (!reason.empty()) {
    build.log.Line("Resident output name refused > " + reason, kLogTargetLog, 2);
    return kResultOldInstallNotRemoved;
  }
  const std::initializer_list<WorkFolder> emptied = {{&build.settings.script_dir, kResultBatDirNotRemoved}};
  int32_t code = CheckBuildFolders(build, emptied, build.settings.logs_dir);
  if (code != 0) return code;
  // In place until the compiler writes the new resident over it; a build
  // that does not get that far puts the copy kept of it back.
  code = GuardInstalledFile(build, ResidentPath(build));
  if (code != 0) return code;
  code = CheckWorkFoldersAreQuillons(build, emptied);
  if (code != 0) return code;
  if (IsDirectory(build.project_folder, build.settings.script_dir) &&
      !RemoveWorkDirectory(build.project_folder, build.settings.script_dir))
    return kResultBatDirNotRemoved;
  code = CreateBuildFolders(build, {{&build.settings.script_dir, kResultBatDirNotCreated},
                                    {&build.settings.logs_dir, kResultLogsDirNotCreated}});
  if (code != 0) return code;
  build.log.Open();
  NoteOlderAsideCopy(build, ResidentPath(build));
  return kResultStepDone;
}

int32_t Quillon_Resident_Step1(Build& build) {
  if (int32_t refused =
          RefuseUnquotablePaths(build, {{"The source file", kTextSourceHasQuote, build.settings.source_file},
                                        {"The resident path", kTextResidentHasQuote, ResidentPath(build)}})) {
    return refused;
  }
  // The command is the replay script's whole content for a resident build.
  CompileOutcome run = RunCompile(build, ResidentCompileOptions(build), kLogTargetBoth);
  const int32_t judged = JudgeCompile(
      build, run,
      run.output.find("Resident") != std::string::npos && run.output.find("created") != std::string::npos,
      {std::string(FolderPart(ResidentPath(build))), build.settings.project_dir});
  if (judged == 0) KeepNewInstall(build);
  return judged;
}

int32_t Quillon_Resident_Step2(Build& build) {
  if (!build.settings.keep_work_folders && IsDirectory(build.project_folder, build.settings.script_dir) &&
      !RemoveWorkDirectory(build.project_folder, build.settings.script_dir)) {
    return kResultBatDirNotRemovedAfter;
  }
  build.log.Close();
  return kResultStepDone;
}
