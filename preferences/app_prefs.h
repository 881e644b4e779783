// The application options, kept in "Prefs/QuillonGUI_Prefs.ini" (group
// "Main"): whether loading a path profile asks first, and the language.
#ifndef QUILLON_PREFERENCES_APP_PREFS_H_
#define QUILLON_PREFERENCES_APP_PREFS_H_

#include <cstdint>
#include <string>

#include "preferences/language.h"

inline constexpr char kAppPrefsFile[] = "Prefs/QuillonGUI_Prefs.ini";

struct AppPreferences {
  int32_t AlwaysAskBeforeLoadingProject = 0;  // 1: confirm before loading a path profile
  std::string Language;                       // selects "Prefs/Lng_" + Language + ".ini"
};

extern AppPreferences gAppPreferences;

// Run once at start: creates the options file with its defaults when it is
// missing, reads the options into gAppPreferences (option 0 and "English"
// when the file cannot be read), then loads the language table. A missing
// language file goes to `on_missing`, which normally ends the program.
// Returns false only when the language file was missing.
bool LoadAppPreferences(const MissingLanguageHandler& on_missing);

#endif  // QUILLON_PREFERENCES_APP_PREFS_H_
