#include "resident/resident_steps.h"

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/compile_judgement.h"
#include "core/compiler.h"
#include "core/kept_install.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"

std::string ResidentPath() {
  return gSettings.tools.purebasic_dir + "residents/" + (gSettings.unicode ? "unicode/" : "") +
         gSettings.output_file;
}

std::string ResidentCompileOptions() {
  std::string options = "-r ";
  if (gSettings.unicode) options += "-u ";
  if (gSettings.inline_asm) options += "-i ";
  return options + "\"" + ResidentPath() + "\"";
}

int32_t Quillon_Resident_Step0() {
  gStepProgress = 1;
  // The output name is joined to the resident folder, and the file found
  // there is deleted: a name that leads elsewhere is refused first.
  const std::string reason = UnsafeFileNameReason(gSettings.output_file);
  if (!reason.empty()) {
    LogLine("Resident output name refused > " + reason, kLogTargetLog, 2);
    return kResultOldInstallNotRemoved;
  }
  int32_t code = CheckBuildFolders({{&gSettings.script_dir, kResultBatDirNotRemoved}}, gSettings.logs_dir);
  if (code != 0) return code;
  // In place until the compiler writes the new resident over it; a build
  // that does not get that far puts the copy kept of it back.
  code = GuardInstalledFile(ResidentPath());
  if (code != 0) return code;
  if (IsDirectory(gSettings.script_dir) && !RemoveWorkDirectory(gSettings.script_dir))
    return kResultBatDirNotRemoved;
  code = CreateBuildFolders(
      {{&gSettings.script_dir, kResultBatDirNotCreated}, {&gSettings.logs_dir, kResultLogsDirNotCreated}});
  if (code != 0) return code;
  LogOpen();
  return 0;
}

int32_t Quillon_Resident_Step1() {
  gStepProgress = 2;
  if (int32_t refused = RefuseUnquotablePaths(
          {{"The source file", gSettings.source_file}, {"The resident path", ResidentPath()}})) {
    return refused;
  }
  // The command is the replay script's whole content for a resident build.
  CompileOutcome run = RunCompile(ResidentCompileOptions(), kLogTargetBoth);
  const int32_t judged = JudgeCompile(run, run.output.find("Resident") != std::string::npos &&
                                               run.output.find("created") != std::string::npos);
  if (judged == 0) KeepNewInstall();
  return judged;
}

int32_t Quillon_Resident_Step2() {
  gStepProgress = 7;
  if (!gSettings.keep_work_folders && IsDirectory(gSettings.script_dir) &&
      !RemoveWorkDirectory(gSettings.script_dir)) {
    return kResultBatDirNotRemovedAfter;
  }
  LogClose();
  return 0;
}
