#include "core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/build_cancel.h"
#include "core/jobserver.h"
#include "core/build_tools.h"

extern char** environ;

namespace {

// Internal start option of a batch run: standard output and error go to
// files of their own (OutputFile) instead of pipes.
constexpr int kBatchOutputFiles = 1 << 20;

// What a batch run may write on one stream before it is stopped as a run
// whose output cannot be held: far beyond any report of an assembler, and a
// bound on the memory a run that never stops writing can take.
constexpr off_t kMaxRunOutputBytes = off_t{64} << 20;
// How often a lane looks at the size of its runs' output files.
constexpr int kOutputCheckMs = 50;

// One read takes up to this much; the pipe's own capacity is 64 KiB.
constexpr size_t kReadChunk = 65536;
// How often a blocked wait looks whether the build was cancelled.
constexpr int kCancelCheckMs = 50;
// How long a stopped tool's group may take to end after SIGTERM before
// SIGKILL follows.
constexpr int kStopGraceMs = 300;
// How long the programs still running at the end of Quillon may take to
// end by themselves before they are stopped.
constexpr int kEndGraceMs = 200;
// What is still taken from a pipe once the tool itself has ended: more than
// a pipe holds, so nothing the tool wrote is lost, but a bound, so that a
// program the tool left behind cannot keep the reader going.
constexpr size_t kDrainAfterExitBytes = 4u << 20;

// What the watcher thread and the handle share. The watcher may outlive the
// handle (ProcessClose does not wait), hence the shared ownership. `pid` is
// also the tool's process group.
struct ExitState {
  std::mutex mutex;
  std::condition_variable ended;
  pid_t pid = -1;
  bool reaped = false;     // the pid is no longer ours to signal
  bool finished = false;   // exit code known and the group's leftovers stopped
  int exit_code = -1;
  int term_signal = 0;
  bool stopped = false;    // the runner stopped the group before it ended
};

// The groups of the tools whose leader has not been reaped yet, for
// ProcessStopAll at the end of Quillon.
std::mutex g_live_mutex;
std::set<std::shared_ptr<ExitState>>& LiveGroups() {
  static auto* groups = new std::set<std::shared_ptr<ExitState>>;
  return *groups;
}

void RegisterLive(const std::shared_ptr<ExitState>& state) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveGroups().insert(state);
}

void UnregisterLive(const std::shared_ptr<ExitState>& state) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveGroups().erase(state);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stops the group of a leader that has not been reaped (the caller holds
// the state's lock, so the leader stays at least a zombie and its pid, the
// group's id, cannot be taken by another process): SIGTERM to the whole
// group, a grace period for the leader to end, then SIGKILL to the group.
void StopGroupLocked(ExitState& state) {
  if (state.reaped || state.pid <= 0) return;
  state.stopped = true;
  kill(-state.pid, SIGTERM);
  for (int waited = 0; waited < kStopGraceMs; waited += 5) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == state.pid) {
      break;
    }
    SleepMs(5);
  }
  kill(-state.pid, SIGKILL);
}

void StopGroup(const std::shared_ptr<ExitState>& state) {
  std::lock_guard<std::mutex> lock(state->mutex);
  StopGroupLocked(*state);
}

