#include "core/absolute_path.h"

#include <limits.h>
#include <unistd.h>

std::optional<std::string> AbsoluteFromWorkingDir(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::nullopt;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  return AbsoluteFromWorkingDir(path).value_or(path);
}
