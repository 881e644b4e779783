#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

constexpr size_t kReadChunk = 10240;

// What the watcher thread and the handle share. The watcher may outlive the
// handle (ProcessClose does not wait), hence the shared ownership.
struct ExitState {
  std::mutex mutex;
  std::condition_variable ended;
  pid_t pid = -1;
  bool reaped = false;
  int exit_code = -1;
};

int ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;  // ended by a signal
}

// Waits for the end without reaping first, so that ProcessKill, which checks
// `reaped` under the lock, can never signal a recycled process id.
void WatchProcess(std::shared_ptr<ExitState> state) {
  siginfo_t info;
  while (waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(state->pid, &status, 0);
  } while (got == -1 && errno == EINTR);
  state->exit_code = got == state->pid ? ExitCodeFromStatus(status) : 1;
  state->reaped = true;
  state->ended.notify_all();
}

void IgnoreSigpipeOnce() {
  // A write to a program that has ended must fail with EPIPE instead of
  // ending Quillon. Children get the default disposition back at spawn.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Keeps pipe ends above the standard descriptors, so that the dup2 calls in
// the child can never overwrite one pipe end with another when Quillon runs
// with a standard descriptor closed.
int AboveStandardFds(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

bool MakePipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  ends[0] = AboveStandardFds(ends[0]);
  ends[1] = AboveStandardFds(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    CloseFd(ends[0]);
    CloseFd(ends[1]);
    return false;
  }
  return true;
}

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
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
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

}  // namespace

struct Process {
  std::shared_ptr<ExitState> state;
  int out_fd = -1;
  int in_fd = -1;
  int err_fd = -1;
  bool capture_out = false;
  bool capture_err = false;
  bool out_ended = false;  // end of the pipe seen; bytes may remain in out_buf
  bool err_ended = false;
  std::string out_buf;
  std::string err_buf;
};