// Whether a process of the group is still running. A member that has
// ended but not been reaped yet (an orphan waiting for init) still counts
// for kill(), so /proc tells them apart; only asked when kill() found one.
bool GroupHasLiveMember(pid_t group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool live = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
    const char* after_name = std::strrchr(text, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (after_name == nullptr || std::sscanf(after_name + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

// After the leader has been reaped: whatever it left running in its group
// (a background child holding the pipes, say), which had SIGTERM when the
// leader ended, gets a grace period and then SIGKILL. Usually the group is
// empty and the first kill says so.
void StopLeftovers(pid_t group) {
  if (kill(-group, 0) != 0 || !GroupHasLiveMember(group)) return;
  for (int waited = 0; waited < kStopGraceMs; waited += 10) {
    SleepMs(10);
    if (!GroupHasLiveMember(group)) return;
  }
  kill(-group, SIGKILL);
}

// Waits for the end without reaping first, so that a stop, which checks
// `reaped` under the lock, can never signal a recycled process id. Then
// reaps, stops what the tool left in its group, and publishes the exit.
void WatchProcess(std::shared_ptr<ExitState> state) {
  siginfo_t info;
  while (waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
  }
  int status = 0;
  pid_t got;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // SIGTERM to the rest of the group while the zombie still holds its id.
    kill(-state->pid, SIGTERM);
    do {
      got = waitpid(state->pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    state->reaped = true;
  }
  UnregisterLive(state);
  StopLeftovers(state->pid);
  std::lock_guard<std::mutex> lock(state->mutex);
  if (got == state->pid && WIFEXITED(status)) {
    state->exit_code = WEXITSTATUS(status);
  } else {
    state->exit_code = 1;  // ended by a signal
    if (got == state->pid && WIFSIGNALED(status)) state->term_signal = WTERMSIG(status);
  }
  state->finished = true;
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

// One pipe, both ends close-on-exec, closed by the destructor unless taken.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseFd(read_end);
    CloseFd(write_end);
  }
  bool Open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end = AboveStandardFds(ends[0]);
    write_end = AboveStandardFds(ends[1]);
    return read_end >= 0 && write_end >= 0;
  }
  // Quillon's read end, made non-blocking: a read never waits, the waits
  // are the runner's own polls (which also watch the program's end).
  int TakeRead() {
    if (read_end >= 0) fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
    return std::exchange(read_end, -1);
  }
  int TakeWrite() { return std::exchange(write_end, -1); }
};

// A file in memory that a batch run writes one of its streams into: a
// write never wakes Quillon (fasm writes its report a byte at a time, and a
// pipe would wake its reader at each), which reads the file once when the
// run has ended. Without memory files, an unnamed temporary file. Above
// the standard descriptors, close-on-exec; -1 on failure.
int OutputFile() {
  int fd = static_cast<int>(memfd_create("quillon-run-output", MFD_CLOEXEC));
  if (fd < 0) fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd < 0 ? -1 : AboveStandardFds(fd);
}

// The whole content of an output file; may throw std::bad_alloc.
std::string ReadOutputFile(int fd) {
  std::string text;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

// The pipes a start asked for, or the files its output goes to.
struct ChildPipes {
  bool out = false, in = false, err = false;
  Pipe out_pipe, in_pipe, err_pipe;
  int out_file = -1, err_file = -1;
  bool Open() {
    return (!out || out_pipe.Open()) && (!in || in_pipe.Open()) && (!err || err_pipe.Open());
  }
  // The child's ends, once it has them (or the start failed).
  void CloseChildEnds() {
    CloseFd(out_pipe.write_end);
    CloseFd(in_pipe.read_end);
    CloseFd(err_pipe.write_end);
  }
};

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

// Starts the child: the requested pipe ends as its standard descriptors
// (standard input from /dev/null when it is not connected, so that a tool in
// its own process group never stops on a read from the terminal), the
// working directory when it can be entered, nothing else inherited, default
// dispositions for the signals Quillon ignores, an empty signal mask, and a
// process group of its own, so that the tool and whatever it starts can be
// stopped together. A `folder_fd` of 0 or more goes to the child as
// kToolFolderFd, the only descriptor above the standard ones. Returns 0 or
// the spawn error.
int SpawnChild(const std::string& exec_path, std::vector<char*>& argv, std::vector<char*>& envp,
               const ChildPipes& pipes, const std::string& working_dir, int folder_fd, pid_t* pid) {
  SpawnSetup setup;
  posix_spawn_file_actions_t* actions = setup.actions();
  if (pipes.in) {
    posix_spawn_file_actions_adddup2(actions, pipes.in_pipe.read_end, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (pipes.out) posix_spawn_file_actions_adddup2(actions, pipes.out_pipe.write_end, STDOUT_FILENO);
  if (pipes.err) posix_spawn_file_actions_adddup2(actions, pipes.err_pipe.write_end, STDERR_FILENO);
  if (pipes.out_file >= 0) posix_spawn_file_actions_adddup2(actions, pipes.out_file, STDOUT_FILENO);
  if (pipes.err_file >= 0) posix_spawn_file_actions_adddup2(actions, pipes.err_file, STDERR_FILENO);
  // A directory that cannot be entered is not an error: the program then runs
  // in the caller's directory.
  if (!working_dir.empty() && UsableDirectory(working_dir)) {
    posix_spawn_file_actions_addchdir_np(actions, working_dir.c_str());
  }
  int first_closed = 3;
  if (folder_fd >= 0) {
    // After the standard descriptors are in place, whatever stood at its
    // number is no longer needed. Whether a dup2 onto the same number
    // clears the close-on-exec flag differs between C libraries; through
    // the next number it is cleared for certain.
    if (folder_fd == kToolFolderFd) {
      posix_spawn_file_actions_adddup2(actions, folder_fd, kToolFolderFd + 1);
      posix_spawn_file_actions_adddup2(actions, kToolFolderFd + 1, kToolFolderFd);
    } else {
      posix_spawn_file_actions_adddup2(actions, folder_fd, kToolFolderFd);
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
  posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  return posix_spawn(pid, exec_path.c_str(), actions, setup.attr(), argv.data(), envp.data());
}

// The child changes directory before it executes, so a program found
// relative to our directory is handed over with that directory in front.
std::string ExecPath(const std::string& found) {
  if (found.front() == '/') return found;
  char own[4096];
  if (getcwd(own, sizeof own) == nullptr) return found;
  return std::string(own) + "/" + found;
}

// Bytes read from a pipe and not yet returned. Lines are taken from the
// front by moving a start offset; the taken part is dropped only once it is
// at least half of the text, so reading a long output costs linear time.
class LineBuffer {
 public:
  size_t size() const { return data_.size() - start_; }
  bool empty() const { return size() == 0; }
  // Offset (from the first held byte) of the first line feed, or npos. The
  // bytes already searched are remembered, so that a long line arriving in
  // many pieces is searched once, not once per piece.
  size_t NextLineFeed() {
    const size_t at = data_.find('\n', start_ + searched_);
    if (at == std::string::npos) {
      searched_ = size();
      return at;
    }
    searched_ = at - start_;
    return searched_;
  }
  bool HasLineFeed() { return NextLineFeed() != std::string::npos; }
  // The first `length` bytes, then drops them and `skip` bytes more.
  std::string Take(size_t length, size_t skip) {
    std::string line = data_.substr(start_, length);
    searched_ = 0;
    start_ += length + skip;
    if (start_ >= data_.size()) {
      data_.clear();
      start_ = 0;
    }
    return line;
  }
  std::string TakeAll() {
    std::string rest = start_ == 0 ? std::move(data_) : data_.substr(start_);
    Release();
    return rest;
  }
  // May throw std::bad_alloc.
  void Append(const char* bytes, size_t n) {
    if (start_ > 0 && start_ >= data_.size() / 2) {
      data_.erase(0, start_);
      start_ = 0;
    }
    data_.append(bytes, n);
  }
  void Release() {
    std::string().swap(data_);
    start_ = 0;
    searched_ = 0;
  }

 private:
  std::string data_;
  size_t start_ = 0;
  size_t searched_ = 0;  // held bytes known to hold no line feed
};

// One pipe from the program: its descriptor, whether its end has been seen
// and what has been read but not yet returned.
struct Stream {
  bool captured = false;
  int fd = -1;
  bool ended = false;  // end of the pipe seen; bytes may remain in `buf`
  LineBuffer buf;
  void End() {
    ended = true;
    CloseFd(fd);
  }
  bool Done() const { return !captured || (ended && buf.empty()); }
  // A reader can return held bytes without waiting: a complete line, or
  // the rest before an end already seen.
  bool Deliverable() { return !buf.empty() && (ended || buf.HasLineFeed()); }
};

}  // namespace

struct Process {
  std::shared_ptr<ExitState> state;
  Stream out, err;
  int in_fd = -1;
  int pidfd = -1;  // readable once the program has ended
  // A batch run's standard output and error, files read once it has ended.
  int out_file = -1, err_file = -1;
  // False for a program started outside any build (kProgramOutsideBuild).
  bool honour_cancel = false;
  bool out_of_memory = false;
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    CloseFd(out.fd);
    CloseFd(err.fd);
    CloseFd(in_fd);
    CloseFd(pidfd);
    CloseFd(out_file);
    CloseFd(err_file);
  }
};

namespace {

// Memory ran out while holding the program's output: what was held is
// given up, both streams end, and the program (which could only go on
// writing into a pipe nobody reads) is stopped with its group.
void GiveUpForMemory(Process* p) {
  p->out_of_memory = true;
  p->out.buf.Release();
  p->err.buf.Release();
  p->out.End();
  p->err.End();
  StopGroup(p->state);
}

// Reads once from the stream into its buffer; marks the end when the
// writer has gone. Returns false when nothing was obtained.
bool ReadChunk(Process* p, Stream& s) {
  if (s.fd < 0) return false;
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = read(s.fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    try {
      s.buf.Append(chunk, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      GiveUpForMemory(p);
      return false;
    }
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  s.End();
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

// Takes what a pipe holds right now, up to about `limit` bytes (Quillon's
// ends of the pipes do not block).
void DrainAvailable(Process* p, Stream& s, size_t limit = static_cast<size_t>(-1)) {
  size_t taken = 0;
  while (s.fd >= 0 && taken < limit) {
    const size_t before = s.buf.size();
    if (!ReadChunk(p, s)) break;
    taken += s.buf.size() - before;
  }
}

// kProcessStarted is a success mark, not a handle.
bool Usable(const Process* p) { return p != nullptr && p != kProcessStarted; }

bool LeaderEnded(Process* p) {
  if (p->pidfd >= 0) return PollReadable(p->pidfd, 0);
  {
    std::lock_guard<std::mutex> lock(p->state->mutex);
    if (p->state->reaped) return true;
  }
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(p->state->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == p->state->pid;
}

// The program itself has ended: what its pipes hold now is taken, and the
// streams end there. A program it started may hold the pipes open longer;
// waiting for that would hang the build.
void EndStreamsAfterExit(Process* p) {
  DrainAvailable(p, p->out, kDrainAfterExitBytes);
  DrainAvailable(p, p->err, kDrainAfterExitBytes);
  if (p->out.fd >= 0) p->out.End();
  if (p->err.fd >= 0) p->err.End();
}

// A cancel request stops the group of a build's tool.
void StopIfCancelled(Process* p) {
  if (p->honour_cancel && BuildCancelRequested()) StopGroup(p->state);
}

// Waits until one of the chosen pipes has bytes or its end, the program
// ends (its streams then end as well), or `timeout_ms` passes (-1: no
// limit); a cancel request stops the program meanwhile. With `read_ready`,
// reads once from each pipe that is ready.
void WaitForPipes(Process* p, bool want_out, bool want_err, int timeout_ms, bool read_ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd fds[3];
    Stream* streams[3] = {nullptr, nullptr, nullptr};
    nfds_t count = 0;
    if (want_out && p->out.fd >= 0) {
      streams[count] = &p->out;
      fds[count++] = pollfd{p->out.fd, POLLIN, 0};
    }
    if (want_err && p->err.fd >= 0) {
      streams[count] = &p->err;
      fds[count++] = pollfd{p->err.fd, POLLIN, 0};
    }
    if (count == 0) return;
    const nfds_t pipes = count;
    if (p->pidfd >= 0) fds[count++] = pollfd{p->pidfd, POLLIN, 0};
    int slice = p->pidfd >= 0 && !p->honour_cancel ? -1 : kCancelCheckMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      const int left_ms = left > 0 ? static_cast<int>(left) : 0;
      slice = slice < 0 || left_ms < slice ? left_ms : slice;
    }
    int r;
    do {
      r = poll(fds, count, slice);
    } while (r < 0 && errno == EINTR);
    bool pipe_ready = false;
    for (nfds_t i = 0; i < pipes && r > 0; ++i) pipe_ready = pipe_ready || fds[i].revents != 0;
    const bool leader_ended = r > 0 && count > pipes && fds[pipes].revents != 0;
    if (pipe_ready && !leader_ended) {
      if (read_ready) {
        for (nfds_t i = 0; i < pipes; ++i) {
          if (fds[i].revents != 0) ReadChunk(p, *streams[i]);
        }
      }
      return;
    }
    if (leader_ended || LeaderEnded(p)) {
      EndStreamsAfterExit(p);
      return;
    }
    StopIfCancelled(p);
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return;
  }
}

// Waits for the exit code, `timeout_ms` at most (-1: no limit), stopping the
// program when the build is cancelled meanwhile.
bool WaitFinished(Process* p, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(p->state->mutex);
  for (;;) {
    if (p->state->finished) return true;
    auto slice = std::chrono::milliseconds(kCancelCheckMs);
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (left < slice) slice = left;
    }
    p->state->ended.wait_for(lock, slice, [p] { return p->state->finished; });
    if (!p->state->finished && p->honour_cancel && BuildCancelRequested()) StopGroupLocked(*p->state);
  }
}

// The wait of a waiting start: until the program ends, with the pipes kept
// drained, or a talkative program would block on a full pipe and never end.
// The end of the program, not of its pipes, ends the wait: a program it
// started may hold them open longer. Sleeping on the program's process
// descriptor wakes Quillon once at the end instead of at every write (most
// of the runner's own cost for a short tool such as fasm); a full pipe waits
// a few milliseconds at most. Without a process descriptor the pipes wake it.
void WaitDrainingPipes(Process* p) {
  if (p->pidfd >= 0) {
    int timeout_ms = 5;
    for (;;) {
      const bool pipes_open = p->out.fd >= 0 || p->err.fd >= 0;
      int slice = pipes_open ? timeout_ms : (p->honour_cancel ? kCancelCheckMs : -1);
      if (!PollReadable(p->pidfd, slice)) {
        const size_t held = p->out.buf.size() + p->err.buf.size();
        DrainAvailable(p, p->out);
        DrainAvailable(p, p->err);
        // A program that writes much is drained more often.
        timeout_ms = p->out.buf.size() + p->err.buf.size() > held ? 1 : 5;
        StopIfCancelled(p);
        continue;
      }
      break;
    }
  } else {
    while (!LeaderEnded(p)) WaitForPipes(p, true, true, kCancelCheckMs, true);
  }
  EndStreamsAfterExit(p);
  WatchProcess(p->state);
}

bool StartWatcher(const std::shared_ptr<ExitState>& state) {
  try {
    std::thread(WatchProcess, state).detach();
    return true;
  } catch (...) {
    return false;
  }
}

// The handle of a started child: Quillon's pipe ends, a process
// descriptor for its end, and its entry among the live groups.
std::unique_ptr<Process> HandleOfChild(pid_t pid, ChildPipes& pipes, bool honour_cancel) {
  auto p = std::make_unique<Process>();
  p->state = std::make_shared<ExitState>();
  p->state->pid = pid;
  RegisterLive(p->state);
  p->pidfd = static_cast<int>(pidfd_open(pid, 0));
  p->honour_cancel = honour_cancel;
  p->out.captured = pipes.out;
  p->err.captured = pipes.err;
  p->out.fd = pipes.out_pipe.TakeRead();
  p->err.fd = pipes.err_pipe.TakeRead();
  p->in_fd = pipes.in_pipe.TakeWrite();
  p->out_file = std::exchange(pipes.out_file, -1);
  p->err_file = std::exchange(pipes.err_file, -1);
  return p;
}

// A program that was found but could not be executed: like a child whose
// exec failed, it is a started program without output and exit code 1.
std::unique_ptr<Process> ExecFailureStandIn(bool capture_out, bool capture_err) {
  auto p = std::make_unique<Process>();
  p->state = std::make_shared<ExitState>();
  p->state->reaped = true;
  p->state->finished = true;
  p->state->exit_code = 1;
  p->out.captured = capture_out;
  p->err.captured = capture_err;
  p->out.ended = true;
  p->err.ended = true;
  return p;
}

// The PATH the program is looked up in: the one handed to the child, else
// Quillon's own.
std::string ChildPath(const EnvironmentOverrides& env) {
  bool given = false;
  std::string path = EnvironmentValue(env, "PATH", &given);
  if (given) return path;
  const char* own = std::getenv("PATH");
  return own != nullptr ? own : "";
}

// Why the last start on this thread got no process (0: it did, or the build
// is ending): the system's refusal of pipes, files or a new process.
thread_local int t_start_error = 0;

// Starts the program found at `found` (handed over as `exec_path`), without
// waiting and without a watcher: the caller reaps it. Returns nullptr when
// nothing was started (no pipes, no process to be had, or the build is
// ending); a program that could not be executed gets a handle that has
// ended with exit code 1 (its pid stays unset).
std::unique_ptr<Process> StartFound(const std::string& found, const std::string& exec_path,
                                    const std::vector<std::string>& arguments, std::vector<char*>& envp,
                                    const std::string& working_dir, int options, int folder_fd) {
  const bool open = (options & kProgramOpen) != 0;
  // Without a handle nobody could read or write the pipes.
  ChildPipes pipes;
  pipes.out = open && (options & kProgramRead) != 0;
  pipes.in = open && (options & kProgramWrite) != 0;
  pipes.err = open && (options & kProgramError) != 0;
  t_start_error = 0;
  if (!pipes.Open()) {
    t_start_error = errno;
    return nullptr;
  }

  std::vector<std::string> argv_texts;
  argv_texts.reserve(arguments.size() + 1);
  argv_texts.push_back(found);
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = PointerList(argv_texts);

  const bool cancellable = (options & kProgramOutsideBuild) == 0;
  // The build is ending: no tool is started any more.
  if (cancellable && BuildCancelRequested()) return nullptr;
  if ((options & kBatchOutputFiles) != 0) {
    pipes.out_file = OutputFile();
    pipes.err_file = OutputFile();
  }
  const bool files_ready = (options & kBatchOutputFiles) == 0 || (pipes.out_file >= 0 && pipes.err_file >= 0);
  pid_t pid = -1;
  const int spawn_error =
      files_ready ? SpawnChild(exec_path, argv, envp, pipes, working_dir, folder_fd, &pid) : EMFILE;
  pipes.CloseChildEnds();
  if (spawn_error == 0) return HandleOfChild(pid, pipes, cancellable);
  CloseFd(pipes.out_file);
  CloseFd(pipes.err_file);
  if (spawn_error == EAGAIN || spawn_error == ENOMEM || !files_ready) {
    t_start_error = spawn_error;
    return nullptr;
  }
  return ExecFailureStandIn(pipes.out, pipes.err);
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
                      const std::string& working_dir, int options, const EnvironmentOverrides& env,
                      int folder_fd) {
  return ProcessStart(program, SplitParameters(parameters), working_dir, options, env, folder_fd);
}

Process* ProcessStart(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env,
                      int folder_fd) {
  IgnoreSigpipeOnce();
  t_start_error = 0;
  const std::string found = FindProgram(program, ChildPath(env));
  if (found.empty()) return nullptr;
  std::vector<std::string> env_texts = ChildEnvironment(env);
  std::vector<char*> envp = PointerList(env_texts);
  std::unique_ptr<Process> p =
      StartFound(found, ExecPath(found), arguments, envp, working_dir, options, folder_fd);
  if (p == nullptr) return nullptr;
  const bool open = (options & kProgramOpen) != 0;
  if (p->state->pid > 0) {
    // A waiting start reaps the program itself: a watcher thread would cost
    // more than the program's own start for a short tool such as fasm. With
    // no thread for a watcher it is reaped here rather than left a zombie.
    if ((options & kProgramWait) != 0 || !StartWatcher(p->state)) WaitDrainingPipes(p.get());
  }
  if (!open) return kProcessStarted;
  return p.release();
}

int ProcessIsRunning(Process* p) {
  if (!Usable(p)) return 0;
  if (p->out.captured) {
    if (!p->out.buf.empty()) return 1;
    if (!p->out.ended) ReadChunk(p, p->out);
    if (!p->out.ended && p->out.buf.empty() && LeaderEnded(p)) EndStreamsAfterExit(p);
    if (!p->out.ended || !p->out.buf.empty()) return 1;
    WaitFinished(p, -1);
    return 0;
  }
  StopIfCancelled(p);
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->finished ? 0 : 1;
}

std::string ProcessReadLine(Process* p) {
  if (!Usable(p) || !p->out.captured) return "";
  try {
    for (;;) {
      const size_t lf = p->out.buf.NextLineFeed();
      if (lf != std::string::npos) return p->out.buf.Take(lf, 1);
      if (p->out.ended || p->out.fd < 0) return p->out.buf.TakeAll();
      WaitForPipes(p, true, false, -1, true);
    }
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
    return "";
  }
}

std::string ProcessReadErrorLine(Process* p) {
  if (!Usable(p) || !p->err.captured) return "";
  // A complete line held already is returned without asking the pipe.
  if (!p->err.buf.HasLineFeed()) DrainAvailable(p, p->err);
  try {
    const size_t lf = p->err.buf.NextLineFeed();
    if (lf != std::string::npos) return p->err.buf.Take(lf, 1);
    if (p->err.ended) return p->err.buf.TakeAll();
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
  }
  return "";
}

void ProcessReadToEnd(Process* p, std::string* output, std::string* error) {
  if (!Usable(p)) return;
  while (p->out.fd >= 0 || p->err.fd >= 0) WaitForPipes(p, true, true, -1, true);
  try {
    std::string out = p->out.buf.TakeAll(), err = p->err.buf.TakeAll();
    if (output != nullptr) *output += out;
    if (error != nullptr) *error += err;
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
  }
}

bool ProcessErrorEnded(Process* p) {
  if (!Usable(p) || !p->err.captured) return true;
  if (!p->err.buf.empty()) return false;
  if (!p->err.ended) DrainAvailable(p, p->err);
  return p->err.Done();
}

bool ProcessOutputEnded(Process* p) {
  if (!Usable(p) || !p->out.captured) return true;
  if (!p->out.ended && p->out.buf.empty()) ReadChunk(p, p->out);
  return p->out.Done();
}

void ProcessWaitReadable(Process* p, int timeout_ms) {
  if (!Usable(p)) return;
  if (p->out.Deliverable() || p->err.Deliverable()) return;
  // A stream whose end has been seen has nothing more to give: only the
  // pipes still open are watched, and with none left there is nothing to wait for.
  WaitForPipes(p, true, true, timeout_ms, false);
}

int ProcessOutputAvailable(Process* p) {
  if (!Usable(p) || !p->out.captured) return 0;
  size_t available = p->out.buf.size();
  int pending = 0;
  if (p->out.fd >= 0 && ioctl(p->out.fd, FIONREAD, &pending) == 0 && pending > 0) {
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
  return p->state->finished ? p->state->exit_code : -1;
}

int ProcessWaitExit(Process* p, int timeout_ms) {
  if (!Usable(p)) return -1;
  WaitFinished(p, timeout_ms);
  return ProcessExitCode(p);
}

int ProcessTermSignal(Process* p) {
  if (!Usable(p)) return 0;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->term_signal;
}

bool ProcessWasStopped(Process* p) {
  if (!Usable(p)) return false;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->stopped;
}

bool ProcessOutOfMemory(Process* p) { return Usable(p) && p->out_of_memory; }

bool ProcessEndedNormally(Process* p) {
  if (!Usable(p) || p->out_of_memory) return false;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->finished && !p->state->stopped && p->state->term_signal == 0 &&
         p->state->exit_code >= 0;
}

int ProcessId(Process* p) {
  if (!Usable(p)) return -1;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->pid;
}

void ProcessClose(Process* p) {
  if (!Usable(p)) return;
  delete p;
}

void ProcessKill(Process* p) {
  if (!Usable(p)) return;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  if (!p->state->reaped && p->state->pid > 0) {
    p->state->stopped = true;
    kill(-p->state->pid, SIGKILL);
  }
}

void ProcessStop(Process* p) {
  if (Usable(p)) StopGroup(p->state);
}

void ProcessStopAll() {
  // A program that is about to end by itself (the replay script's chmod,
  // started just before) is given a moment to do so.
  for (int waited = 0; waited < kEndGraceMs; waited += 5) {
    {
      std::lock_guard<std::mutex> lock(g_live_mutex);
      if (LiveGroups().empty()) return;
    }
    SleepMs(5);
  }
  std::set<std::shared_ptr<ExitState>> live;
  {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    live = LiveGroups();
  }
  // SIGTERM to every group first, so that they end side by side.
  for (const auto& state : live) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->reaped && state->pid > 0) kill(-state->pid, SIGTERM);
  }
  for (const auto& state : live) StopGroup(state);
}

namespace {

// A run of a batch that is going.
struct ActiveRun {
  size_t index;
  std::unique_ptr<Process> process;
};

// A run that has ended: it is reaped (with what it left in its group), and
// its outcome goes into the entry, with what its output files hold.
void TakeEndedRun(ActiveRun& active, BatchRun& run) {
  Process* p = active.process.get();
  WatchProcess(p->state);
  try {
    if (!p->out_of_memory) {
      run.output = ReadOutputFile(p->out_file);
      run.error = ReadOutputFile(p->err_file);
    }
  } catch (const std::bad_alloc&) {
    p->out_of_memory = true;
  }
  CloseFd(p->out_file);
  CloseFd(p->err_file);
  if (p->out_of_memory) {
    run.output.clear();
    run.error.clear();
  }
  run.out_of_memory = p->out_of_memory;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  run.exit_code = p->state->exit_code;
  run.term_signal = p->state->term_signal;
}

bool OutputTooLarge(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && st.st_size > kMaxRunOutputBytes;
}

// A run that may no longer go on: its group is stopped and it is reaped;
// nothing it wrote is kept.
void StopRun(ActiveRun& active, BatchRun& run) {
  StopGroup(active.process->state);
  TakeEndedRun(active, run);
  run.output.clear();
  run.error.clear();
  run.stopped = true;
}

// A descriptor that wakes a lane's poll: written by another lane, emptied
// by the lane itself.
class Wakeup {
 public:
  Wakeup() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end_ = ends[0];
      write_end_ = ends[1];
    }
  }
  ~Wakeup() {
    CloseFd(read_end_);
    CloseFd(write_end_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  int fd() const { return read_end_; }
  void Wake() {
    const char byte = 1;
    // A full pipe already wakes the lane.
    if (write_end_ >= 0 && write(write_end_, &byte, 1) < 0) return;
  }
  void Empty() {
    char bytes[64];
    while (read_end_ >= 0 && read(read_end_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// Starting a program blocks the starting thread until the child has
// executed, a good part of what a short tool such as fasm then runs; so a
// batch is run by a few lanes, each starting and watching its share of the
// runs with one poll, instead of a thread per run (whose memory maps and
// wake-ups cost Quillon more than the starts). Lane 0 is the calling
// thread: it hands every entry that is over to `finished`, in the order
// they end, and so sets the limit; it runs the runs itself only when one
// lane is enough.
class Batch {
 public:
  Batch(const std::string& program, std::vector<BatchRun>& runs,
        const std::function<bool(size_t)>& before_start, const std::function<size_t(size_t)>& finished,
        Jobserver* jobserver, int folder_fd)
      : runs_(runs),
        before_start_(before_start),
        finished_(finished),
        jobserver_(jobserver),
        folder_fd_(folder_fd),
        limit_(runs.size()),
        judged_(runs.size(), false) {
    found_ = FindProgram(program, ChildPath({}));
    if (!found_.empty()) exec_path_ = ExecPath(found_);
    env_texts_ = ChildEnvironment({});
    envp_ = PointerList(env_texts_);
  }

  bool Run(size_t parallel) {
    // Three runs a lane keep its starts well within the runs' own time.
    constexpr size_t kRunsPerLane = 3;
    parallel = std::max<size_t>(parallel, 1);
    const size_t lanes = (parallel + kRunsPerLane - 1) / kRunsPerLane;
    // One lane is the calling thread itself. With more, the calling thread
    // only hands the entries over (a step's report of each entry would
    // hold up the starts of a lane), and lanes 1.. share the runs.
    const size_t workers = lanes > 1 ? lanes : 0;
    wakeups_.resize(workers + 1);
    for (auto& w : wakeups_) w = std::make_unique<Wakeup>();
    waiting_for_slot_.assign(workers + 1, false);
    size_t own_share = workers == 0 ? parallel : 0;
    std::vector<std::thread> threads;
    for (size_t lane = 1; lane <= workers; ++lane) {
      const size_t share = parallel / workers + (lane <= parallel % workers ? 1 : 0);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++lanes_running_;
      }
      try {
        threads.emplace_back([this, lane, share] { RunLane(lane, share); });
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        --lanes_running_;
        own_share += share;  // no thread: the calling thread runs its share
      }
    }
    RunLane(0, own_share);
    for (std::thread& t : threads) t.join();
    // Every run has been reaped by now; a lane that left the loop early (a
    // cancel) may not have given its slots back yet.
    for (; slots_taken_ > 0; --slots_taken_) jobserver_->GiveBack();
    return !cancelled_;
  }

 private:
  // The loop of one lane: start runs up to its share while entries below
  // the limit remain, watch them, and hand those that are over on.
  void RunLane(size_t lane, size_t share) {
    std::vector<ActiveRun> active;
    auto next_output_check = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputCheckMs);
    for (;;) {
      if (lane == 0) HandOver();
      if (BuildCancelRequested()) Cancel();
      size_t limit;
      bool stop_all;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        limit = limit_;
        stop_all = stop_all_;
      }
      for (size_t a = active.size(); a-- > 0;) {
        if (!stop_all && active[a].index < limit) continue;
        StopRun(active[a], runs_[active[a].index]);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(a));
        FreeSlot();
      }
      if (stop_all) break;
      StartRuns(lane, share, active);
      ReturnSpareSlots();
      if (active.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing left to start (a start refused for a cancel goes round
        // once more, and the cancel then ends the lane).
        const bool nothing_left = next_ >= limit_ || stop_all_;
        if (nothing_left && lane != 0) break;
        if (nothing_left && lanes_running_ == 0 && over_.empty()) break;
      }
      if (lane == 0) {
        // Entries this lane found over while starting are handed over first.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!over_.empty()) continue;
      }
      const std::vector<size_t> ended = WaitForRuns(lane, active, &next_output_check);
      bool wait_for_judgement = false;
      for (size_t index : ended) {
        // Read before the hand-over: from then on the entry is `finished`'s.
        wait_for_judgement = wait_for_judgement || MayHaveFailed(runs_[index]);
        Over(lane, index);
      }
      if (wait_for_judgement && lane != 0) {
        ReturnSpareSlots();  // the wait may be long enough for another build to use them
        AwaitJudgement(ended);
      }
    }
    if (lane != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      --lanes_running_;
    }
    if (lane != 0) wakeups_[0]->Wake();
  }

  void StartRuns(size_t lane, size_t share, std::vector<ActiveRun>& active) {
    const int options = kProgramOpen | kBatchOutputFiles;
    while (active.size() < share) {
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobserver_ != nullptr) waiting_for_slot_[lane] = false;
        if (next_ >= limit_ || stop_all_) return;
        if (!TakeSlotLocked(lane)) return;
        index = next_++;
      }
      BatchRun& run = runs_[index];
      if (!before_start_(index)) {
        FreeSlot();
        OverBeforeStarting(lane, index);
        continue;
      }
      std::unique_ptr<Process> p =
          found_.empty() ? nullptr
                         : StartFound(found_, exec_path_, run.arguments, envp_, "", options, folder_fd_);
      if (p == nullptr || p->state->pid <= 0) FreeSlot();
      // A start refused because the build is ending is no failure of the run.
      if (p == nullptr && BuildCancelRequested()) return;
      if (p == nullptr) {
        run.start_failed = true;
        run.start_error = t_start_error;
        OverBeforeStarting(lane, index);
        continue;
      }
      run.started = true;
      if (p->state->pid <= 0) {  // found but not executable: over at once, status 1
        run.exit_code = p->state->exit_code;
        OverBeforeStarting(lane, index);
        continue;
      }
      active.push_back(ActiveRun{index, std::move(p)});
    }
  }

  // A slot for one more run (the caller holds the lock): the implicit one
  // or one already taken when free, else one taken from the jobserver now.
  // Without one the lane waits for the jobserver or for a slot another lane
  // frees.
  bool TakeSlotLocked(size_t lane) {
    if (jobserver_ == nullptr) return true;
    if (going_ >= 1 + slots_taken_) {
      if (!jobserver_->TryTake()) {
        waiting_for_slot_[lane] = true;
        return false;
      }
      ++slots_taken_;
    }
    ++going_;
    return true;
  }

  void FreeSlot() {
    if (jobserver_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    --going_;
  }

  // Slots the runs going do not use go to a lane waiting for one or, when
  // none waits, back to the jobserver, where another build may need them.
  void ReturnSpareSlots() {
    if (jobserver_ == nullptr) return;
    std::vector<size_t> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (going_ >= 1 + slots_taken_) return;
      for (size_t lane = 0; lane < waiting_for_slot_.size(); ++lane) {
        if (waiting_for_slot_[lane]) waiting.push_back(lane);
      }
      if (waiting.empty()) {
        for (; slots_taken_ > 0 && going_ < 1 + slots_taken_; --slots_taken_) jobserver_->GiveBack();
        return;
      }
    }
    for (size_t lane : waiting) wakeups_[lane]->Wake();
  }

  bool WaitingForSlot(size_t lane) {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_for_slot_[lane];
  }

  // Waits until a run has ended or the lane is woken, and gives the
  // entries of the runs that have ended. The runs write into files, so the
  // lane sleeps on their process descriptors alone and wakes once a run,
  // apart from a look at the cancel flag now and then (a program without a
  // process descriptor is asked for its end more often).
  std::vector<size_t> WaitForRuns(size_t lane, std::vector<ActiveRun>& active,
                                  std::chrono::steady_clock::time_point* next_output_check) {
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    bool without_pidfd = false;
    for (size_t a = 0; a < active.size(); ++a) {
      Process* p = active[a].process.get();
      if (p->pidfd >= 0) {
        fds.push_back(pollfd{p->pidfd, POLLIN, 0});
        owners.push_back(a);
      } else {
        without_pidfd = true;
      }
    }
    const size_t watched = fds.size();
    fds.push_back(pollfd{wakeups_[lane]->fd(), POLLIN, 0});
    // A slot the jobserver may have again wakes a lane waiting for one.
    if (jobserver_ != nullptr && WaitingForSlot(lane)) fds.push_back(pollfd{jobserver_->WaitFd(), POLLIN, 0});
    constexpr int kWithoutPidfdMs = 2;
    std::vector<bool> ended(active.size(), false);
    const int ready = poll(fds.data(), fds.size(), without_pidfd ? kWithoutPidfdMs : kCancelCheckMs);
    if (ready > 0) {
      for (size_t k = 0; k < watched; ++k) ended[owners[k]] = ended[owners[k]] || fds[k].revents != 0;
      if (fds[watched].revents != 0) wakeups_[lane]->Empty();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= *next_output_check) {
      *next_output_check = now + std::chrono::milliseconds(kOutputCheckMs);
      for (ActiveRun& going : active) {
        Process* p = going.process.get();
        if (p->out_of_memory || !(OutputTooLarge(p->out_file) || OutputTooLarge(p->err_file))) continue;
        p->out_of_memory = true;
        StopGroup(p->state);
      }
    }
    std::vector<size_t> indices;
    for (size_t a = active.size(); a-- > 0;) {
      Process* p = active[a].process.get();
      if (!ended[a] && !(p->pidfd < 0 && LeaderEnded(p))) continue;
      TakeEndedRun(active[a], runs_[active[a].index]);
      indices.push_back(active[a].index);
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(a));
      FreeSlot();
    }
    return indices;
  }

  // A run that ended with a status other than 0, a signal or error output
  // may be a failure that lowers the limit: the lane that ran it starts
  // nothing more until `finished` has judged it, so that no entry after a
  // failing one starts once it has failed. (A failure that only `finished`
  // sees, a missing result file say, may let one more run start; it is
  // stopped as soon as the limit is lowered.)
  static bool MayHaveFailed(const BatchRun& run) {
    return run.exit_code != 0 || run.term_signal != 0 || !run.error.empty() || run.out_of_memory;
  }

  // An entry over before it started (refused, or not startable) is judged
  // before the lane starts the next one.
  void OverBeforeStarting(size_t lane, size_t index) {
    Over(lane, index);
    if (lane == 0) {
      HandOver();
    } else {
      AwaitJudgement({index});
    }
  }

  // On a lane other than 0: until lane 0 has handed every entry of
  // `indices` to `finished` (or dropped it past the limit), or the batch stops.
  void AwaitJudgement(const std::vector<size_t>& indices) {
    std::unique_lock<std::mutex> lock(mutex_);
    judged_changed_.wait(lock, [&] {
      if (stop_all_) return true;
      for (size_t index : indices) {
        if (!judged_[index]) return false;
      }
      return true;
    });
  }

  // Entry `index` is over: lane 0 hands it to `finished`. Lane 0 itself
  // hands over before it next waits, so only another lane needs to wake it.
  void Over(size_t lane, size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_.push_back(index);
    }
    if (lane != 0) wakeups_[0]->Wake();
  }

  // On lane 0: every entry over so far to `finished`, unless the limit has
  // passed it meanwhile; a lower limit wakes the other lanes.
  void HandOver() {
    for (;;) {
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (over_.empty() || stop_all_) return;
        index = over_.front();
        over_.erase(over_.begin());
        if (index >= limit_) {
          judged_[index] = true;
          judged_changed_.notify_all();
          continue;
        }
      }
      const size_t wanted = finished_(index);
      bool lowered = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wanted < limit_) {
          limit_ = wanted;
          lowered = true;
        }
        judged_[index] = true;
      }
      judged_changed_.notify_all();
      if (lowered) WakeOthers();
    }
  }

  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_all_) return;
      stop_all_ = true;
      cancelled_ = true;
    }
    judged_changed_.notify_all();
    WakeOthers();
  }

  void WakeOthers() {
    for (size_t lane = 1; lane < wakeups_.size(); ++lane) wakeups_[lane]->Wake();
  }

  std::vector<BatchRun>& runs_;
  const std::function<bool(size_t)>& before_start_;
  const std::function<size_t(size_t)>& finished_;
  Jobserver* const jobserver_;
  const int folder_fd_;
  std::string found_;
  std::string exec_path_;
  std::vector<std::string> env_texts_;
  std::vector<char*> envp_;
  std::vector<std::unique_ptr<Wakeup>> wakeups_;

  std::mutex mutex_;  // guards what follows
  size_t limit_;      // the first entry that may no longer run
  size_t next_ = 0;
  std::vector<size_t> over_;  // entries over and not yet handed to `finished`
  size_t lanes_running_ = 0;  // lanes other than lane 0 still going
  bool stop_all_ = false;
  bool cancelled_ = false;
  std::vector<bool> judged_;  // entries handed to `finished` or dropped past the limit
  std::condition_variable judged_changed_;
  // With a jobserver: the runs going or being started, each on a slot; the
  // slots taken from the jobserver (the implicit one is not); the lanes
  // that found no slot for their next run.
  size_t going_ = 0;
  size_t slots_taken_ = 0;
  std::vector<bool> waiting_for_slot_;
};

}  // namespace

bool ProcessRunBatch(const std::string& program, std::vector<BatchRun>& runs, size_t parallel,
                     const std::function<bool(size_t)>& before_start,
                     const std::function<size_t(size_t)>& finished, Jobserver* jobserver, int folder_fd) {
  IgnoreSigpipeOnce();
  Batch batch(program, runs, before_start, finished, jobserver, folder_fd);
  return batch.Run(parallel);
}

bool ProcessIsRunnerChild(int pid) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  for (const std::shared_ptr<ExitState>& state : LiveGroups()) {
    if (state->pid == pid) return true;
  }
  return false;
}

int ProcessLastStartError() { return t_start_error; }
