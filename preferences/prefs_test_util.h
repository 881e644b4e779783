// Helpers shared by the tests of the preference files and safe writes:
// a private temporary directory, whole-file reads and writes, and running a
// piece of a test in a child process (to set limits, or to act as a user
// without root's right to write any file).
#ifndef QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_
#define QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace prefs_test {

// The unprivileged identity used when the tests run as root ("nobody").
inline constexpr uid_t kUnprivilegedId = 65534;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// A fresh directory under /tmp, removed with its content at the end; its
// path ends in "/". `chdir_into` makes it the working directory meanwhile.
class TempDir {
 public:
  explicit TempDir(bool chdir_into = false) {
    char tmpl[] = "/tmp/quillon_prefs_XXXXXX";
    path_ = std::string(mkdtemp(tmpl)) + "/";
    if (chdir_into) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof(cwd)) != nullptr) old_cwd_ = cwd;
      if (chdir(path_.c_str()) != 0) old_cwd_.clear();
    }
  }
  ~TempDir() {
    // Failures here cannot fail the test any more; the paths are our own.
    if (!old_cwd_.empty()) [[maybe_unused]] int rc = chdir(old_cwd_.c_str());
    const std::string cmd = "chmod -R u+rwX '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    [[maybe_unused]] int rc = system(cmd.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// Runs `body` in a forked child and returns its exit status (or 128 + the
// signal that ended it). With `unprivileged`, a root child first becomes
// "nobody"; `owned_dir`, when given, is handed to that user first so that
// the child may create files in it.
inline int RunInChild(const std::function<int()>& body, bool unprivileged = false,
                      const std::string& owned_dir = "") {
  const bool drop = unprivileged && geteuid() == 0;
  if (drop && !owned_dir.empty() && chown(owned_dir.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    return 126;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                 setuid(kUnprivilegedId) != 0)) {
      _exit(125);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace prefs_test

#endif  // QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_