namespace {

// Reads once from `fd` into `buf`; marks the end and closes the descriptor
// when the writer has gone. Returns false when nothing was obtained.
bool ReadChunk(int& fd, std::string& buf, bool& ended) {
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = read(fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  ended = true;
  CloseFd(fd);
  return false;
}

bool PollReadable(int fd, int timeout_ms) {
  pollfd pfd{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&pfd, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// Takes whatever a pipe holds right now without blocking.
void DrainAvailable(int& fd, std::string& buf, bool& ended) {
  while (fd >= 0 && PollReadable(fd, 0)) {
    if (!ReadChunk(fd, buf, ended)) break;
  }
}

void WaitForExit(Process* p) {
  std::unique_lock<std::mutex> lock(p->state->mutex);
  p->state->ended.wait(lock, [p] { return p->state->reaped; });
}

// kProcessStarted is a success mark, not a handle.
bool Usable(const Process* p) { return p != nullptr && p != kProcessStarted; }

// Waits until an open output or error pipe has bytes or its end; returns at
// once when neither is open. With `read_ready`, then reads once from each
// pipe that is ready: one wake-up per write of the program, without a
// further poll per pipe.
void PollOpenPipes(Process* p, int timeout_ms, bool read_ready = false) {
  pollfd fds[2];
  nfds_t count = 0;
  if (p->out_fd >= 0) fds[count++] = pollfd{p->out_fd, POLLIN, 0};
  if (p->err_fd >= 0) fds[count++] = pollfd{p->err_fd, POLLIN, 0};
  if (count == 0) return;
  int r;
  do {
    r = poll(fds, count, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (!read_ready || r <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == p->out_fd) {
      ReadChunk(p->out_fd, p->out_buf, p->out_ended);
    } else if (fds[i].fd == p->err_fd) {
      ReadChunk(p->err_fd, p->err_buf, p->err_ended);
    }
  }
}

// The wait of a waiting start: until the program ends, with the pipes kept
// drained, or a talkative program would block on a full pipe and never end.
// The end of the program, not of its pipes, ends the wait: a program it
// started may hold them open longer. Sleeping on the program's process
// descriptor wakes Quillon once at the end instead of at every write (most
// of the runner's own cost for a short tool such as fasm); a full pipe waits
// a few milliseconds at most. False when no process descriptor can be had.
bool WaitDrainingPipes(Process* p, pid_t pid) {
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) return false;
  int timeout_ms = 5;
  for (;;) {
    pollfd end{pidfd, POLLIN, 0};
    const bool pipes_open = p->out_fd >= 0 || p->err_fd >= 0;
    int r;
    do {
      r = poll(&end, 1, pipes_open ? timeout_ms : -1);
    } while (r < 0 && errno == EINTR);
    if (r != 0) break;
    const size_t held = p->out_buf.size() + p->err_buf.size();
    DrainAvailable(p->out_fd, p->out_buf, p->out_ended);
    DrainAvailable(p->err_fd, p->err_buf, p->err_ended);
    // A program that writes much is drained more often.
    timeout_ms = p->out_buf.size() + p->err_buf.size() > held ? 1 : 5;
  }
  close(pidfd);
  WatchProcess(p->state);
  return true;
}

bool StartWatcher(const std::shared_ptr<ExitState>& state) {
  try {
    std::thread(WatchProcess, state).detach();
    return true;
  } catch (...) {
    return false;
  }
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

std::vector<std::string> SplitParameters(std::string_view text) {
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::vector<std::string> args;
  size_t i = 0;
  while (i < text.size()) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        args.emplace_back(text.substr(i + 1));
        break;
      }
      args.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    args.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return args;
}

Process* ProcessStart(const std::string& program, const std::string& parameters,
                      const std::string& working_dir, int options,
                      const EnvironmentOverrides& env) {
  return ProcessStart(program, SplitParameters(parameters), working_dir, options, env);
}

Process* ProcessStart(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_dir, int options,
                      const EnvironmentOverrides& env) {
  IgnoreSigpipeOnce();
  bool path_given = false;
  std::string path_variable = EnvironmentValue(env, "PATH", &path_given);
  if (!path_given) {
    const char* own = std::getenv("PATH");
    path_variable = own != nullptr ? own : "";
  }
  const std::string found = FindProgram(program, path_variable);
  if (found.empty()) return nullptr;

  const bool open = (options & kProgramOpen) != 0;
  const bool wait = (options & kProgramWait) != 0;
  // Without a handle nobody could read or write the pipes.
  const bool capture_out = open && (options & kProgramRead) != 0;
  const bool connect_in = open && (options & kProgramWrite) != 0;
  const bool capture_err = open && (options & kProgramError) != 0;

  int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* ends : {out_pipe, in_pipe, err_pipe}) {
      CloseFd(ends[0]);
      CloseFd(ends[1]);
    }
  };
  if ((capture_out && !MakePipe(out_pipe)) || (connect_in && !MakePipe(in_pipe)) ||
      (capture_err && !MakePipe(err_pipe))) {
    close_all();
    return nullptr;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (connect_in) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  if (capture_out) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (capture_err) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // A directory that cannot be entered is not an error: the program then runs
  // in the caller's directory.
  if (!working_dir.empty() && UsableDirectory(working_dir)) {
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(arguments.size() + 1);
  argv_texts.push_back(found);
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = ChildEnvironment(env);
  std::vector<char*> argv = PointerList(argv_texts);
  std::vector<char*> envp = PointerList(env_texts);

  // The child changes directory before it executes, so a program found
  // relative to our directory is handed over with that directory in front.
  std::string exec_path = found;
  if (found.front() != '/') {
    char own[4096];
    if (getcwd(own, sizeof own) != nullptr) exec_path = std::string(own) + "/" + found;
  }
  pid_t pid = -1;
  int spawn_error = posix_spawn(&pid, exec_path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  CloseFd(in_pipe[0]);
  CloseFd(out_pipe[1]);
  CloseFd(err_pipe[1]);

  auto state = std::make_shared<ExitState>();
  if (spawn_error != 0) {
    if (spawn_error == EAGAIN || spawn_error == ENOMEM) {
      close_all();
      return nullptr;
    }
    // The program was found but could not be executed: like a child whose
    // exec failed, it is a started program without output and exit code 1.
    close_all();
    state->reaped = true;
    state->exit_code = 1;
    if (!open) return kProcessStarted;
    Process* p = new Process;
    p->state = state;
    p->capture_out = capture_out;
    p->capture_err = capture_err;
    p->out_ended = true;
    p->err_ended = true;
    return p;
  }

  state->pid = pid;
  // A waiting start reaps the program itself below: a watcher thread would
  // cost more than the program's own start for a short tool such as fasm.
  if (!wait && !StartWatcher(state)) {
    // No thread for the watcher: reap here rather than leave a zombie.
    WatchProcess(state);
  }
  if (!open) {
    if (wait) WatchProcess(state);
    return kProcessStarted;
  }

  Process* p = new Process;
  p->state = state;
  p->out_fd = out_pipe[0];
  p->in_fd = in_pipe[1];
  p->err_fd = err_pipe[0];
  p->capture_out = capture_out;
  p->capture_err = capture_err;
  if (wait && !WaitDrainingPipes(p, pid)) {
    // No process descriptor: the same wait, woken by every write instead.
    for (;;) {
      siginfo_t info{};
      if ((p->out_fd < 0 && p->err_fd < 0) ||
          (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)) {
        WatchProcess(state);
        break;
      }
      // Not ProcessWaitReadable: held lines would make it return at once.
      PollOpenPipes(p, 20, true);
    }
  }
  return p;
}

int ProcessIsRunning(Process* p) {
  if (!Usable(p)) return 0;
  if (p->capture_out) {
    if (!p->out_buf.empty()) return 1;
    if (!p->out_ended && p->out_fd >= 0 && PollReadable(p->out_fd, 0)) {
      ReadChunk(p->out_fd, p->out_buf, p->out_ended);
    }
    if (!p->out_ended || !p->out_buf.empty()) return 1;
    WaitForExit(p);
    return 0;
  }
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->reaped ? 0 : 1;
}

std::string ProcessReadLine(Process* p) {
  if (!Usable(p) || !p->capture_out) return "";
  size_t searched = 0;
  for (;;) {
    size_t lf = p->out_buf.find('\n', searched);
    if (lf != std::string::npos) {
      std::string line = p->out_buf.substr(0, lf);
      p->out_buf.erase(0, lf + 1);
      return line;
    }
    if (p->out_ended || p->out_fd < 0) {
      std::string rest;
      rest.swap(p->out_buf);
      return rest;
    }
    searched = p->out_buf.size();
    ReadChunk(p->out_fd, p->out_buf, p->out_ended);
  }
}

std::string ProcessReadErrorLine(Process* p) {
  if (!Usable(p) || !p->capture_err) return "";
  DrainAvailable(p->err_fd, p->err_buf, p->err_ended);
  size_t lf = p->err_buf.find('\n');
  if (lf != std::string::npos) {
    std::string line = p->err_buf.substr(0, lf);
    p->err_buf.erase(0, lf + 1);
    return line;
  }
  if (p->err_ended) {
    std::string rest;
    rest.swap(p->err_buf);
    return rest;
  }
  return "";
}

bool ProcessErrorEnded(Process* p) {
  if (!Usable(p) || !p->capture_err) return true;
  if (!p->err_ended) DrainAvailable(p->err_fd, p->err_buf, p->err_ended);
  return p->err_ended && p->err_buf.empty();
}

bool ProcessOutputEnded(Process* p) {
  if (!Usable(p) || !p->capture_out) return true;
  if (!p->out_ended && p->out_buf.empty() && p->out_fd >= 0 && PollReadable(p->out_fd, 0)) {
    ReadChunk(p->out_fd, p->out_buf, p->out_ended);
  }
  return p->out_ended && p->out_buf.empty();
}

void ProcessWaitReadable(Process* p, int timeout_ms) {
  if (!Usable(p)) return;
  // Held bytes count when a reader can return them without waiting: a
  // complete line, or the rest before an end already seen.
  auto deliverable = [](const std::string& buf, bool ended) {
    return !buf.empty() && (ended || buf.find('\n') != std::string::npos);
  };
  if (deliverable(p->out_buf, p->out_ended) || deliverable(p->err_buf, p->err_ended)) return;
  // A stream whose end has been seen has nothing more to give: only the
  // pipes still open are watched, and with none left there is nothing to wait for.
  PollOpenPipes(p, timeout_ms);
}

int ProcessOutputAvailable(Process* p) {
  if (!Usable(p) || !p->capture_out) return 0;
  size_t available = p->out_buf.size();
  int pending = 0;
  if (p->out_fd >= 0 && ioctl(p->out_fd, FIONREAD, &pending) == 0 && pending > 0) {
    available += static_cast<size_t>(pending);
  }
  return available > 0x7fffffff ? 0x7fffffff : static_cast<int>(available);
}

bool ProcessWriteLine(Process* p, std::string_view text) {
  if (!Usable(p) || p->in_fd < 0) return false;
  std::string line(text);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(p->in_fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE: the program has gone (SIGPIPE is ignored)
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int ProcessExitCode(Process* p) {
  if (!Usable(p)) return -1;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->exit_code;
}

int ProcessWaitExit(Process* p, int timeout_ms) {
  if (!Usable(p)) return -1;
  std::unique_lock<std::mutex> lock(p->state->mutex);
  auto ended = [p] { return p->state->reaped; };
  if (timeout_ms < 0) {
    p->state->ended.wait(lock, ended);
  } else {
    p->state->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended);
  }
  return p->state->exit_code;
}

int ProcessId(Process* p) {
  if (!Usable(p)) return -1;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->pid;
}

void ProcessClose(Process* p) {
  if (!Usable(p)) return;
  CloseFd(p->out_fd);
  CloseFd(p->in_fd);
  CloseFd(p->err_fd);
  delete p;
}

void ProcessKill(Process* p) {
  if (!Usable(p)) return;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  if (!p->state->reaped && p->state->pid > 0) kill(p->state->pid, SIGKILL);
}
