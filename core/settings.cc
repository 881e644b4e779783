/*
 * Defines the state that a build shares and derives its folders and file names from the project
 * folder. Paths are joined as plain text, so sDirProject and sLibName must be set before
 * DeriveWorkPaths runs, and a later change to either needs another call.
 */
#include "core/settings.h"

#include <unistd.h>

#include "core/date_mask.h"
#include "core/project_folder.h"
#include "core/safe_name.h"

ProjectSettings gProject;
InstallationSettings gConf;

std::atomic<int32_t> gStepProgress{0};
int32_t gBuildResult = 0;
std::string gBuildErrorDetail;
FILE* gLogFile = nullptr;
FILE* gBatFile = nullptr;
time_t gLogStartTime = 0;
Process* gStandbyCompiler = nullptr;
LogLines LL_LogLines;
int8_t gBuildStarted = 0;
int32_t gLastSeenProgress = 0;

void DeriveWorkPaths(ProjectSettings& project) {
  project.sDirBat = project.sDirProject + "BAT/";
  project.sDirLogs = project.sDirProject + "LOGS/";
  project.sDirAsm = project.sDirProject + "ASM/";
  project.sDirObj = project.sDirProject + "OBJ/";
  project.sDirLib = project.sDirProject + "LIB/";
  project.sFileDesc = project.sDirLib + project.sLibName + ".desc";
}

std::string LogFileNameFor(const ProjectSettings& project, time_t start) {
  // Starts from sDirProject and not sDirLogs, so it does not depend on DeriveWorkPaths having run.
  return project.sDirProject + "LOGS/Log_" + FormatDate("%yyyy_%mm_%dd_%hh_%ii_%ss", start) + ".log";
}

std::string DefaultProjectRoot() {
  const uid_t uid = geteuid();
  std::string name = UserNameOf(uid);
  bool plain = IsSafeFileName(name) && name[0] != '.';
  for (char c : name) {
    if (c == ' ' || c == '\'' || c == '\\') plain = false;
  }
  // A name such as "jo smith" with user number 1000 gives "/tmp/Quillon-1000/".
  if (!plain) name = std::to_string(uid);
  return "/tmp/Quillon-" + name + "/";
}

void ResetAllSettingsForTesting() {
  gProject = ProjectSettings();
  gConf = InstallationSettings();
  gStepProgress = 0;
  gBuildResult = 0;
  gBuildErrorDetail.clear();
  // The streams are closed while their pointers are still known; fclose must not be given null.
  if (gLogFile != nullptr) fclose(gLogFile);
  if (gBatFile != nullptr) fclose(gBatFile);
  gLogFile = nullptr;
  gBatFile = nullptr;
  gLogStartTime = 0;
  gStandbyCompiler = nullptr;
  LL_LogLines.clear();
  gBuildStarted = 0;
  gLastSeenProgress = 0;
}
