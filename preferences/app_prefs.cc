/*
 * Keeps the application options in step with their file, through the one preferences file that can
 * be open at a time. Loading writes a default file where none exists, then reads it back like any
 * other, and the stored language picks the text table. Storing touches only the jobs key.
 */
#include "preferences/app_prefs.h"

#include <sys/stat.h>

#include <algorithm>

#include "preferences/prefs.h"

AppPreferences gAppPreferences;

bool LoadAppPreferences(const MissingLanguageHandler& on_missing) {
  struct stat st;
  if (stat(kAppPrefsFile, &st) != 0 || S_ISDIR(st.st_mode)) {
    PrefsCreate(kAppPrefsFile);
    PrefsGroup("Main");
    PrefsWriteNumber("AlwaysAskBeforeLoadingProject", 0);
    PrefsWriteText("Language", "English");
    // Closing is what puts the new file on disk, so it must come before the PrefsOpen below.
    PrefsClose();
    gAppPreferences.AlwaysAskBeforeLoadingProject = 0;
    gAppPreferences.Language = "English";
  }
  if (PrefsOpen(kAppPrefsFile)) {
    PrefsGroup("Main");
    gAppPreferences.AlwaysAskBeforeLoadingProject = PrefsReadNumber("AlwaysAskBeforeLoadingProject", 0);
    // An existing file without the key means French, the tool's first language.
    gAppPreferences.Language = PrefsReadText("Language", "French");
    gAppPreferences.Jobs = std::max<int32_t>(0, PrefsReadNumber(kJobsPreferenceKey, 0));
  } else {
    gAppPreferences.AlwaysAskBeforeLoadingProject = 0;
    gAppPreferences.Language = "English";
    gAppPreferences.Jobs = 0;
  }
  PrefsClose();
  return LoadLanguageTable(gAppPreferences.Language, on_missing);
}

void StoreJobsPreference(int32_t jobs) {
  jobs = std::max<int32_t>(0, jobs);
  PrefsOpen(kAppPrefsFile);
  PrefsGroup("Main");
  PrefsWriteNumber(kJobsPreferenceKey, jobs);
  PrefsClose();
  gAppPreferences.Jobs = jobs;
}
