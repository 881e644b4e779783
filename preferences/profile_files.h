// The profile files: path profiles ("Prefs/Profile_" + name + ".ini", one
// file each, group "PATH") and the build profiles of the two build kinds
// ("Prefs/QuillonGUI_ProfilesResident.ini" / "...UserLib.ini", one group per
// profile). The window and the headless command read them into the plain
// records below; the window maps the records to its widgets, the headless
// command to the build's settings (ApplyPathProfile, ApplyBuildProfile).
#ifndef QUILLON_PREFERENCES_PROFILE_FILES_H_
#define QUILLON_PREFERENCES_PROFILE_FILES_H_

#include <string>
#include <vector>

#include "core/build_settings.h"

enum class BuildProfileKind { kResident, kUserlib };

// The five tool paths, in the order of the window's fields.
struct PathProfile {
  std::string purebasic;
  std::string compiler;
  std::string fasm;
  std::string ar;
  std::string libmaker;
};

// One build tab's stored fields. A resident profile leaves the user-library
// fields (help file, the two user-library boxes) empty, a user-library one
// the output file.
struct BuildProfile {
  std::string source;
  std::string lib_name;
  std::string output;
  std::string dir_project;
  std::string help_file;
  bool unicode = false;
  bool thread_safe = false;
  bool log_file = false;
  bool bat_file = false;
  bool dont_build_lib = false;
  bool dont_keep_src_files = false;
};

inline constexpr char kPathProfileGroup[] = "PATH";
std::string PathProfileFile(const std::string& name);

struct PathProfileKey {
  const char* key;
  std::string PathProfile::*field;
};
const std::vector<PathProfileKey>& PathProfileKeys();

// A key of a build profile and the record field it fills: exactly one of
// `text` and `box` is set.
struct BuildProfileKey {
  const char* key;
  std::string BuildProfile::*text;
  bool BuildProfile::*box;
};

// Note that "Batch" holds the log-file box and "Log" the batch-script box.
std::string BuildProfileFile(BuildProfileKind kind);
const std::vector<BuildProfileKey>& BuildProfileKeys(BuildProfileKind kind);

// Reads the build profile `name` of the kind's file below `base` (the folder
// holding "Prefs/", "" for the working directory). Returns whether the file
// holds such a profile; `profile` gets every key either way ("" and false
// for keys the profile lacks).
bool ReadBuildProfile(BuildProfileKind kind, const std::string& name, const std::string& base,
                      BuildProfile* profile);

// Writes the build profile `name` into the kind's file (the group is
// replaced key by key; the other profiles stay), creating the file when it
// does not exist yet. Returns false when the file could not be opened or
// written.
bool WriteBuildProfile(BuildProfileKind kind, const std::string& name, const BuildProfile& profile);

// Reads the path profile file `file`. Returns false when it cannot be read;
// keys it lacks come back "".
bool ReadPathProfile(const std::string& file, PathProfile* profile);

// The tool paths the profile gives go into `tools`; a path it lacks leaves
// the field as it is.
void ApplyPathProfile(const PathProfile& profile, InstallationTools& tools);

// The settings the build profile gives go into `settings`, for a build of
// `settings.kind`: the names and the folder it gives (one it lacks leaves the
// field as it is) and its boxes. A resident takes no user-library box from
// a profile.
void ApplyBuildProfile(const BuildProfile& profile, BuildSettings& settings);

// Writes "Prefs/Profile_Default.ini" from the installation found by the
// compiler discovery. Returns 1 when written, 0 when none was found.
int WriteDefaultPathProfile();

#endif  // QUILLON_PREFERENCES_PROFILE_FILES_H_
