#include "core/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <shared_mutex>
#include <thread>

namespace {

// How long a stopped tool's group may take to end after SIGTERM before
// SIGKILL follows.
constexpr int kStopGraceMs = 300;
// How long the programs still running at the end of Quillon may take to
// end by themselves before they are stopped.
constexpr int kEndGraceMs = 200;

// The groups of the tools whose leader has not been reaped yet, for
// ProcessStopAll at the end of Quillon.
std::mutex g_live_mutex;
std::set<std::shared_ptr<ExitState>>& LiveGroups() {
  static auto* groups = new std::set<std::shared_ptr<ExitState>>;
  return *groups;
}

// Shared by the starts under way, taken alone by ReapOrphan.
std::shared_mutex g_start_mutex;

void UnregisterLive(const std::shared_ptr<ExitState>& state) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveGroups().erase(state);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
    if (after_name == nullptr || std::sscanf(after_name + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
      continue;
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

}  // namespace

std::shared_ptr<ExitState> TrackGroup(pid_t pid) {
  auto state = std::make_shared<ExitState>();
  state->pid = pid;
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveGroups().insert(state);
  return state;
}

std::shared_ptr<ExitState> ExecFailureState() {
  auto state = std::make_shared<ExitState>();
  state->reaped = true;
  state->finished = true;
  state->exit_code = 1;
  return state;
}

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

void StopGroup(ExitState& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  StopGroupLocked(state);
}

bool LeaderEnded(ExitState& state) {
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.reaped) return true;
  }
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == state.pid;
}

void ReapGroup(const std::shared_ptr<ExitState>& state, bool known_ended) {
  siginfo_t info;
  while (!known_ended && waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {}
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

bool StartReaper(const std::shared_ptr<ExitState>& state) {
  try {
    std::thread([state] { ReapGroup(state); }).detach();
    return true;
  } catch (...) {
    return false;
  }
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
  for (const auto& state : live) StopGroup(*state);
}

GroupStart::GroupStart() { g_start_mutex.lock_shared(); }

GroupStart::~GroupStart() { g_start_mutex.unlock_shared(); }

bool ReapOrphan(pid_t pid) {
  // No start is under way meanwhile: every child the runner has started is
  // among the live groups until the runner itself has reaped it.
  std::unique_lock<std::shared_mutex> starts(g_start_mutex);
  if (ProcessIsRunnerChild(pid)) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid;
}

bool ProcessIsRunnerChild(int pid) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  for (const std::shared_ptr<ExitState>& state : LiveGroups()) {
    if (state->pid == pid) return true;
  }
  return false;
}
