#include "bench/bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>


// POSIX leaves the declaration of environ to the program. RunMeasured hands it to the child as it
// is, SpawnQuiet copies it to add entries.
extern char** environ;

namespace bench {
namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// From /proc/<pid>/stat of a process that has ended but is not reaped: its
// own user and system time (fields 14 and 15) and its reaped children's
// (cutime + cstime, fields 16 and 17), in seconds.
struct ZombieTimes {
  double user = 0;
  double system = 0;
  double children = 0;
};

// Must be called between the end of the process and its reaping, as the /proc entry goes away with
// the reaping. All times stay 0 when the file cannot be read or is too short.
ZombieTimes TimesOfZombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold blanks; the fields after it follow
  // the last ")".
  ZombieTimes times;
  // The name can hold a ")" too: for "(a) b)" the first one would leave "b)" to be taken for the
  // state and shift the fields after it by one.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return times;
  // Fields 3 to 17 make 15 entries, the fewest that reach cstime at fields[14].
  std::vector<std::string> fields;
  size_t i = close + 1;
  while (i < stat.size()) {
    while (i < stat.size() && stat[i] == ' ') ++i;
    const size_t start = i;
    while (i < stat.size() && stat[i] != ' ') ++i;
    if (start < i) fields.push_back(stat.substr(start, i - start));
  }
  // fields[0] is field 3 (state), so field n is fields[n - 3].
  if (fields.size() < 15) return times;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  // Field 14 is fields[11]; at 100 ticks a second its text "250" gives 2.5 seconds.
  auto seconds = [&](size_t field) { return std::strtod(fields[field - 3].c_str(), nullptr) / ticks; };
  times.user = seconds(14);
  times.system = seconds(15);
  times.children = seconds(16) + seconds(17);
  return times;
}

// The kernel gives this figure in kB: "VmHWM:  5120 kB" becomes 5120 * 1024 = 5242880, strtoll
// skipping the blanks and stopping at the unit. A process that has ended has no such line any
// more, so the answer is 0 and the caller has to keep the largest reading.
int64_t HighWaterMarkBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

