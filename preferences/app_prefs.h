// The application options, kept in "Prefs/QuillonGUI_Prefs.ini" (group
// "Main"): whether loading a path profile asks first, the language, and how
// many assembler runs a build keeps going side by side.
#ifndef QUILLON_PREFERENCES_APP_PREFS_H_
#define QUILLON_PREFERENCES_APP_PREFS_H_

#include <cstdint>
#include <string>

#include "preferences/language.h"
#include "preferences/profile_files.h"

inline constexpr char kAppPrefsFile[] = "Prefs/QuillonGUI_Prefs.ini";

struct AppPreferences {
  int32_t AlwaysAskBeforeLoadingProject = 0;  // 1: confirm before loading a path profile
  std::string Language;                       // selects "Prefs/Lng_" + Language + ".ini"
  int32_t Jobs = 0;  // key "Jobs": assembler runs side by side, 0 (or no key): one per processor
};

inline constexpr char kJobsPreferenceKey[] = "Jobs";

extern AppPreferences gAppPreferences;

// Run once at start: creates the options file with its defaults when it is
// missing, reads the options into gAppPreferences (option 0 and "English"
// when the file cannot be read), then loads the language table. A missing
// language file goes to `on_missing`, which normally ends the program.
// Returns false only when the language file was missing.
bool LoadAppPreferences(const MissingLanguageHandler& on_missing);

// Stores the jobs option (a negative value is stored as 0) in the options
// file and in gAppPreferences; a build takes it as BuildSettings::jobs.
void StoreJobsPreference(int32_t jobs);

// The tool paths of the last run, kept in the options file (group
// "LastToolPaths", with the keys of a path profile) so that paths set by
// hand come back at the next start without a profile. Returns false when
// none are stored.
inline constexpr char kLastToolPathsGroup[] = "LastToolPaths";
bool ReadLastToolPaths(PathProfile* paths);
void StoreLastToolPaths(const PathProfile& paths);

// The profile last loaded or saved in each of the window's three lists
// (keys "LastPathProfile", "LastResidentProfile", "LastUserlibProfile" of
// group "Main"), selected again at the next start. "" when none.
enum class ProfileList { kPath, kResident, kUserlib };
std::string ReadLastProfile(ProfileList list);
void StoreLastProfile(ProfileList list, const std::string& name);

#endif  // QUILLON_PREFERENCES_APP_PREFS_H_
