// What a build is asked to do: the one record that a front end (the window,
// quillon-build) or a profile fills before a build starts, and the defaults
// the front ends propose for it.
#ifndef QUILLON_CORE_BUILD_SETTINGS_H_
#define QUILLON_CORE_BUILD_SETTINGS_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "core/build_kind.h"

// The PureBasic installation and the tools a build runs.
struct InstallationTools {
  std::string purebasic_dir;  // ends in "/"
  std::string compiler;
  std::string fasm;
  std::string archiver;
  std::string library_maker;
};

struct BuildSettings {
  BuildKind kind = BuildKind::kUserLibrary;
  std::string source_file;
  std::string library_name;
  // A resident's output file; a user library's is its library name.
  std::string output_file;
  std::string help_file;
  std::string subsystem;
  std::string project_dir;  // expected to end in "/"; nothing adds one
  // Derived from project_dir and library_name by CompleteBuildSettings.
  std::string script_dir;
  std::string logs_dir;
  std::string asm_dir;
  std::string obj_dir;
  std::string lib_dir;
  std::string descriptor_file;
  std::string log_file;
  bool unicode = false;
  bool thread_safe = false;
  bool inline_asm = false;
  bool write_log = false;     // keep the build log in log_file
  bool write_script = false;  // write the replay script BAT/Script.sh
  // A user library: false stops after the archive and descriptor (the
  // library maker does not run, nothing is installed).
  bool run_library_maker = true;
  // Whether the work folders stay after the build; when false the last step
  // removes them.
  bool keep_work_folders = false;
  // How many assembler runs Step 3 keeps going side by side; 0 (or less):
  // one per processor the build may use. 1 assembles one file after another.
  int32_t jobs = 0;
  InstallationTools tools;
};

// Completes what the front end filled as a build start does: a user
// library's output file is its library name; its help file, when none is
// given (and always for a resident), too. Then the work paths, and log_file
// from `now` when write_log is set (otherwise log_file stays as it was).
void CompleteBuildSettings(BuildSettings& settings, time_t now);

// library_name with every blank replaced by "_": the name of a user
// library's archive and the prefix of its private names.
std::string LibraryPrefix(const BuildSettings& settings);

// Derives script_dir, logs_dir, asm_dir, obj_dir, lib_dir from project_dir
// and then descriptor_file, in that order (the build start's order).
void DeriveWorkPaths(BuildSettings& settings);

// The log file name of a build started at `start`:
// project_dir + "LOGS/Log_" + "%yyyy_%mm_%dd_%hh_%ii_%ss" + ".log".
std::string LogFileNameFor(const BuildSettings& settings, time_t start);

// The user's folder for project folders in /tmp: "/tmp/Quillon-" + the login
// name of the user running the program + "/" (the user number instead when
// the name is not a plain file name). Each user has a folder of their own,
// made with mode 0700 by the first build, so that no other user can prepare
// or change a project folder in it.
std::string TmpProjectRoot();

// The user's folder for project folders in the home folder, used when the
// one in /tmp is not theirs: $XDG_CACHE_HOME/quillon/ (default
// ~/.cache/quillon/). "" when neither variable names an absolute folder.
std::string HomeProjectRoot();

// `tmp_root` when it is missing or passes CheckProjectFolderIsOwn (or
// `home_root` is ""), else `home_root`: another user who made the folder in
// /tmp first cannot keep the user from building, since only they (or the
// administrator) could remove it from the sticky /tmp.
std::string ChooseProjectRoot(const std::string& tmp_root, const std::string& home_root);

// The folder under which project folders are proposed:
// ChooseProjectRoot(TmpProjectRoot(), HomeProjectRoot()).
std::string DefaultProjectRoot();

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

#endif  // QUILLON_CORE_BUILD_SETTINGS_H_
