// The settings of one build (gProject), the installation's tool paths (gConf)
// and the build-wide state that the driver, the log, the steps and the front
// ends share. They live for the whole run of the program; a build start
// overwrites the fields it fills and leaves the others as they were.
#ifndef QUILLON_CORE_SETTINGS_H_
#define QUILLON_CORE_SETTINGS_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/log_lines.h"

struct Process;

struct ProjectSettings {
  std::string sFileName;
  int8_t bTypeOutput = 0;  // 0 user library, 1 resident; anything else runs no step
  std::string sFileOutput;
  std::string sFileDesc;
  std::string sFileCHM;
  std::string sFileLog;
  std::string sLibName;
  std::string sSubsystem;
  std::string sDirProject;  // expected to end in "/"; nothing adds one
  std::string sDirAsm;
  std::string sDirObj;
  std::string sDirLib;
  std::string sDirBat;
  std::string sDirLogs;
  int8_t bUnicode = 0;
  int8_t bThreadSafe = 0;
  int8_t bInlineASM = 0;
  int8_t bDontBuildLib = 0;
  // Reads the opposite way to its name: 1 keeps the work folders, 0 removes them.
  int8_t bDontKeepSrcFiles = 0;
  int8_t bLogFile = 0;
  int8_t bLogInStreaming = 0;
  int8_t bBatFile = 0;
};

struct InstallationSettings {
  std::string sPureBasic_Path;  // ends in "/"
  std::string sPath_PBCOMPILER;
  std::string sPath_FASM;
  std::string sPath_OBJ2LIB;
  std::string sPath_PBLIBMAKER;
  std::string sSourceDir;
  std::string sIni_Purebasic;
  std::string sIni_Project;
  // How many assembler runs Step 3 keeps going side by side; 0 (or less):
  // one per processor the build may use. 1 assembles one file after another.
  int32_t iJobs = 0;
};

extern ProjectSettings gProject;
extern InstallationSettings gConf;

// 0 idle, 1..7 the step running, above 8 a finished build waiting to be shown.
// The only value a resident worker and the window's thread share while a
// build runs; the worker's last write to it publishes the results below.
extern std::atomic<int32_t> gStepProgress;
extern int32_t gBuildResult;
extern std::string gBuildErrorDetail;
extern FILE* gLogFile;
extern FILE* gBatFile;
extern time_t gLogStartTime;
extern Process* gStandbyCompiler;
extern LogLines LL_LogLines;
extern int8_t gBuildStarted;
extern int32_t gLastSeenProgress;

// Derives sDirBat, sDirLogs, sDirAsm, sDirObj, sDirLib from sDirProject and
// then sFileDesc, in that order (the build start's order).
void DeriveWorkPaths(ProjectSettings& project);

// The log file name of a build started at `start`:
// sDirProject + "LOGS/Log_" + "%yyyy_%mm_%dd_%hh_%ii_%ss" + ".log".
std::string LogFileNameFor(const ProjectSettings& project, time_t start);

// The folder under which project folders are proposed: "/tmp/Quillon-" + the
// login name of the user running the program + "/" (the user number instead
// when the name is not a plain file name). Each user has a folder of their
// own, made with mode 0700 by the first build, so that no other user can
// prepare or change a project folder in it.
std::string DefaultProjectRoot();

// Puts every setting and state value back to its program-start value, so
// that tests can run several independent builds in one process.
void ResetAllSettingsForTesting();

#endif  // QUILLON_CORE_SETTINGS_H_
