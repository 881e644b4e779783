/*
 * Copies a build request into the globals gProject and gConf, derives the work paths from them,
 * and proposes project directories from names. Each start overwrites the settings of the one
 * before, except for the few fields that are assigned under a condition.
 */
#include "core/build_request.h"

#include "core/safe_name.h"
#include "core/settings.h"
#include "core/text_util.h"

std::string ApplyBuildRequest(const BuildRequest& request, time_t now) {
  ProjectSettings& p = gProject;
  const bool resident = request.kind == 1;
  p.sFileName = request.source;
  p.bTypeOutput = static_cast<int8_t>(request.kind);
  p.sFileOutput = resident ? request.output : request.lib_name;
  p.sLibName = request.lib_name;
  p.sDirProject = request.dir_project;
  p.bUnicode = request.unicode ? 1 : 0;
  p.bThreadSafe = request.thread_safe ? 1 : 0;
  p.bInlineASM = request.inline_asm ? 1 : 0;
  p.bLogFile = request.log_file ? 1 : 0;
  p.bLogInStreaming = p.bLogFile;
  p.bBatFile = request.bat_file ? 1 : 0;
  if (!resident) {
    p.bDontBuildLib = request.dont_build_lib ? 1 : 0;
    // The stored value is the inverse of the box: ticked stores 0, cleared stores 1.
    p.bDontKeepSrcFiles = request.dont_keep_src_files ? 0 : 1;
  }
  if (resident || request.help_file.empty()) {
    p.sFileCHM = p.sLibName;
  } else {
    p.sFileCHM = request.help_file;
  }
  p.sSubsystem = request.subsystem;

  gConf.sPureBasic_Path = request.purebasic_path;
  gConf.sPath_PBCOMPILER = request.compiler_path;
  gConf.sPath_FASM = request.fasm_path;
  gConf.sPath_OBJ2LIB = request.ar_path;
  gConf.sPath_PBLIBMAKER = request.libmaker_path;
  gConf.sSourceDir = request.source_dir;
  gConf.iJobs = request.jobs;

  // The paths depend on the names and directory set above, so this follows those assignments.
  DeriveWorkPaths(p);
  // With the box cleared, the log file name of an earlier build stays in place.
  if (request.log_file) p.sFileLog = LogFileNameFor(p, now);
  return p.sFileCHM;
}

std::string SourceBaseName(const std::string& source) { return std::string(FileBaseName(source)); }

std::string DefaultProjectDir(const std::string& name) {
  // A source named ".pb" or "...pb" must not propose the root folder itself
  // or the folder above it, whose work folders Step 0 would clear.
  return DefaultProjectRoot() + (IsSafeFileName(name) ? name : std::string("Unnamed")) + "/";
}

std::string ProposedProjectDir(const std::string& source) { return DefaultProjectDir(SourceBaseName(source)); }
