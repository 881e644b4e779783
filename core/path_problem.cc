/*
 * Explains in a sentence why a program cannot be run or a folder cannot be made; an empty result
 * means no cause was found. Both checks only look at the file system and change nothing, so an
 * answer describes the moment of the call. They go from the general to the particular and return
 * at the first obstacle, since each later test relies on the earlier ones having passed.
 */
#include "core/path_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/text_util.h"

namespace {

// What stops a folder from being made inside the existing folder `parent`.
std::string ProblemInside(const std::string& parent, const std::string& missing) {
  // Adding an entry to a folder takes both write and search permission on it.
  if (access(parent.c_str(), W_OK | X_OK) != 0) {
    return "you may not create folders in " + parent + " (needed for " + missing + ")";
  }
  struct statvfs fs;
  if (statvfs(parent.c_str(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0)) {
    return "the disk that holds " + parent + " is full (needed for " + missing + ")";
  }
  return "";
}

// The first bytes of the file at `path` (fewer when it is shorter).
std::string FileStart(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t got = read(fd, bytes.data(), count);
  close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// The interpreter that a "#!" line names: its first word.
std::string Interpreter(const std::string& first_bytes) {
  // Starts behind the "#!", which the caller has already checked. Blanks may follow it, and
  // arguments are dropped: "#! /bin/sh -e" gives "/bin/sh".
  size_t begin = 2;
  while (begin < first_bytes.size() && (first_bytes[begin] == ' ' || first_bytes[begin] == '\t')) ++begin;
  size_t end = begin;
  while (end < first_bytes.size() && first_bytes[end] != ' ' && first_bytes[end] != '\t' &&
         first_bytes[end] != '\n' && first_bytes[end] != '\r') {
    ++end;
  }
  return first_bytes.substr(begin, end - begin);
}

}  // namespace

std::string ProgramExecutionProblem(const std::string& path) {
  struct stat st;
  if (path.empty()) return "no program is named";
  // stat follows links, so a link whose target is gone is also reported as not existing.
  if (stat(path.c_str(), &st) != 0) return path + " does not exist";
  if (S_ISDIR(st.st_mode)) return path + " is a folder, not a program";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_size == 0) return path + " is empty";
  if (access(path.c_str(), X_OK) != 0) return path + " may not be executed (it lacks the execute permission)";
  const std::string start = FileStart(path, 256);
  if (start.compare(0, 2, "#!") == 0) {
    const std::string interpreter = Interpreter(start);
    if (interpreter.empty()) return path + " is a script whose first line names no interpreter";
    struct stat ist;
    // Starting a script whose interpreter is missing fails as if the script itself were missing,
    // so the interpreter is named here.
    if (stat(interpreter.c_str(), &ist) != 0 || !S_ISREG(ist.st_mode) ||
        access(interpreter.c_str(), X_OK) != 0) {
      return path + " is a script whose first line names the interpreter " + interpreter +
             ", which does not exist or cannot be executed";
    }
    return "";
  }
  // The literal is split because "E" is a hex digit: written in one piece, the escape would run on
  // to "\x7fE".
  if (start.compare(0, 4,
                    "\x7f"
                    "ELF") == 0)
    return "";
  return path + " is neither a program nor a script with an interpreter line (\"#!\")";
}

std::string DirectoryCreationProblem(const std::string& dir) {
  const std::string target = WithoutTrailingSlash(dir);
  if (target.empty()) return "";
  // Walk the path from its start: the first part that is missing or not a
  // folder is where the creation stopped.
  std::string parent = target[0] == '/' ? "/" : ".";
  // Skips the root slash, so "/a/b" is tested as "/a", then "/a/b". After the last part `at` is
  // one past the size, which ends the loop.
  size_t at = target[0] == '/' ? 1 : 0;
  while (at <= target.size()) {
    size_t slash = target.find('/', at);
    if (slash == std::string::npos) slash = target.size();
    const std::string prefix = target.substr(0, slash);
    at = slash + 1;
    if (prefix.empty() || prefix.back() == '/') continue;  // "//" in the path
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) {
      // stat failed on the link's target, while lstat looks at the link itself: success here means
      // the name is taken by a dangling link.
      struct stat link;
      if (lstat(prefix.c_str(), &link) == 0) {
        return prefix +
               " is a link that leads nowhere, not a folder: remove it or choose another project directory";
      }
      // `parent` is the last part found to be a folder, or the starting "/" or ".", so the
      // permission and space checks apply to the place where the new folder would go.
      return ProblemInside(parent, prefix);
    }
    if (!S_ISDIR(st.st_mode)) {
      return prefix + " is a file, not a folder: move or rename it, or choose another project directory";
    }
    parent = prefix;
  }
  return "";
}
