#include "gui/profiles.h"

#include <string>

#include "core/compiler.h"
#include "preferences/app_prefs.h"
#include "preferences/language.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "gui/widget_table.h"
#include "gui/window_build.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

std::string NoProfileItem() { return "<" + LanguageText(kTextNone) + ">"; }

int ListOf(BuildProfileKind kind) {
  return kind == BuildProfileKind::kResident ? CmbResidentProfiles : CmbUserlibProfiles;
}

// The text of the selected item, or "" when none is selected.
std::string SelectedItem(WindowModel& w, int list) {
  const int selected = w.GetSelected(list);
  if (selected < 0) return "";
  return w.GetItemText(list, selected);
}

ProfileList RememberedAs(BuildProfileKind kind) {
  return kind == BuildProfileKind::kResident ? ProfileList::kResident : ProfileList::kUserlib;
}

// The position of item `name` in `list` (item 0, "<None>", excluded), or -1.
int FindItem(WindowModel& w, int list, const std::string& name) {
  const int count = w.CountItems(list);
  for (int i = 1; i < count; ++i) {
    if (w.GetItemText(list, i) == name) return i;
  }
  return -1;
}

// A profile just saved is in its list and selected, and is the one
// selected at the next start.
void ShowSavedProfile(WindowModel& w, int list, ProfileList remembered, const std::string& name) {
  int position = FindItem(w, list, name);
  if (position < 0) {
    w.AddItem(list, -1, name);
    position = w.CountItems(list) - 1;
  }
  w.SetSelected(list, position);
  StoreLastProfile(remembered, name);
}

// The name to save the window's settings under, or "" to save nothing. With
// a profile selected the user replaces it or saves under a new name; a new
// name that is taken already is replaced only on a Yes.
std::string NameToSaveUnder(WindowModel& w, Dialogs& d, int list, const std::string& proposal) {
  const std::string title = LanguageText(kTextTitle);
  if (w.GetSelected(list) > 0) {
    const std::string item = SelectedItem(w, list);
    const std::string question =
        ReplaceAll(LanguageTextOrEnglish(kTextProfileSelected), "%1", "\"" + item + "\"");
    const int choice =
        d.AskChoice(title, question, MessageIcon::kWarning,
                    {LanguageTextOrEnglish(kTextReplace), LanguageTextOrEnglish(kTextSaveUnderNewName)});
    if (choice == 0) return item;
    if (choice != 1) return "";
  }
  const std::string name = d.InputRequester(title, LanguageText(kTextNewProfileName), proposal);
  if (name.empty() || FindItem(w, list, name) < 0) return name;
  const std::string question = ReplaceAll(LanguageText(kTextProfileExists), "%1", "\"" + name + "\"");
  return d.AskYesNo(title, question, MessageIcon::kWarning) ? name : "";
}

// The one place where the profile records meet the window: the widget that
// shows each field of a build profile, per build tab.
struct ProfileWidget {
  // A row sets exactly one of the two member pointers. Load and save test text first and otherwise
  // go through box, so a row with both null would be undefined behaviour.
  std::string BuildProfile::*text;
  bool BuildProfile::*box;
  int widget;
};

// Load and save walk the same rows, so a row added here is carried both ways. A member without a
// row for the kind, such as help_file for a resident, keeps its BuildProfile default on saving.
const std::vector<ProfileWidget>& ProfileWidgets(BuildProfileKind kind) {
  using P = BuildProfile;
  static const std::vector<ProfileWidget> resident = {
      {&P::source, nullptr, StrResidentSource},
      {&P::lib_name, nullptr, StrResidentLibName},
      {&P::output, nullptr, StrResidentOutput},
      {&P::dir_project, nullptr, StrResidentDirProject},
      {nullptr, &P::unicode, ChkResidentUnicode},
      {nullptr, &P::thread_safe, ChkResidentThreadSafe},
      {nullptr, &P::log_file, ChkResidentLogFile},
      {nullptr, &P::bat_file, ChkResidentBatFile},
  };
  static const std::vector<ProfileWidget> userlib = {
      {&P::source, nullptr, StrUserlibSource},
      {&P::lib_name, nullptr, StrUserlibLibName},
      {&P::dir_project, nullptr, StrUserlibDirProject},
      {&P::help_file, nullptr, StrUserlibHelpFile},
      {nullptr, &P::unicode, ChkUserlibUnicode},
      {nullptr, &P::thread_safe, ChkUserlibThreadSafe},
      {nullptr, &P::log_file, ChkUserlibLogFile},
      {nullptr, &P::bat_file, ChkUserlibBatFile},
      {nullptr, &P::dont_build_lib, ChkUserlibDontBuildLib},
      {nullptr, &P::dont_keep_src_files, ChkUserlibDontKeepSrcFiles},
  };
  return kind == BuildProfileKind::kResident ? resident : userlib;
}

// The path profile's fields, in the order of PathProfileKeys().
constexpr int kPathWidgets[] = {StrPathPureBasic, StrPathPBCompiler, StrPathFasm, StrPathObj2Lib,
                                StrPathLibMaker};

void LoadBuildProfile(WindowModel& w, BuildProfileKind kind) {
  const int list = ListOf(kind);
  const int selected = w.GetSelected(list);
  if (selected < 1 || selected >= w.CountItems(list)) return;
  BuildProfile profile;
  ReadBuildProfile(kind, w.GetItemText(list, selected), "", &profile);
  StoreLastProfile(RememberedAs(kind), w.GetItemText(list, selected));
  for (const ProfileWidget& f : ProfileWidgets(kind)) {
    if (f.text) {
      w.SetText(f.widget, profile.*f.text);
    } else {
      w.SetState(f.widget, profile.*f.box ? 1 : 0);
    }
  }
}

