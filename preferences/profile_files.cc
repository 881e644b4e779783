#include "preferences/profile_files.h"

#include "core/compiler.h"
#include "preferences/prefs.h"

std::string PathProfileFile(const std::string& name) { return "Prefs/Profile_" + name + ".ini"; }

const std::vector<PathProfileKey>& PathProfileKeys() {
  static const std::vector<PathProfileKey> keys = {
      {"PureBasic", &PathProfile::purebasic},  {"PBCompiler", &PathProfile::compiler},
      {"PBFasm", &PathProfile::fasm},          {"PBObj2Lib", &PathProfile::ar},
      {"PBLibMaker", &PathProfile::libmaker},
  };
  return keys;
}

std::string BuildProfileFile(BuildProfileKind kind) {
  return kind == BuildProfileKind::kResident ? "Prefs/QuillonGUI_ProfilesResident.ini"
                                             : "Prefs/QuillonGUI_ProfilesUserLib.ini";
}

// Returns the table for the kind. A record field missing from it is neither read nor written: the
// resident table has no "HelpFile", so reading a resident profile leaves `help_file` as the caller
// had it.
const std::vector<BuildProfileKey>& BuildProfileKeys(BuildProfileKind kind) {
  using P = BuildProfile;
  static const std::vector<BuildProfileKey> resident = {
      {"Source", &P::source, nullptr},
      {"Unicode", nullptr, &P::unicode},
      {"Threadsafe", nullptr, &P::thread_safe},
      {"Batch", nullptr, &P::log_file},
      {"Log", nullptr, &P::bat_file},
      {"LibName", &P::lib_name, nullptr},
      {"OutputFile", &P::output, nullptr},
      {"DirProject", &P::dir_project, nullptr},
  };
  static const std::vector<BuildProfileKey> userlib = {
      {"Source", &P::source, nullptr},
      {"Unicode", nullptr, &P::unicode},
      {"Threadsafe", nullptr, &P::thread_safe},
      {"Batch", nullptr, &P::log_file},
      {"Log", nullptr, &P::bat_file},
      {"DontBuildLib", nullptr, &P::dont_build_lib},
      {"DontKeepSrcFiles", nullptr, &P::dont_keep_src_files},
      {"LibName", &P::lib_name, nullptr},
      {"DirProject", &P::dir_project, nullptr},
      {"HelpFile", &P::help_file, nullptr},
  };
  return kind == BuildProfileKind::kResident ? resident : userlib;
}

bool ReadBuildProfile(BuildProfileKind kind, const std::string& name, const std::string& base,
                      BuildProfile* profile) {
  // A group that is not found reads every key as its default.
  const bool opened = PrefsOpen(base + BuildProfileFile(kind));
  // PrefsGroup stands first so that it runs even after a failed open; with the operands swapped,
  // the short circuit would skip it before the reads below.
  const bool found = PrefsGroup(name) && opened;
  for (const BuildProfileKey& k : BuildProfileKeys(kind)) {
    if (k.text) {
      profile->*k.text = PrefsReadText(k.key, "");
    } else {
      // Any nonzero number counts as ticked, though saving writes only 1 or 0.
      profile->*k.box = PrefsReadNumber(k.key, 0) != 0;
    }
  }
  PrefsClose();
  return found;
}

bool WriteBuildProfile(BuildProfileKind kind, const std::string& name, const BuildProfile& profile) {
  // The kind's file does not exist before its first profile is saved.
  if (!PrefsOpenOrNew(BuildProfileFile(kind))) {
    PrefsClose();
    return false;
  }
  PrefsGroup(name);
  for (const BuildProfileKey& k : BuildProfileKeys(kind)) {
    if (k.text) {
      PrefsWriteText(k.key, profile.*k.text);
    } else {
      PrefsWriteNumber(k.key, profile.*k.box ? 1 : 0);
    }
  }
  // Success is decided by the close; the results of the group and write calls are not looked at.
  return PrefsClose();
}

bool ReadPathProfile(const std::string& file, PathProfile* profile) {
  if (!PrefsOpen(file)) {
    PrefsClose();
    return false;
  }
  PrefsGroup(kPathProfileGroup);
  for (const PathProfileKey& k : PathProfileKeys()) profile->*k.field = PrefsReadText(k.key, "");
  PrefsClose();
  return true;
}

int WriteDefaultPathProfile() {
  const std::string h = FindPureBasicPath();
  if (h.empty()) return 0;
  if (!PrefsCreate(PathProfileFile("Default"))) return 0;
  PrefsGroup(kPathProfileGroup);
  // These keys must match the ones in PathProfileKeys, or ReadPathProfile gives "" for them. The
  // found folder is joined without a separator, so it has to end in a slash: "/opt/pb/" gives
  // "/opt/pb/compilers/fasm".
  PrefsWriteText("PureBasic", h);
  PrefsWriteText("PBCompiler", h + "compilers/pbcompiler");
  PrefsWriteText("PBFasm", h + "compilers/fasm");
  PrefsWriteText("PBObj2Lib", "/usr/bin/ar");
  PrefsWriteText("PBLibMaker", h + "compilers/pblibrarymaker");
  PrefsClose();
  return 1;
}

namespace {

void SetGiven(std::string& field, const std::string& value) {
  if (!value.empty()) field = value;
}

}  // namespace

void ApplyPathProfile(const PathProfile& profile, InstallationTools& tools) {
  SetGiven(tools.purebasic_dir, profile.purebasic);
  SetGiven(tools.compiler, profile.compiler);
  SetGiven(tools.fasm, profile.fasm);
  SetGiven(tools.archiver, profile.ar);
  SetGiven(tools.library_maker, profile.libmaker);
}

void ApplyBuildProfile(const BuildProfile& profile, BuildSettings& settings) {
  SetGiven(settings.library_name, profile.lib_name);
  SetGiven(settings.output_file, profile.output);
  SetGiven(settings.project_dir, profile.dir_project);
  SetGiven(settings.help_file, profile.help_file);
  settings.unicode = profile.unicode;
  settings.thread_safe = profile.thread_safe;
  settings.write_log = profile.log_file;
  settings.write_script = profile.bat_file;
  if (settings.kind == BuildKind::kUserLibrary) {
    settings.run_library_maker = !profile.dont_build_lib;
    settings.keep_work_folders = !profile.dont_keep_src_files;
  }
}
