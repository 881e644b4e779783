#include "preferences/prefs_location.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fnmatch.h>

#include <fstream>
#include <memory>
#include <optional>
#include <iterator>
#include <vector>

#include "core/absolute_path.h"
#include "core/other_writers.h"
#include "core/project_folder.h"
#include "core/text_ids.h"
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

std::string ShippedPrefsDir(std::vector<PassedOverPrefs>* passed_over) {
  const std::string exe_dir = ExeDir();
  const std::vector<std::string> candidates = {exe_dir + "share/quillon/Prefs/",
                                               exe_dir + "../share/quillon/Prefs/"};
  for (const std::string& c : candidates) {
    if (exe_dir.empty() || !IsDirectory(c)) continue;
    const Sentence problem = PrefsFolderProblem(c, /*root_may_own=*/true);
    if (problem.empty()) return c;
    if (passed_over != nullptr) passed_over->push_back({c, problem});
  }
  return "";
}

std::string PassedOverLine(const PassedOverPrefs& passed, const TextLookup& texts) {
  return FillIn(texts(kTextPrefsPassedOver), {passed.folder, InLanguage(passed.reason, texts)});
}

Sentence PrefsFolderProblem(const std::string& dir, bool root_may_own) {
  Sentence problem;
  if (CheckFolderChain(dir, FolderRole::kPreferences, root_may_own, &problem) != 0) return problem;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  const uid_t me = geteuid();
  const auto owner_ok = [&](uid_t uid, bool root_allowed) { return uid == me || (root_allowed && uid == 0); };
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (!owner_ok(st.st_uid, root_may_own)) {
      problem = Sentence(kTextPrefsFileOfAnotherUser, {path, OwnerText(st.st_uid)});
      break;
    }
    // What a link leads to is read in its place: it must be as safe as a
    // file of the folder, and so must the folder it lies in (root's files
    // and folders are, since other users cannot change them).
    std::string file = path;
    if (S_ISLNK(st.st_mode)) {
      std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
      if (!real || stat(real.get(), &st) != 0) continue;  // leads nowhere: nothing is read
      file = real.get();
      if (!owner_ok(st.st_uid, true)) {
        problem = Sentence(kTextPrefsFileLeadsToAnotherUsers, {path, file, OwnerText(st.st_uid)});
        break;
      }
      const std::string folder = file.substr(0, file.rfind('/') + 1);
      if (CheckFolderChain(folder, FolderRole::kPreferencesFileFolder, true, &problem) != 0) break;
    }
    const Sentence writers = OtherWritersOf(file, st);
    if (!writers.empty()) {
      problem = Sentence(kTextOthersMayWriteInPrefsFile, {file, writers});
      break;
    }
  }
  closedir(d);
  return problem;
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

std::string ChoosePrefsBase(std::vector<PassedOverPrefs>* passed_over) {
  // A Prefs/ folder names the tools that run as the user: one that anyone
  // else could have made or could change is passed over, and the next place
  // is taken.
  const auto usable = [passed_over](const std::string& dir) {
    const Sentence problem = PrefsFolderProblem(dir, /*root_may_own=*/false);
    if (!problem.empty() && passed_over != nullptr) passed_over->push_back({dir, problem});
    return problem.empty();
  };
  // The PureBasic IDE starts its tools in the folder of the file being
  // edited, which may well hold a Prefs/ folder of the user's own project:
  // only a folder with Quillon's files in it is Quillon's.
  if (const std::optional<std::string> base = AbsoluteFromWorkingDir("")) {
    if (IsQuillonPrefsFolder(*base + "Prefs/") && usable(*base + "Prefs/")) return *base;
  }
  // A copy kept in a folder of its own, with its Prefs/ beside the program.
  const std::string exe_dir = ExeDir();
  if (!exe_dir.empty() && IsQuillonPrefsFolder(exe_dir + "Prefs/") &&
      access((exe_dir + "Prefs/").c_str(), W_OK) == 0 && usable(exe_dir + "Prefs/")) {
    return exe_dir;
  }
  std::string config;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::string(home) + "/.config";
  } else {
    return "/";  // nowhere else: the root folder, whose Prefs/ only root could make
  }
  const std::string base = config + "/quillon/";
  if (CreatePath(base + "Prefs/") != 1 || !usable(base + "Prefs/")) return "/";
  const std::string shipped = ShippedPrefsDir(passed_over);
  if (!shipped.empty()) SeedLanguageFiles(shipped, base + "Prefs/");
  return base;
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
