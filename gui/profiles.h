// Profiles: named sets of the window's contents. Path profiles hold the five
// tool paths (one file each); resident and user-library profiles hold a build
// tab's fields (one group each in the kind's file). All files live in
// "Prefs/" under the working directory.
#ifndef QUILLON_GUI_PROFILES_H_
#define QUILLON_GUI_PROFILES_H_

#include <functional>
#include <string>

#include "preferences/profile_files.h"
#include "gui/window_model.h"

// Sets the lamp of a path field (58 to 62); the window provides it.
using ValidateToolPathFn = std::function<void(WindowModel&, int field)>;

// Fills list 36 with "<" + text 0 + ">" and the path profiles found in
// "Prefs/", then selects and loads the first one; at a first start (none
// found) writes and loads the "Default" profile from the found installation.
void FillPathProfiles(WindowModel& window);

// Fills list 37 (resident) or 38 (user library) from the kind's file.
void FillBuildProfiles(WindowModel& window, BuildProfileKind kind);

// Fills fields 58 to 62 from the path profile selected in list 36.
void LoadPathProfile(WindowModel& window);

// The six profile buttons: 5 / 6 (load / save a path profile), 9 / 10
// (resident), 16 / 17 (user library). Button 5 re-validates the five paths
// with `validate`.
void OnProfileButton(WindowModel& window, Dialogs& dialogs, int widget,
                     const ValidateToolPathFn& validate);

#endif  // QUILLON_GUI_PROFILES_H_
