#include "gui/profiles.h"

#include <string>

#include "core/compiler.h"
#include "core/settings.h"
#include "gui/language.h"
#include "gui/prefs.h"
#include "gui/prefs_location.h"
#include "gui/widget_table.h"

namespace {

std::string NoProfileItem() { return "<" + LanguageText(0) + ">"; }

int ListOf(BuildProfileKind kind) {
  return kind == BuildProfileKind::kResident ? CmbResidentProfiles : CmbUserlibProfiles;
}

// The text of the selected item, or "" when none is selected.
std::string SelectedItem(WindowModel& w, int list) {
  const int selected = w.GetSelected(list);
  if (selected < 0) return "";
  return w.GetItemText(list, selected);
}

void LoadBuildProfile(WindowModel& w, BuildProfileKind kind) {
  const int list = ListOf(kind);
  const int selected = w.GetSelected(list);
  if (selected < 1 || selected >= w.CountItems(list)) return;
  BuildProfileValues values;
  ReadBuildProfile(kind, w.GetItemText(list, selected), "", &values);
  for (const ProfileKey& k : BuildProfileKeys(kind)) {
    if (k.type == ProfileValue::kText) {
      w.SetText(k.widget, values.texts[k.widget]);
    } else {
      w.SetState(k.widget, values.boxes[k.widget]);
    }
  }
}

void SaveBuildProfile(WindowModel& w, Dialogs& d, BuildProfileKind kind) {
  const int list = ListOf(kind);
  std::string name;
  if (w.GetSelected(list) == 0) {
    const std::string proposal = kind == BuildProfileKind::kUserlib ? w.GetText(StrUserlibLibName) : "";
    name = d.InputRequester(LanguageText(1), LanguageText(42), proposal);
  } else {
    name = SelectedItem(w, list);
  }
  if (name.empty()) return;
  // Opened for update: a missing profile file is never created.
  PrefsOpen(BuildProfileFile(kind));
  PrefsGroup(name);
  for (const ProfileKey& k : BuildProfileKeys(kind)) {
    if (k.type == ProfileValue::kText) {
      PrefsWriteText(k.key, w.GetText(k.widget));
    } else {
      PrefsWriteNumber(k.key, w.GetState(k.widget) != 0 ? 1 : 0);
    }
  }
  PrefsClose();
}

void SavePathProfile(WindowModel& w, Dialogs& d) {
  std::string name;
  if (w.GetSelected(CmbPathProfiles) == 0) {
    name = d.InputRequester(LanguageText(1), LanguageText(42), "");
  } else {
    const std::string item = SelectedItem(w, CmbPathProfiles);
    std::string question = LanguageText(33);
    const std::string quoted = "\"" + item + "\"";
    for (size_t pos = question.find("%1"); pos != std::string::npos;
         pos = question.find("%1", pos + quoted.size())) {
      question.replace(pos, 2, quoted);
    }
    if (d.AskYesNo(LanguageText(1), question)) name = item;
  }
  if (name.empty()) return;
  if (!PrefsCreate(PathProfileFile(name))) return;
  PrefsGroup(kPathProfileGroup);
  for (const ProfileKey& k : PathProfileKeys()) PrefsWriteText(k.key, w.GetText(k.widget));
  PrefsClose();
}

}  // namespace

bool ReadBuildProfile(BuildProfileKind kind, const std::string& name, const std::string& base,
                      BuildProfileValues* values) {
  // A group that is not found reads every key as its default.
  const bool opened = PrefsOpen(base + BuildProfileFile(kind));
  const bool found = PrefsGroup(name) && opened;
  for (const ProfileKey& k : BuildProfileKeys(kind)) {
    if (k.type == ProfileValue::kText) {
      values->texts[k.widget] = PrefsReadText(k.key, "");
    } else {
      values->boxes[k.widget] = PrefsReadNumber(k.key, 0) != 0 ? 1 : 0;
    }
  }
  PrefsClose();
  return found;
}

int WriteDefaultPathProfile() {
  const std::string h = FindPureBasicPath();
  if (h.empty()) return 0;
  if (!PrefsCreate(PathProfileFile("Default"))) return 0;
  PrefsGroup(kPathProfileGroup);
  PrefsWriteText("PureBasic", h);
  PrefsWriteText("PBCompiler", h + "compilers/pbcompiler");
  PrefsWriteText("PBFasm", h + "compilers/fasm");
  PrefsWriteText("PBObj2Lib", "/usr/bin/ar");
  PrefsWriteText("PBLibMaker", h + "compilers/pblibrarymaker");
  PrefsClose();
  return 1;
}

void LoadPathProfile(WindowModel& w) {
  PrefsOpen(PathProfileFile(SelectedItem(w, CmbPathProfiles)));
  PrefsGroup(kPathProfileGroup);
  // Until a build has filled sPureBasic_Path, the file defaults are empty.
  const std::string home = gConf.sPureBasic_Path;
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
    w.SetSelected(CmbPathProfiles, 1);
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
}

void OnProfileButton(WindowModel& w, Dialogs& d, int widget, const ValidateToolPathFn& validate) {
  switch (widget) {
    case BtnPathProfileLoad:
      if (w.GetState(ChkAlwaysAsk) != 0 && !d.AskYesNo(LanguageText(1), LanguageText(41))) return;
      LoadPathProfile(w);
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
