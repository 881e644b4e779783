#include "resident/resident_steps.h"

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/compile_judgement.h"
#include "core/compiler.h"
#include "core/previous_install.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"

std::string ResidentPath() {
  return gConf.sPureBasic_Path + "residents/" + (gProject.bUnicode == 1 ? "unicode/" : "") +
         gProject.sFileOutput;
}

std::string ResidentCompileOptions() {
  std::string options = "-r ";
  if (gProject.bUnicode != 0) options += "-u ";
  if (gProject.bInlineASM != 0) options += "-i ";
  return options + "\"" + ResidentPath() + "\"";
}

int32_t Quillon_Resident_Step0() {
  gStepProgress = 1;
  // The output name is joined to the resident folder, and the file found
  // there is deleted: a name that leads elsewhere is refused first.
  const std::string reason = UnsafeFileNameReason(gProject.sFileOutput);
  if (!reason.empty()) {
    LogLine("Resident output name refused > " + reason, kLogTargetLog, 2);
    return kResultOldInstallNotRemoved;
  }
  int32_t code = CheckBuildFolders({{&gProject.sDirBat, kResultBatDirNotRemoved}}, gProject.sDirLogs);
  if (code != 0) return code;
  // Aside until the compiler has written the new resident; a build that
  // does not get that far puts it back.
  code = SetInstalledFileAside(ResidentPath());
  if (code != 0) return code;
  if (IsDirectory(gProject.sDirBat) && !RemoveWorkDirectory(gProject.sDirBat)) return kResultBatDirNotRemoved;
  code = CreateBuildFolders({{&gProject.sDirBat, kResultBatDirNotCreated}, {&gProject.sDirLogs, kResultLogsDirNotCreated}});
  if (code != 0) return code;
  LogOpen();
  return 0;
}

int32_t Quillon_Resident_Step1() {
  gStepProgress = 2;
  if (int32_t refused = RefuseUnquotablePaths({{"The source file", gProject.sFileName},
                                                {"The resident path", ResidentPath()}})) {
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
  if (gProject.bDontKeepSrcFiles == 0 && IsDirectory(gProject.sDirBat) &&
      !RemoveWorkDirectory(gProject.sDirBat)) {
    return kResultBatDirNotRemovedAfter;
  }
  LogClose();
  return 0;
}
