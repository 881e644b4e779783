/*
 * Picks the directory in which the relative path "Prefs/" resolves, and reads or fills the folder
 * found there. ChoosePrefsBase tries the working directory, then the program's folder, then the
 * user's configuration folder; only the last is created and seeded. It returns the base without
 * changing directory, while ListPrefsFiles opens "Prefs/" relative to the working directory, so
 * the caller must have moved to the base first. AbsolutePath resolves against the current
 * directory and so belongs before that move.
 */
#include "preferences/prefs_location.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fnmatch.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/work_dirs.h"
#include "core/text_util.h"
#include "preferences/safe_write.h"

namespace {

// lstat does not follow links, so even a dangling symbolic link counts as existing and seeding
// leaves it alone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExeDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  // readlink does not end the text with a zero byte, so the string is built from the returned
  // length.
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error gives up before anything is written, so a partly read file is never stored as the
  // copy.
  return !in.bad() && SafeWriteFile(to, content, /*create_missing=*/true, nullptr);
}

// Only `text` is folded; the prefix must arrive in lower case or its letters never match.
bool StartsWithIgnoringCase(const std::string& text, const std::string& lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (FoldAscii(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string ShippedPrefsDir() {
  const std::string exe_dir = ExeDir();
  const std::vector<std::string> candidates = {exe_dir + "share/quillon/Prefs/",
                                               exe_dir + "../share/quillon/Prefs/"};
  for (const std::string& c : candidates) {
    // With an unknown program folder the candidates would be relative and could match a share/
    // folder in the working directory.
    if (!exe_dir.empty() && IsDirectory(c)) return c;
  }
  return "";
}

void SeedLanguageFiles(const std::string& from_dir, const std::string& to_dir) {
  DIR* d = opendir(from_dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 8 || name.compare(0, 4, "Lng_") != 0 ||
        name.compare(name.size() - 4, 4, ".ini") != 0) {
      continue;
    }
    if (!Exists(to_dir + name)) CopyFile(from_dir + name, to_dir + name);
  }
  closedir(d);
}

bool IsQuillonPrefsFolder(const std::string& dir) {
  if (!IsDirectory(dir)) return false;
  if (IsPlainFile(dir + "QuillonGUI_Prefs.ini")) return true;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // More than 8 characters means at least one between "Lng_" and ".ini": "Lng_.ini" has exactly
    // 8 and does not count.
    if (name.size() > 8 && name.compare(0, 4, "Lng_") == 0 &&
        name.compare(name.size() - 4, 4, ".ini") == 0 && IsPlainFile(dir + name)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string ChoosePrefsBase() {
  // The PureBasic IDE starts its tools in the folder of the file being
  // edited, which may well hold a Prefs/ folder of the user's own project:
  // only a folder with Quillon's files in it is Quillon's.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) != nullptr) {
    std::string base = cwd;
    // getcwd gives no trailing slash except for the root directory itself.
    if (base.empty() || base.back() != '/') base += '/';
    if (IsQuillonPrefsFolder(base + "Prefs/")) return base;
  }
  // A copy kept in a folder of its own, with its Prefs/ beside the program.
  const std::string exe_dir = ExeDir();
  if (!exe_dir.empty() && IsQuillonPrefsFolder(exe_dir + "Prefs/") &&
      access((exe_dir + "Prefs/").c_str(), W_OK) == 0) {
    return exe_dir;
  }
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored and HOME decides instead.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::string(home) + "/.config";
  } else {
    return "";
  }
  const std::string base = config + "/quillon/";
  if (CreatePath(base + "Prefs/") != 1) return "";
  const std::string shipped = ShippedPrefsDir();
  // This runs on every call that gets here, so a language file missing from the user's folder is
  // filled in again.
  if (!shipped.empty()) SeedLanguageFiles(shipped, base + "Prefs/");
  return base;
}

// The path is joined, not normalised: "../a.pb" in /home/u becomes "/home/u/../a.pb". If the
// working directory is unknown, the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return path;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}

std::vector<std::string> ListPrefsFiles(const std::string& lower_prefix) {
  std::vector<std::string> names;
  DIR* d = opendir("Prefs/");
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (fnmatch("*.ini", name.c_str(), 0) != 0) continue;
    // The length check keeps prefix and ".ini" from overlapping, so the subtraction below cannot
    // wrap around.
    if (name.size() < lower_prefix.size() + 4 || !StartsWithIgnoringCase(name, lower_prefix)) continue;
    if (!IsPlainFile("Prefs/" + name)) continue;
    // For "lng_" and "Lng_French.ini" (14 characters) this takes 14 - 4 - 4 = 6 characters from
    // position 4: "French".
    names.push_back(name.substr(lower_prefix.size(), name.size() - lower_prefix.size() - 4));
  }
  closedir(d);
  return names;
}
