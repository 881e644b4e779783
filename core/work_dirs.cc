#include "core/work_dirs.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

int CreatePath(const std::string& path) {
  size_t slash = path.find('/');
  if (slash != std::string::npos) {
    std::string prefix = path.substr(0, slash + 1);
    size_t start = slash + 1;
    for (;;) {
      size_t end = path.find('/', start);
      std::string field = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      prefix += field;
      prefix += '/';
      // An existing directory makes mkdir fail; that is expected.
      mkdir(prefix.c_str(), 0700);
      if (field.empty() || end == std::string::npos) break;
      start = end + 1;
    }
  }
  return IsDirectory(path) ? 1 : 0;
}

bool RemoveWorkDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  const std::string base = !dir.empty() && dir.back() == '/' ? dir : dir + "/";
  bool ok = true;
  while (ok) {
    dirent* entry = readdir(d);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = base + name;
    struct stat st;
    // lstat: a link is an entry of its own, never a way out of the work folder.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = RemoveWorkDirectory(full);
    } else if (fnmatch("*.*", name.c_str(), 0) == 0) {
      ok = unlink(full.c_str()) == 0;
    }
  }
  closedir(d);
  return ok && rmdir(dir.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return -2;
  return static_cast<long long>(st.st_size);
}
