#include "core/process_spawn.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/lib-names.h>
#include <signal.h>
#include <sched.h>
#include <sys/pidfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/absolute_path.h"
#include "core/build_tools.h"
#include "core/process_group.h"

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

// The signals whose inherited action a started program gets back as the
// default: Quillon ignores or handles them.
constexpr int kSignalsToDefault[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The kernel's own form of a signal action, for rt_sigaction called
// directly (the child may not go through the C library's wrapper, see
// ChildMain).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};
constexpr long kKernelSigsetBytes = sizeof(uint64_t);
constexpr int kKernelSignals = 64;

// Everything the child needs, made ready by the parent: until it executes
// the program the child shares Quillon's memory, so it may not allocate,
// take a lock or change anything but `error`.
struct ChildPlan {
  const char* exec_path;
  char* const* argv;
  char* const* envp;
  ChildDescriptors fds;
  const char* working_dir;  // nullptr: stays where Quillon is
  uint64_t signals_to_default;
  int error;  // set by the child when the start failed: an errno
};

// Stacks of the children a thread starts. The starting thread is suspended
// until its child has executed the program (or failed to), so one stack a
// thread serves every start, and no map or unmap of a fresh stack per start
// (an unmap in a process whose other threads run on other processors costs
// every one of them a flush of its address translations).
class ChildStack {
 public:
  static constexpr size_t kBytes = 64 * 1024;
  ChildStack() {
    void* map = mmap(nullptr, kBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<char*>(map);
    // A child that overran the stack meets a page it cannot touch.
    mprotect(base_, kGuardBytes, PROT_NONE);
  }
  ~ChildStack() {
    if (base_ != nullptr) munmap(base_, kBytes + kGuardBytes);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  // The top of the stack (it grows downwards), or nullptr when none could be had.
  void* Top() const { return base_ == nullptr ? nullptr : base_ + kGuardBytes + kBytes; }

 private:
  static constexpr size_t kGuardBytes = 4096;
  char* base_ = nullptr;
};

// The C library's own clone. A thread sanitizer puts a stand-in of its own
// in front of it that takes every clone for a fork: from a child that
// shares Quillon's memory it would reset the sanitizer's state of the
// parent. Without a sanitizer both are the same function.
using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
CloneFunction LibraryClone() {
  static const CloneFunction found = [] {
    void* library = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = library != nullptr ? dlsym(library, "clone") : nullptr;
    return symbol != nullptr ? reinterpret_cast<CloneFunction>(symbol) : &clone;
  }();
  return found;
}

ChildStack& ThreadChildStack() {
  thread_local ChildStack stack;
  return stack;
}

// `from` as descriptor `to` of the child, without close-on-exec. For the
// child only (see ChildMain).
__attribute__((no_sanitize("address", "thread", "undefined"), always_inline)) inline long ChildDup(int from,
                                                                                                   int to) {
  if (from == to) return syscall(SYS_fcntl, to, F_SETFD, 0);
  return syscall(SYS_dup3, from, to, 0);
}

// The child, between the start and the program. It calls the system only
// directly: a C library or sanitizer wrapper might take a lock or touch
// state of the suspended parent thread, whose memory the child shares.
// Signals are blocked on entry (the parent blocked them all); every handler
// is reset before they are let through, so that no handler of Quillon's
// ever runs in the child. Returns only on failure, with `error` set.
__attribute__((no_sanitize("address", "thread", "undefined"), noinline)) int ChildMain(void* argument) {
  ChildPlan* plan = static_cast<ChildPlan*>(argument);
  for (int sig = 1; sig <= kKernelSignals; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    KernelSigaction action{};
    if (syscall(SYS_rt_sigaction, sig, nullptr, &action, kKernelSigsetBytes) != 0) continue;
    const bool ignored = action.handler == SIG_IGN;
    const bool to_default = (plan->signals_to_default >> (sig - 1)) & 1;
    if (action.handler == SIG_DFL || (ignored && !to_default)) continue;
    KernelSigaction default_action{};
    default_action.handler = SIG_DFL;
    syscall(SYS_rt_sigaction, sig, &default_action, nullptr, kKernelSigsetBytes);
  }
  const ChildDescriptors& fds = plan->fds;
  long result = syscall(SYS_setpgid, 0, 0);
  // First, while every descriptor of Quillon's is still at its number in
  // the child. Entering a folder open already cannot fail for its path.
  if (result >= 0 && fds.working_folder >= 0) result = syscall(SYS_fchdir, fds.working_folder);
  if (result >= 0) {
    if (fds.in >= 0) {
      result = ChildDup(fds.in, STDIN_FILENO);
    } else {
      const long null = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
      result = null < 0 ? null : ChildDup(static_cast<int>(null), STDIN_FILENO);
      if (null > STDIN_FILENO) syscall(SYS_close, null);
    }
  }
  if (result >= 0 && fds.out >= 0) result = ChildDup(fds.out, STDOUT_FILENO);
  if (result >= 0 && fds.err >= 0) result = ChildDup(fds.err, STDERR_FILENO);
  if (result >= 0 && plan->working_dir != nullptr) result = syscall(SYS_chdir, plan->working_dir);
  unsigned first_closed = 3;
  if (result >= 0 && fds.folder >= 0) {
    result = ChildDup(fds.folder, kToolFolderFd);
    first_closed = kToolFolderFd + 1;
  }
  if (result >= 0) {
    // Nothing above the standard descriptors (and the folder) reaches the
    // program, close-on-exec or not; without close_range (before Linux 5.9)
    // every number is closed one by one.
    if (syscall(SYS_close_range, first_closed, ~0U, 0) != 0) {
      for (long fd = first_closed; fd < 65536; ++fd) syscall(SYS_close, fd);
    }
    const uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSigsetBytes);
    syscall(SYS_execve, plan->exec_path, plan->argv, plan->envp);
  }
  // errno is the suspended parent thread's own (the child shares it); it
  // holds the refusal of the call that failed.
  plan->error = errno != 0 ? errno : ENOEXEC;
  syscall(SYS_exit, 127);
  return 127;
}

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

// The child changes directory before it executes, so a program found
// relative to our directory is executed with that directory in front.
ChildProgram::ChildProgram(const std::string& found, const EnvironmentOverrides& env)
    : found_(found), exec_path_(AbsolutePath(found)), env_texts_(ChildEnvironment(env)) {
  envp_ = PointerList(env_texts_);
}

int ChildProgram::Start(const std::vector<std::string>& arguments, const ChildDescriptors& fds,
                        const std::string& working_dir, StartedChild* child) const {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(found_.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  ChildPlan plan{};
  plan.exec_path = exec_path_.c_str();
  plan.argv = argv.data();
  plan.envp = envp_.data();
  plan.fds = fds;
  // A directory that cannot be entered is not an error: the program then runs
  // in the caller's directory.
  plan.working_dir = fds.working_folder < 0 && !working_dir.empty() && UsableDirectory(working_dir)
                         ? working_dir.c_str()
                         : nullptr;
  for (int sig : kSignalsToDefault) plan.signals_to_default |= uint64_t{1} << (sig - 1);
  void* stack = ThreadChildStack().Top();
  if (stack == nullptr) return ENOMEM;

  // Every signal blocked, the C library's own included, until the child has
  // reset the handlers; the parent thread's mask comes back after the start.
  const uint64_t all = ~uint64_t{0};
  uint64_t previous = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &previous, kKernelSigsetBytes);
  // The parent thread sleeps until the child has executed the program or
  // failed; the child's process descriptor comes with the start.
  int pidfd = -1;
  // Counted among the live groups before an orphan reaper may look at it.
  const GroupStart starting;
  const CloneFunction start = LibraryClone();
  pid_t pid = start(ChildMain, stack, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
  const int clone_error = errno;
  if (pid < 0 && clone_error == EINVAL) {
    // A kernel without process descriptors from clone (before 5.2).
    pidfd = -1;
    pid = start(ChildMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    if (pid > 0) pidfd = static_cast<int>(pidfd_open(pid, 0));
  }
  const int start_error = pid < 0 ? errno : 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, kKernelSigsetBytes);
  if (pid < 0) return start_error;
  if (plan.error != 0) {
    // The child could not execute the program and has ended: reaped here.
    if (pidfd >= 0) close(pidfd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return plan.error;
  }
  child->pid = pid;
  child->state = TrackGroup(pid);
  child->pidfd = pidfd;
  return 0;
}
