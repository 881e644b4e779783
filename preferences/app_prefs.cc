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

bool ReadLastToolPaths(PathProfile* paths) {
  bool stored = false;
  if (PrefsOpen(kAppPrefsFile) && PrefsGroup(kLastToolPathsGroup)) {
    // A key that is missing keeps what the caller had.
    const char kMissing[] = "\x01";
    for (const PathProfileKey& key : PathProfileKeys()) {
      const std::string value = PrefsReadText(key.key, kMissing);
      if (value == kMissing) continue;
      paths->*key.field = value;
      stored = true;
    }
  }
  PrefsClose();
  return stored;
}

void StoreLastToolPaths(const PathProfile& paths) {
  PathProfile stored;
  if (ReadLastToolPaths(&stored) && stored.purebasic == paths.purebasic &&
      stored.compiler == paths.compiler && stored.fasm == paths.fasm && stored.ar == paths.ar &&
      stored.libmaker == paths.libmaker) {
    return;  // unchanged: the file is not rewritten
  }
  PrefsOpenOrNew(kAppPrefsFile);
  PrefsGroup(kLastToolPathsGroup);
  for (const PathProfileKey& key : PathProfileKeys()) PrefsWriteText(key.key, paths.*key.field);
  PrefsClose();
}

namespace {
const char* LastProfileKey(ProfileList list) {
  switch (list) {
    case ProfileList::kPath:
      return "LastPathProfile";
    case ProfileList::kResident:
      return "LastResidentProfile";
    case ProfileList::kUserlib:
      return "LastUserlibProfile";
  }
  return "";
}
}  // namespace

std::string ReadLastProfile(ProfileList list) {
  std::string name;
  if (PrefsOpen(kAppPrefsFile)) {
    PrefsGroup("Main");
    name = PrefsReadText(LastProfileKey(list), "");
  }
  PrefsClose();
  return name;
}

void StoreLastProfile(ProfileList list, const std::string& name) {
  if (ReadLastProfile(list) == name) return;
  PrefsOpenOrNew(kAppPrefsFile);
  PrefsGroup("Main");
  PrefsWriteText(LastProfileKey(list), name);
  PrefsClose();
}
