#include "core/build_settings.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/date_mask.h"
#include "core/project_folder.h"
#include "core/safe_name.h"
#include "core/text_util.h"

void CompleteBuildSettings(BuildSettings& settings, time_t now) {
  const bool resident = settings.kind == BuildKind::kResident;
  if (!resident) settings.output_file = settings.library_name;
  if (resident || settings.help_file.empty()) settings.help_file = settings.library_name;
  DeriveWorkPaths(settings);
  if (settings.write_log) settings.log_file = LogFileNameFor(settings, now);
}

std::string LibraryPrefix(const BuildSettings& settings) {
  std::string prefix = settings.library_name;
  std::replace(prefix.begin(), prefix.end(), ' ', '_');
  return prefix;
}

void DeriveWorkPaths(BuildSettings& settings) {
  settings.script_dir = settings.project_dir + "BAT/";
  settings.logs_dir = settings.project_dir + "LOGS/";
  settings.asm_dir = settings.project_dir + "ASM/";
  settings.obj_dir = settings.project_dir + "OBJ/";
  settings.lib_dir = settings.project_dir + "LIB/";
  settings.descriptor_file = settings.lib_dir + settings.library_name + ".desc";
}

std::string LogFileNameFor(const BuildSettings& settings, time_t start) {
  return settings.project_dir + "LOGS/Log_" + FormatDate("%yyyy_%mm_%dd_%hh_%ii_%ss", start) + ".log";
}

std::string TmpProjectRoot() {
  const uid_t uid = geteuid();
  std::string name = UserNameOf(uid);
  bool plain = IsSafeFileName(name) && name[0] != '.';
  for (char c : name) {
    if (c == ' ' || c == '\'' || c == '\\') plain = false;
  }
  if (!plain) name = std::to_string(uid);
  return "/tmp/Quillon-" + name + "/";
}

std::string HomeProjectRoot() {
  if (const char* cache = getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return WithoutTrailingSlash(cache) + "/quillon/";
  }
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') {
    return WithoutTrailingSlash(home) + "/.cache/quillon/";
  }
  return "";
}

std::string ChooseProjectRoot(const std::string& tmp_root, const std::string& home_root) {
  // Missing, it is made by the first build, with the checks of every build.
  struct stat st;
  if (home_root.empty() || lstat(WithoutTrailingSlash(tmp_root).c_str(), &st) != 0) return tmp_root;
  return CheckProjectFolderIsOwn(tmp_root, nullptr) == 0 ? tmp_root : home_root;
}

std::string DefaultProjectRoot() { return ChooseProjectRoot(TmpProjectRoot(), HomeProjectRoot()); }

std::string SourceBaseName(const std::string& source) { return std::string(FileBaseName(source)); }

std::string DefaultProjectDir(const std::string& name) {
  // A source named ".pb" or "...pb" must not propose the root folder itself
  // or the folder above it, whose work folders Step 0 would clear.
  return DefaultProjectRoot() + (IsSafeFileName(name) ? name : std::string("Unnamed")) + "/";
}

std::string ProposedProjectDir(const std::string& source) {
  return DefaultProjectDir(SourceBaseName(source));
}
