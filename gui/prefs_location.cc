/*
 * Finds the folder that holds "Prefs" and fills a per-user one with language files when needed.
 * ChoosePrefsBase prefers the working directory if it already has a "Prefs" folder; otherwise it
 * creates one under the user's configuration folder and copies in the language files found beside
 * the executable. Folder strings pass between these functions with a trailing "/", so names are
 * simply appended.
 */
#include "gui/prefs_location.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as existing and is not replaced by
  // a shipped file.
  return lstat(path.c_str(), &st) == 0;
}

std::string ExeDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  // The slash is kept: "/opt/q/bin/quillon" gives "/opt/q/bin/".
  return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

bool MakeDirs(const std::string& dir) {
  std::string prefix;
  size_t pos = 0;
  while (pos < dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    prefix = dir.substr(0, next);
    // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one before a leading slash is
    // skipped.
    if (!prefix.empty() && !IsDir(prefix) && mkdir(prefix.c_str(), 0700) != 0) return false;
    pos = next + 1;
  }
  return IsDir(dir);
}

bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  const std::string tmp = to + ".tmp";
  FILE* out = fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    fclose(in);
    return false;
  }
  char buf[8192];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
    if (fwrite(buf, 1, n, out) != n) ok = false;
  }
  fclose(in);
  if (fclose(out) != 0) ok = false;
  // The copy gets its final name only when complete, so a failed write leaves no partial file that
  // later runs would take as present. fclose counts too, since buffered data may fail only there.
  if (ok && rename(tmp.c_str(), to.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

}  // namespace

std::string ShippedPrefsDir() {
  const std::string exe_dir = ExeDir();
  const std::vector<std::string> candidates = {exe_dir + "share/quillon/Prefs/",
                                               exe_dir + "../share/quillon/Prefs/"};
  for (const std::string& c : candidates) {
    // With an unknown executable folder the candidates would be relative to the working directory,
    // so none is accepted.
    if (!exe_dir.empty() && IsDir(c)) return c;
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

std::string ChoosePrefsBase() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) != nullptr) {
    std::string base = cwd;
    if (base.empty() || base.back() != '/') base += '/';
    if (IsDir(base + "Prefs")) return base;
  }
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::string(home) + "/.config";
  } else {
    return "";
  }
  const std::string base = config + "/quillon/";
  if (!MakeDirs(base + "Prefs")) return "";
  const std::string shipped = ShippedPrefsDir();
  if (!shipped.empty()) SeedLanguageFiles(shipped, base + "Prefs/");
  return base;
}

// Joins without resolving: "../x" in "/a" becomes "/a/../x". An empty path stays empty.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return path;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}
