#include "core/build_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/process_group.h"

namespace {

constexpr char kMarkVariable[] = "QUILLON_BUILD";
// A process that does not end within this long after SIGKILL is stuck in
// the kernel (a hung file system); the build then goes on without it.
constexpr int kGoneLimitMs = 10000;

std::mutex g_mark_mutex;
std::string g_mark;

// The environment of `pid`, as it was when the program started; empty when
// it cannot be read (another user's, a zombie, gone).
std::string EnvironmentOf(const char* pid) {
  // A name of any length (it comes from the folder listing) is never cut.
  const std::string path_text = std::string("/proc/") + pid + "/environ";
  const char* path = path_text.c_str();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes;
  char buffer[8192];
  ssize_t got;
  // The environment is bounded by the kernel's argument limit.
  while ((got = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < (8u << 20)) bytes.append(buffer, got);
  close(fd);
  return bytes;
}

bool Carries(const std::string& environment, const std::string& entry) {
  for (size_t at = 0; at < environment.size();) {
    const size_t end = environment.find('\0', at);
    const size_t length = (end == std::string::npos ? environment.size() : end) - at;
    if (length == entry.size() && environment.compare(at, length, entry) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

bool OwnProcess(const char* pid) {
  // A name of any length (it comes from the folder listing) is never cut.
  const std::string path_text = std::string("/proc/") + pid + "";
  const char* path = path_text.c_str();
  struct stat st;
  return stat(path, &st) == 0 && st.st_uid == getuid();
}

// Reads "state ppid pgrp" of /proc/<pid>/stat.
bool StatOf(const char* pid, char* state, long* ppid, long* pgrp) {
  // A name of any length (it comes from the folder listing) is never cut.
  const std::string path_text = std::string("/proc/") + pid + "/stat";
  const char* path = path_text.c_str();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* after_name = std::strrchr(text, ')');
  return after_name != nullptr && std::sscanf(after_name + 1, " %c %ld %ld", state, ppid, pgrp) == 3;
}

template <typename Visit>
void ForEachProcess(Visit visit) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    visit(entry->d_name);
  }
  closedir(proc);
}

// Whether the system lists each thread's children (/proc/PID/task/TID/children).
bool ChildrenAreListed() {
  static const bool listed =
      access(("/proc/self/task/" + std::to_string(gettid()) + "/children").c_str(), R_OK) == 0;
  return listed;
}

// The children of every thread of `pid` that are not reaped yet; none when
// it is gone.
void AddChildrenOf(long pid, std::vector<long>& children) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const int fd = open((tasks + entry->d_name + "/children").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // the thread ended meanwhile
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    long id = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        id = id * 10 + (c - '0');
      } else if (id != 0) {
        children.push_back(id);
        id = 0;
      }
    }
    if (id != 0) children.push_back(id);
  }
  closedir(dir);
}

// Every descendant of this process. A process whose parent ends while the
// tree is read moves to this process's own children, the subreaper's: so
// those are read once more at the end, and what moved meanwhile is found
// there.
std::vector<long> Descendants() {
  std::vector<long> found;
  std::unordered_set<long> seen;
  std::vector<long> children;
  const auto take_children_of = [&](long pid) {
    children.clear();
    AddChildrenOf(pid, children);
    for (long child : children) {
      if (seen.insert(child).second) found.push_back(child);
    }
  };
  for (int round = 0; round < 2; ++round) {
    size_t next = found.size();
    take_children_of(getpid());
    for (; next < found.size(); ++next) take_children_of(found[next]);
  }
  return found;
}

// True when no process descends from this one: it has no child at all,
// ended or not (every descendant of a subreaper has a parent among its
// descendants or is its child).
bool HasNoChild() {
  siginfo_t ended = {};
  return waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 && errno == ECHILD;
}

bool IsSubreaper() {
  int on = 0;
  return prctl(PR_GET_CHILD_SUBREAPER, &on) == 0 && on != 0;
}

std::string MarkEntry(const std::string& mark) { return std::string(kMarkVariable) + "=" + mark; }

