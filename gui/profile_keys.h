// The keys of the three kinds of profile and the window widget each one
// stores. The window's profile buttons and the headless command's
// --path-profile / --profile read the same tables.
#ifndef QUILLON_GUI_PROFILE_KEYS_H_
#define QUILLON_GUI_PROFILE_KEYS_H_

#include <string>
#include <vector>

enum class ProfileValue { kText, kBox };

struct ProfileKey {
  const char* key;
  int widget;
  ProfileValue type;
};

enum class BuildProfileKind { kResident, kUserlib };

// "Prefs/Profile_" + name + ".ini", group "PATH".
inline constexpr char kPathProfileGroup[] = "PATH";
std::string PathProfileFile(const std::string& name);
const std::vector<ProfileKey>& PathProfileKeys();

// "Prefs/QuillonGUI_ProfilesResident.ini" or "Prefs/QuillonGUI_ProfilesUserLib.ini",
// one group per profile. Note that "Batch" holds the log-file box and "Log"
// the batch-script box.
std::string BuildProfileFile(BuildProfileKind kind);
const std::vector<ProfileKey>& BuildProfileKeys(BuildProfileKind kind);

#endif  // QUILLON_GUI_PROFILE_KEYS_H_
