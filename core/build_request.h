// What a front end hands over when the user starts a build: the values of
// the build tab's fields and boxes and the five tool paths. The window and
// the headless command both go through ApplyBuildRequest, so a build started
// either way runs with exactly the same settings.
#ifndef QUILLON_CORE_BUILD_REQUEST_H_
#define QUILLON_CORE_BUILD_REQUEST_H_

#include <ctime>
#include <string>

struct BuildRequest {
  int kind = 0;  // 0 user library, 1 resident
  std::string source;
  std::string lib_name;
  std::string output;       // resident output file; a user library uses lib_name
  std::string dir_project;  // taken as typed: nothing adds a "/"
  std::string help_file;    // user library only; empty: the library name
  bool unicode = false;
  bool thread_safe = false;
  bool inline_asm = false;
  bool log_file = false;
  bool bat_file = false;
  bool dont_build_lib = false;        // user library only
  bool dont_keep_src_files = false;   // the box state: true removes the work folders
  std::string subsystem;              // the window never sets it
  std::string purebasic_path;
  std::string compiler_path;
  std::string fasm_path;
  std::string ar_path;
  std::string libmaker_path;
  std::string source_dir;  // the resident tab's project directory
  int jobs = 0;            // assembler runs side by side; 0: one per processor
};

// Fills gProject and gConf from `request` as a build start does (the
// resident kind leaves bDontBuildLib and bDontKeepSrcFiles as they were),
// derives the work paths, and computes sFileLog from `now` when the log box
// is ticked. Returns the help-file name recorded (sFileCHM), which the window
// shows in its help-file field when that was empty.
std::string ApplyBuildRequest(const BuildRequest& request, time_t now);

// The project directory proposed for a source file: DefaultProjectRoot() +
// its file name without extension + "/".
std::string ProposedProjectDir(const std::string& source);

// The project directory proposed for a library or resident named `name`:
// DefaultProjectRoot() + `name` + "/" (a name that is no plain file name
// gives "Unnamed").
std::string DefaultProjectDir(const std::string& name);

// The file part of `source` without its extension and the dot before it; a
// file part without a dot is taken whole.
std::string SourceBaseName(const std::string& source);

#endif  // QUILLON_CORE_BUILD_REQUEST_H_
