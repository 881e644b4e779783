// The check that the window's Check and Start buttons run on a build tab:
// every problem that would stop the build, as lines in the window's
// language, each saying what is wrong and, where it can, what to do.
#ifndef QUILLON_GUI_SETTINGS_CHECK_H_
#define QUILLON_GUI_SETTINGS_CHECK_H_

#include <string>
#include <vector>

#include "preferences/profile_files.h"

struct TabSettings {
  bool resident = false;
  PathProfile tools;
  std::string source;
  std::string lib_name;
  std::string output;  // resident only
  std::string dir_project;
  bool dont_build_lib = false;       // user library only
  bool dont_keep_src_files = false;  // user library only: the box state
};

// The problems, in this order: the five tools (each with the reason), the
// source, the names, the project directory (given, free of double quotes,
// and a folder that exists or can be made, and can be written), then boxes
// that contradict each other. Empty when the build may start.
std::vector<std::string> TabSettingsProblems(const TabSettings& settings);

// Whether `dir` is a folder this user may write in, or can be made: its
// nearest existing ancestor is a folder this user may write in.
bool FolderCanBeWritten(const std::string& dir);

#endif  // QUILLON_GUI_SETTINGS_CHECK_H_
