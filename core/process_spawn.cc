#include "core/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/build_tools.h"

extern char** environ;

namespace {

std::string EnvironmentValue(const EnvironmentOverrides& env, const std::string& name, bool* found) {
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    if (it->first == name) {
      *found = true;
      return it->second;
    }
  }
  *found = false;
  return "";
}

// Quillon's environment with the overrides applied; only the child sees it.
std::vector<std::string> ChildEnvironment(const EnvironmentOverrides& env) {
  std::vector<std::string> result;
  // The build's mark, which tells its tools and their children apart; one
  // inherited from an outer build gives way to it.
  std::string mark = ToolMarkEnvironmentEntry();
  const std::string_view mark_name = std::string_view(mark).substr(0, mark.find('=') + 1);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!mark.empty() && text.starts_with(mark_name)) continue;
    size_t eq = text.find('=');
    std::string name(text.substr(0, eq));
    bool overridden = false;
    EnvironmentValue(env, name, &overridden);
    if (!overridden) result.emplace_back(text);
  }
  for (size_t i = 0; i < env.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < env.size(); ++j) later = later || env[j].first == env[i].first;
    if (!later) result.push_back(env[i].first + "=" + env[i].second);
  }
  if (!mark.empty()) result.push_back(std::move(mark));
  return result;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

bool UsableDirectory(const std::string& dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), X_OK) == 0;
}

// The child changes directory before it executes, so a program found
// relative to our directory is handed over with that directory in front.
std::string ExecPath(const std::string& found) {
  if (found.front() == '/') return found;
  char own[4096];
  if (getcwd(own, sizeof own) == nullptr) return found;
  return std::string(own) + "/" + found;
}

// The spawn attributes and file actions, destroyed with the object.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || st.st_size == 0) return false;
  return access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name, const std::string& path_variable) {
  if (name.find('/') != std::string::npos && IsExecutableFile(name)) return name;
  if (name.starts_with("/") || name.starts_with("./")) return "";
  size_t start = 0;
  while (start <= path_variable.size()) {
    size_t end = path_variable.find(':', start);
    if (end == std::string::npos) end = path_variable.size();
    std::string entry = path_variable.substr(start, end - start);
    if (!entry.empty()) {
      std::string candidate = entry.back() == '/' ? entry + name : entry + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string ChildPath(const EnvironmentOverrides& env) {
  bool given = false;
  std::string path = EnvironmentValue(env, "PATH", &given);
  if (given) return path;
  const char* own = std::getenv("PATH");
  return own != nullptr ? own : "";
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

int AboveStandardFds(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void IgnoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

ChildProgram::ChildProgram(const std::string& found, const EnvironmentOverrides& env)
    : found_(found), exec_path_(ExecPath(found)), env_texts_(ChildEnvironment(env)) {
  envp_ = PointerList(env_texts_);
}

int ChildProgram::Start(const std::vector<std::string>& arguments, const ChildDescriptors& fds,
                        const std::string& working_dir, StartedChild* child) const {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(found_.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  posix_spawn_file_actions_t* actions = setup.actions();
  // First, while every descriptor of Quillon's is still at its number in
  // the child. Entering a folder open already cannot fail for its path.
  if (fds.working_folder >= 0) posix_spawn_file_actions_addfchdir_np(actions, fds.working_folder);
  if (fds.in >= 0) {
    posix_spawn_file_actions_adddup2(actions, fds.in, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (fds.out >= 0) posix_spawn_file_actions_adddup2(actions, fds.out, STDOUT_FILENO);
  if (fds.err >= 0) posix_spawn_file_actions_adddup2(actions, fds.err, STDERR_FILENO);
  // A directory that cannot be entered is not an error: the program then runs
  // in the caller's directory.
  if (fds.working_folder < 0 && !working_dir.empty() && UsableDirectory(working_dir)) {
    posix_spawn_file_actions_addchdir_np(actions, working_dir.c_str());
  }
  int first_closed = 3;
  if (fds.folder >= 0) {
    // After the standard descriptors are in place, whatever stood at its
    // number is no longer needed. Whether a dup2 onto the same number
    // clears the close-on-exec flag differs between C libraries; through
    // the next number it is cleared for certain.
    if (fds.folder == kToolFolderFd) {
      posix_spawn_file_actions_adddup2(actions, fds.folder, kToolFolderFd + 1);
      posix_spawn_file_actions_adddup2(actions, kToolFolderFd + 1, kToolFolderFd);
    } else {
      posix_spawn_file_actions_adddup2(actions, fds.folder, kToolFolderFd);
    }
    first_closed = kToolFolderFd + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(actions, first_closed);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(setup.attr(), &defaults);
  posix_spawnattr_setsigmask(setup.attr(), &empty);
  posix_spawnattr_setpgroup(setup.attr(), 0);
  posix_spawnattr_setflags(setup.attr(),
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, exec_path_.c_str(), actions, setup.attr(), argv.data(), envp_.data());
  if (error != 0) return error;
  child->pid = pid;
  child->pidfd = static_cast<int>(pidfd_open(pid, 0));
  return 0;
}
