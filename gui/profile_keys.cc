/*
 * Describes how profiles are stored: which file holds a profile, and which key in it belongs to
 * which widget. Each table row also says whether the widget's value is a text or a check box, so
 * code that loads or saves can walk a table instead of naming widgets. File names are relative,
 * under "Prefs/".
 */
#include "gui/profile_keys.h"

#include "gui/widget_table.h"

// Each path profile has a file of its own: "Home" gives "Prefs/Profile_Home.ini".
std::string PathProfileFile(const std::string& name) { return "Prefs/Profile_" + name + ".ini"; }

const std::vector<ProfileKey>& PathProfileKeys() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<ProfileKey> keys = {
      {"PureBasic", StrPathPureBasic, ProfileValue::kText},
      {"PBCompiler", StrPathPBCompiler, ProfileValue::kText},
      {"PBFasm", StrPathFasm, ProfileValue::kText},
      {"PBObj2Lib", StrPathObj2Lib, ProfileValue::kText},
      {"PBLibMaker", StrPathLibMaker, ProfileValue::kText},
  };
  return keys;
}

std::string BuildProfileFile(BuildProfileKind kind) {
  return kind == BuildProfileKind::kResident ? "Prefs/QuillonGUI_ProfilesResident.ini"
                                             : "Prefs/QuillonGUI_ProfilesUserLib.ini";
}

const std::vector<ProfileKey>& BuildProfileKeys(BuildProfileKind kind) {
  static const std::vector<ProfileKey> resident = {
      {"Source", StrResidentSource, ProfileValue::kText},
      {"Unicode", ChkResidentUnicode, ProfileValue::kBox},
      {"Threadsafe", ChkResidentThreadSafe, ProfileValue::kBox},
      {"Batch", ChkResidentLogFile, ProfileValue::kBox},
      {"Log", ChkResidentBatFile, ProfileValue::kBox},
      {"LibName", StrResidentLibName, ProfileValue::kText},
      {"OutputFile", StrResidentOutput, ProfileValue::kText},
      {"DirProject", StrResidentDirProject, ProfileValue::kText},
  };
  // Unlike the resident table, this one has DontBuildLib, DontKeepSrcFiles and HelpFile, but no
  // OutputFile.
  static const std::vector<ProfileKey> userlib = {
      {"Source", StrUserlibSource, ProfileValue::kText},
      {"Unicode", ChkUserlibUnicode, ProfileValue::kBox},
      {"Threadsafe", ChkUserlibThreadSafe, ProfileValue::kBox},
      {"Batch", ChkUserlibLogFile, ProfileValue::kBox},
      {"Log", ChkUserlibBatFile, ProfileValue::kBox},
      {"DontBuildLib", ChkUserlibDontBuildLib, ProfileValue::kBox},
      {"DontKeepSrcFiles", ChkUserlibDontKeepSrcFiles, ProfileValue::kBox},
      {"LibName", StrUserlibLibName, ProfileValue::kText},
      {"DirProject", StrUserlibDirProject, ProfileValue::kText},
      {"HelpFile", StrUserlibHelpFile, ProfileValue::kText},
  };
  return kind == BuildProfileKind::kResident ? resident : userlib;
}