void SaveBuildProfile(WindowModel& w, Dialogs& d, BuildProfileKind kind) {
  const int list = ListOf(kind);
  // No selection (as at start) saves under a new name, like "<None>".
  const std::string proposal = kind == BuildProfileKind::kUserlib ? w.GetText(StrUserlibLibName) : "";
  const std::string name = NameToSaveUnder(w, d, list, proposal);
  if (name.empty()) return;
  BuildProfile profile;
  for (const ProfileWidget& f : ProfileWidgets(kind)) {
    if (f.text) {
      profile.*f.text = w.GetText(f.widget);
    } else {
      profile.*f.box = w.GetState(f.widget) != 0;
    }
  }
  if (WriteBuildProfile(kind, name, profile)) ShowSavedProfile(w, list, RememberedAs(kind), name);
}

void SavePathProfile(WindowModel& w, Dialogs& d) {
  const std::string name = NameToSaveUnder(w, d, CmbPathProfiles, "");
  if (name.empty()) return;
  if (!PrefsCreate(PathProfileFile(name))) return;
  PrefsGroup(kPathProfileGroup);
  const std::vector<PathProfileKey>& keys = PathProfileKeys();
  for (size_t i = 0; i < keys.size(); ++i) PrefsWriteText(keys[i].key, w.GetText(kPathWidgets[i]));
  PrefsClose();
  ShowSavedProfile(w, CmbPathProfiles, ProfileList::kPath, name);
}

}  // namespace

void LoadPathProfile(WindowModel& w) {
  PrefsOpen(PathProfileFile(SelectedItem(w, CmbPathProfiles)));
  PrefsGroup(kPathProfileGroup);
  // Until a build has filled tools.purebasic_dir, the file defaults are empty.
  const std::string home = LastWindowBuildSettings().tools.purebasic_dir;
  auto below = [&](const char* rest) { return home.empty() ? std::string() : home + rest; };
  // The installation lookup starts "which": only when the key is missing.
  const char kMissing[] = "\x01";
  std::string purebasic = PrefsReadText("PureBasic", kMissing);
  if (purebasic == kMissing) purebasic = FindPureBasicPath();
  w.SetText(StrPathPureBasic, purebasic);
  w.SetText(StrPathPBCompiler, PrefsReadText("PBCompiler", below("compilers/pbcompiler")));
  w.SetText(StrPathFasm, PrefsReadText("PBFasm", below("compilers/fasm")));
  w.SetText(StrPathObj2Lib, PrefsReadText("PBObj2Lib", home.empty() ? "" : "/usr/bin/ar"));
  w.SetText(StrPathLibMaker, PrefsReadText("PBLibMaker", below("compilers/pblibrarymaker")));
  PrefsClose();
}

void FillPathProfiles(WindowModel& w) {
  w.ClearItems(CmbPathProfiles);
  w.AddItem(CmbPathProfiles, -1, NoProfileItem());
  const std::vector<std::string> profiles = ListPrefsFiles("profile_");
  for (const std::string& name : profiles) w.AddItem(CmbPathProfiles, -1, name);
  if (!profiles.empty()) {
    // The profile used last, else the first.
    const int last = FindItem(w, CmbPathProfiles, ReadLastProfile(ProfileList::kPath));
    w.SetSelected(CmbPathProfiles, last > 0 ? last : 1);
    LoadPathProfile(w);
  } else if (WriteDefaultPathProfile() == 1) {
    w.AddItem(CmbPathProfiles, 1, "Default");
    w.SetSelected(CmbPathProfiles, 1);
    LoadPathProfile(w);
  }
}

void FillBuildProfiles(WindowModel& w, BuildProfileKind kind) {
  const int list = ListOf(kind);
  w.ClearItems(list);
  w.AddItem(list, -1, NoProfileItem());
  if (PrefsOpen(BuildProfileFile(kind))) {
    for (const std::string& group : PrefsGroupNames()) w.AddItem(list, -1, group);
  }
  PrefsClose();
  // The profile used last comes back; without one nothing is selected.
  const int last = FindItem(w, list, ReadLastProfile(RememberedAs(kind)));
  if (last > 0) {
    w.SetSelected(list, last);
    LoadBuildProfile(w, kind);
  }
}

void OnProfileButton(WindowModel& w, Dialogs& d, int widget, const ValidateToolPathFn& validate) {
  switch (widget) {
    case BtnPathProfileLoad:
      // Loading replaces the five tool paths shown.
      if (w.GetState(ChkAlwaysAsk) != 0 &&
          !d.AskYesNo(LanguageText(kTextTitle), LanguageText(kTextAskLoadProfile), MessageIcon::kWarning)) {
        return;
      }
      LoadPathProfile(w);
      if (w.GetSelected(CmbPathProfiles) > 0)
        StoreLastProfile(ProfileList::kPath, SelectedItem(w, CmbPathProfiles));
      if (validate) {
        for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) validate(w, field);
      }
      break;
    case BtnPathProfileSave:
      SavePathProfile(w, d);
      break;
    case BtnResidentProfileLoad:
      LoadBuildProfile(w, BuildProfileKind::kResident);
      break;
    case BtnResidentProfileSave:
      SaveBuildProfile(w, d, BuildProfileKind::kResident);
      break;
    case BtnUserlibProfileLoad:
      LoadBuildProfile(w, BuildProfileKind::kUserlib);
      break;
    case BtnUserlibProfileSave:
      SaveBuildProfile(w, d, BuildProfileKind::kUserlib);
      break;
    default:
      break;
  }
}