// RecordGoal can grow this vector, so a pointer or iterator into it must not be kept across a call
// of that function.
std::vector<Goal>& GoalTable() {
  static std::vector<Goal> goals;
  return goals;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void EmptyFolder(const std::string& folder) {
  std::error_code ignored;
  // A folder that cannot be opened gives an empty range here, so a missing folder is left at that
  // without an error.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// The clock has no fixed starting point, so only the difference of two readings means something.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// RUSAGE_THREAD covers the calling thread alone, so both readings of a difference must be taken on
// the thread that does the work.
double ThreadSystemSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return Seconds(usage.ru_stime);
}

// Returns early with exit_status still -1 when the pipe or the spawn fails, so callers look at
// exit_status before the figures. It reaps any child of this process and reads the account of all
// reaped children, so no other thread may have children of its own running meanwhile.
RunCost RunMeasured(const std::vector<std::string>& argv, bool capture, bool sample_memory) {
  RunCost cost;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // O_CLOEXEC keeps the pipe's own two descriptors out of the program that is executed; the copies
  // that dup2 makes as 1 and 2 do not carry the flag and stay open.
  int out_pipe[2] = {-1, -1};
  if (capture && pipe2(out_pipe, O_CLOEXEC) != 0) return cost;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The account of reaped children grows over the whole life of this process, so the cost of
  // earlier runs has to be subtracted at the end.
  rusage children_before{};
  getrusage(RUSAGE_CHILDREN, &children_before);
  const double start = NowSeconds();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the caller holds a write end, the read loop below would never see the end of the output.
  if (capture) close(out_pipe[1]);
  if (spawned != 0) {
    if (capture) close(out_pipe[0]);
    return cost;
  }

  std::atomic<bool> running{true};
  std::atomic<int64_t> hwm{0};
  std::thread sampler;
  // The peak is polled because it can no longer be read from /proc once the program has ended.
  // What the program adds after the last reading is missed.
  if (sample_memory) {
    sampler = std::thread([&] {
      while (running.load()) {
        const int64_t now = HighWaterMarkBytes(pid);
        if (now > hwm.load()) hwm.store(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The output is drained before the wait: a child that fills the pipe blocks in its write and
  // would never end. The loop finishes when the last holder of the write end closes it, which can
  // be a descendant that outlives the program.
  if (capture) {
    char chunk[65536];
    for (;;) {
      const ssize_t got = read(out_pipe[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      cost.output.append(chunk, static_cast<size_t>(got));
    }
    close(out_pipe[0]);
  }
  // Wait for the end without reaping, so that /proc still shows what its
  // children cost; then reap it for its own account.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  // The sampler is joined before the child is reaped. Until then the pid stays taken, so the
  // sampler cannot read the figures of another process that was given the same number.
  running.store(false);
  if (sampler.joinable()) sampler.join();
  const ZombieTimes times = TimesOfZombie(pid);
  cost.children_cpu_seconds = times.children;
  cost.own_user_seconds = times.user;
  cost.own_system_seconds = times.system;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  cost.wall_seconds = NowSeconds() - start;
  // A program ended by a signal has no exit code and is given -1.
  cost.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  cost.total_cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  // Linux gives ru_maxrss in kilobytes.
  cost.tree_peak_rss_bytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  cost.own_peak_rss_bytes = hwm.load();

  // Each reaped child leads straight to the next try, 0 means that some are still running and
  // sleeps a millisecond, and ECHILD ends the loop. Without orphans it therefore ends on the first
  // pass and costs no waiting.
  for (const double until = NowSeconds() + 3; NowSeconds() < until;) {
    const pid_t other = waitpid(-1, nullptr, WNOHANG);
    if (other < 0 && errno == ECHILD) break;
    if (other <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  rusage children_after{};
  getrusage(RUSAGE_CHILDREN, &children_after);
  const double all = Seconds(children_after.ru_utime) + Seconds(children_after.ru_stime) -
                     Seconds(children_before.ru_utime) - Seconds(children_before.ru_stime);
  // If the account of all children grew by 5.2 s and the program's own total is 5.0 s, the orphans
  // cost 0.2 s. The floor at 0 takes up rounding that would make the difference slightly negative.
  cost.orphans_cpu_seconds = std::max(0.0, all - cost.total_cpu_seconds);
  return cost;
}

namespace {

// The one spawn of the driver: output to /dev/null, no pipes.
pid_t SpawnQuiet(const std::vector<std::string>& argv, const std::string& working_dir,
                 const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_texts.emplace_back(*e);
  env_texts.insert(env_texts.end(), env.begin(), env.end());
  // The pointers are taken only after env_texts has its final size: growing the vector moves the
  // strings, and short ones hold their text inside the string object.
  std::vector<char*> envp;
  for (std::string& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The change of folder happens in the child before it executes, so a relative argv[0] is looked
  // up from working_dir. The caller's own folder stays as it is.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// A wait interrupted by a signal is taken up again; any other failure and an end by a signal both
// give -1.
int WaitExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunQuietly(const std::vector<std::string>& argv) {
  const pid_t pid = SpawnQuiet(argv, "", {});
  return pid < 0 ? -1 : WaitExitCode(pid);
}

bool RunSideBySide(const std::vector<std::vector<std::string>>& commands, int jobs, const std::string& working_dir,
                   const std::vector<std::string>& env) {
  // One thread per slot, each starting its next command and waiting for it:
  // a start blocks the starting thread until the child has executed, which
  // on a busy machine would hold back a single starting thread.
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  auto slot = [&] {
    // fetch_add gives each index to one slot. With 3 commands and 2 slots, 0, 1 and 2 are run, and
    // 3 and 4 end the slots. ok is tested first, so after a failure no new command is claimed,
    // while those already going are waited for.
    for (size_t k; ok.load() && (k = next.fetch_add(1)) < commands.size();) {
      const pid_t pid = SpawnQuiet(commands[k], working_dir, env);
      if (pid < 0 || WaitExitCode(pid) != 0) ok.store(false);
    }
  };
  std::vector<std::thread> slots;
  // A job count below 1 counts as 1, and 8 jobs for 3 commands make 3 slots. The calling thread is
  // one of them, so the loop starts at 1; without commands it finds nothing to do and the result
  // is true.
  const size_t count = std::min(commands.size(), static_cast<size_t>(std::max(1, jobs)));
  for (size_t k = 1; k < count; ++k) slots.emplace_back(slot);
  slot();
  for (std::thread& t : slots) t.join();
  return ok.load();
}

std::vector<std::vector<std::string>> ReadScriptCommands(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> commands;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word, which is an argument, from no word at all between two blanks.
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\'') {
        // i ends on the closing quote and the loop steps past it. A quote left open takes the rest
        // of the line and ends the loop.
        const size_t close = line.find('\'', i + 1);
        word += line.substr(i + 1, (close == std::string::npos ? line.size() : close) - i - 1);
        i = close == std::string::npos ? line.size() : close;
        in_word = true;
      } else if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
        in_word = true;
      } else if (c == ' ' || c == '\t') {
        if (in_word) words.push_back(word);
        word.clear();
        in_word = false;
      } else {
        word += c;
        in_word = true;
      }
    }
    if (in_word) words.push_back(word);
    if (!words.empty()) commands.push_back(words);
  }
  return commands;
}

// Sorts its own copy, so the caller's order is kept. 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5, and 5, 1,
// 3 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// A replaced goal keeps its place in the table. The library may enter a benchmark function several
// times while it looks for an iteration count, and the last entry is the one that stays.
void RecordGoal(const Goal& goal) {
  for (Goal& g : GoalTable()) {
    if (g.name == goal.name) {
      g = goal;
      return;
    }
  }
  GoalTable().push_back(goal);
}

// A figure equal to the limit meets the goal. A NaN fails both comparisons and so counts as
// missed.
bool GoalMet(const Goal& goal) {
  return goal.lower_is_better ? goal.measured <= goal.limit : goal.measured >= goal.limit;
}

const std::vector<Goal>& Goals() { return GoalTable(); }

// Skipped is tested before shown_only, and neither kind adds to the count that becomes the
// program's exit code.
int PrintGoals() {
  int missed = 0;
  std::printf("\nPerformance goals\n");
  for (const Goal& g : GoalTable()) {
    if (g.skipped) {
      std::printf("  SKIPPED  %-52s %s\n", g.name.c_str(), g.note.c_str());
      continue;
    }
    if (g.shown_only) {
      std::printf("  shown    %-52s %10.3f %s\n", g.name.c_str(), g.measured, g.unit.c_str());
      if (!g.note.empty()) std::printf("           %s\n", g.note.c_str());
      continue;
    }
    const bool met = GoalMet(g);
    if (!met) ++missed;
    std::printf("  %-7s  %-52s %10.3f %s (goal %s %.3f %s)\n", met ? "met" : "MISSED", g.name.c_str(), g.measured,
                g.unit.c_str(), g.lower_is_better ? "<=" : ">=", g.limit, g.unit.c_str());
    if (!g.note.empty()) std::printf("           %s\n", g.note.c_str());
  }
  if (GoalTable().empty()) std::printf("  (no goal measured by the benchmarks that ran)\n");
  std::fflush(stdout);
  return missed;
}

void SetResult(const std::string& key, double value) { Results()[key] = value; }

// Leaves *value untouched when the key is not there.
bool GetResult(const std::string& key, double* value) {
  const auto it = Results().find(key);
  if (it == Results().end()) return false;
  *value = it->second;
  return true;
}

}  // namespace bench