// While a build marks its tools: a thread that reaps the descendants
// Quillon adopted as they end, every kOrphanReapMs, until the mark goes.
// Never destroyed: a program may end while it still runs.
class OrphanReaper {
 public:
  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    stop_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without a thread the zombies wait for the end of the build.
    }
  }
  void Stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(kOrphanReapMs), [this] { return stop_; })) {
      lock.unlock();
      ReapAdoptedChildren();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

OrphanReaper& Reaper() {
  static auto* reaper = new OrphanReaper;
  return *reaper;
}

// Sends `signal` to `pid` only when it still carries the mark: the process
// descriptor pins the process, so a recycled id is never signalled.
void SignalIfCarrying(int pid, const std::string& entry, int signal) {
  const int fd = static_cast<int>(pidfd_open(pid, 0));
  if (fd < 0) return;
  const std::string name = std::to_string(pid);
  if (Carries(EnvironmentOf(name.c_str()), entry)) pidfd_send_signal(fd, signal, nullptr, 0);
  close(fd);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string NewToolMark() {
  unsigned char bytes[12] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &now, sizeof now);
  }
  std::string mark = std::to_string(getpid()) + "-";
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    mark += hex;
  }
  return mark;
}

void MarkBuildTools(const std::string& mark) {
  if (!mark.empty()) prctl(PR_SET_CHILD_SUBREAPER, 1);
  {
    std::lock_guard<std::mutex> lock(g_mark_mutex);
    g_mark = mark;
  }
  if (mark.empty()) {
    Reaper().Stop();
  } else {
    Reaper().Start();
  }
}

// Ended descendants that the subreaper made children of Quillon: reaped,
// unless the runner waits for them itself (its tools lead their own group
// and are known to it).
int ReapAdoptedChildren() {
  // Most looks find no child of Quillon ended at all; one call tells so,
  // without reaping anything, and spares reading every process's state.
  siginfo_t ended = {};
  if (waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 || ended.si_pid == 0) return 0;
  const long self = getpid();
  const long own_group = getpgrp();
  int reaped = 0;
  ForEachProcess([&](const char* name) {
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!StatOf(name, &state, &ppid, &pgrp) || ppid != self || state != 'Z' || pgrp == own_group) return;
    if (ReapOrphan(static_cast<pid_t>(std::atol(name)))) ++reaped;
  });
  return reaped;
}

std::string ToolMarkEnvironmentEntry() {
  std::lock_guard<std::mutex> lock(g_mark_mutex);
  return g_mark.empty() ? std::string() : MarkEntry(g_mark);
}

std::vector<int> ProcessesCarryingMark(const std::string& mark, MarkScope scope) {
  std::vector<int> found;
  if (mark.empty()) return found;
  const std::string entry = MarkEntry(mark);
  const long self = getpid();
  auto look = [&](const char* name) {
    const long pid = std::atol(name);
    if (pid == self || !OwnProcess(name)) return;
    if (Carries(EnvironmentOf(name), entry)) found.push_back(static_cast<int>(pid));
  };
  if (scope == MarkScope::kDescendants && IsSubreaper() && ChildrenAreListed()) {
    if (HasNoChild()) return found;
    for (long pid : Descendants()) look(std::to_string(pid).c_str());
    return found;
  }
  ForEachProcess(look);
  return found;
}

int EndProcessesCarryingMark(const std::string& mark, int grace_ms, MarkScope scope) {
  const std::vector<int> running = ProcessesCarryingMark(mark, scope);
  ReapAdoptedChildren();
  if (running.empty()) return 0;
  const std::string entry = MarkEntry(mark);
  for (int pid : running) SignalIfCarrying(pid, entry, SIGTERM);
  int waited = 0;
  for (; waited < grace_ms; waited += 10) {
    SleepMs(10);
    ReapAdoptedChildren();
    if (ProcessesCarryingMark(mark, scope).empty()) return static_cast<int>(running.size());
  }
  // Killed, and waited for: a process that outlived the kill could still
  // write into the next build's folders. Children it makes meanwhile carry
  // the mark too and are killed on the next round.
  for (; waited < grace_ms + kGoneLimitMs; waited += 10) {
    const std::vector<int> left = ProcessesCarryingMark(mark, scope);
    if (left.empty()) break;
    for (int pid : left) SignalIfCarrying(pid, entry, SIGKILL);
    SleepMs(10);
    ReapAdoptedChildren();
  }
  return static_cast<int>(running.size());
}
