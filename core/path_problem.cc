#include "core/path_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

// What stops a folder from being made inside the existing folder `parent`.
Sentence ProblemInside(const std::string& parent, const std::string& missing) {
  if (access(parent.c_str(), W_OK | X_OK) != 0) return Sentence(kTextMayNotCreateFolders, {parent, missing});
  struct statvfs fs;
  if (statvfs(parent.c_str(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0)) {
    return Sentence(kTextDiskOfFolderFull, {parent, missing});
  }
  return Sentence();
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

Sentence ProgramExecutionProblem(const std::string& path) {
  struct stat st;
  if (path.empty()) return Sentence(kTextNoProgramNamed);
  if (stat(path.c_str(), &st) != 0) return Sentence(kTextProgramMissing, {path});
  if (S_ISDIR(st.st_mode)) return Sentence(kTextProgramIsFolder, {path});
  if (!S_ISREG(st.st_mode)) return Sentence(kTextProgramNotRegular, {path});
  if (st.st_size == 0) return Sentence(kTextProgramEmpty, {path});
  if (access(path.c_str(), X_OK) != 0) return Sentence(kTextProgramNotExecutable, {path});
  const std::string start = FileStart(path, 256);
  if (start.compare(0, 2, "#!") == 0) {
    const std::string interpreter = Interpreter(start);
    if (interpreter.empty()) return Sentence(kTextScriptNoInterpreter, {path});
    struct stat ist;
    if (stat(interpreter.c_str(), &ist) != 0 || !S_ISREG(ist.st_mode) ||
        access(interpreter.c_str(), X_OK) != 0) {
      return Sentence(kTextScriptInterpreterMissing, {path, interpreter});
    }
    return Sentence();
  }
  if (start.compare(0, 4,
                    "\x7f"
                    "ELF") == 0)
    return Sentence();
  return Sentence(kTextNotAProgram, {path});
}

Sentence DirectoryCreationProblem(const std::string& dir) {
  const std::string target = WithoutTrailingSlash(dir);
  if (target.empty()) return Sentence();
  // Walk the path from its start: the first part that is missing or not a
  // folder is where the creation stopped.
  std::string parent = target[0] == '/' ? "/" : ".";
  size_t at = target[0] == '/' ? 1 : 0;
  while (at <= target.size()) {
    size_t slash = target.find('/', at);
    if (slash == std::string::npos) slash = target.size();
    const std::string prefix = target.substr(0, slash);
    at = slash + 1;
    if (prefix.empty() || prefix.back() == '/') continue;  // "//" in the path
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) {
      struct stat link;
      if (lstat(prefix.c_str(), &link) == 0) return Sentence(kTextLinkLeadsNowhere, {prefix});
      return ProblemInside(parent, prefix);
    }
    if (!S_ISDIR(st.st_mode)) return Sentence(kTextFileNotFolder, {prefix});
    parent = prefix;
  }
  return Sentence();
}
