// Helpers of the benchmarks (scratch folders are qtest::ScratchDir of
// testing/files.h): running a program and measuring it, and the table of performance goals that the benchmark
// program prints after the runs.
#ifndef QUILLON_BENCH_BENCH_SUPPORT_H_
#define QUILLON_BENCH_BENCH_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Removes every entry of a folder (not the folder itself), recursively.
void EmptyFolder(const std::string& folder);
double NowSeconds();  // a monotonic clock
// CPU time of the calling thread (user + system), and its system part.
double ThreadCpuSeconds();
double ThreadSystemSeconds();
double ProcessCpuSeconds();  // every thread of this process, user + system

// What a finished program cost, as the system reports it.
struct RunCost {
  int exit_status = -1;       // the exit code, or -1 when it did not exit normally
  double wall_seconds = 0;
  // wait4 of the program itself: its own CPU time plus that of every
  // descendant it waited for (the kernel adds those when they are reaped).
  double total_cpu_seconds = 0;
  // The CPU time of the descendants it waited for, read from its
  // /proc/<pid>/stat (cutime + cstime, clock ticks) while it was a zombie.
  double children_cpu_seconds = 0;
  // Its own user and system time as /proc shows them (clock ticks, so
  // coarser than the difference of the two above).
  double own_user_seconds = 0;
  double own_system_seconds = 0;
  // Descendants it left running that ended after it, reparented to the
  // caller (when the caller is a child subreaper) and reaped here.
  double orphans_cpu_seconds = 0;
  // The program's own peak resident size (VmHWM, sampled while it ran) and
  // the largest of it and its reaped descendants (wait4's ru_maxrss), bytes.
  // The latter also holds the caller's own peak as it was when the program
  // was started (the child runs in the caller's memory until it executes).
  int64_t own_peak_rss_bytes = 0;
  int64_t tree_peak_rss_bytes = 0;
  std::string output;         // standard output and error, when captured
};

// Runs `argv` (argv[0] a path) with standard input from /dev/null and the
// output captured (`capture`) or discarded, waits for it and measures it.
// `sample_memory` samples /proc/<pid>/status every millisecond. Afterwards
// reaps, for up to 3 seconds, any other child the caller has (orphans of the
// program, when the caller made itself a child subreaper).
RunCost RunMeasured(const std::vector<std::string>& argv, bool capture, bool sample_memory);

// Runs `argv` with all output discarded and returns its exit code (-1 when it
// did not exit normally or could not be started).
int RunQuietly(const std::vector<std::string>& argv);

// The minimal driver that the whole build is compared with: bare
// posix_spawn + waitpid, output discarded, no pipes, no log. Runs `commands`
// (argv[0] a path) in `working_dir` (empty: the current one) with `env`
// ("NAME=value" entries added to the environment), keeping up to `jobs` of
// them going at once (a thread per run going). False when one could not be
// started or did not exit 0.
bool RunSideBySide(const std::vector<std::vector<std::string>>& commands, int jobs,
                   const std::string& working_dir = "", const std::vector<std::string>& env = {});

// The commands of a replay script (BAT/Script.sh): one per line, its words
// unquoted as a POSIX shell reads single-quoted words.
std::vector<std::vector<std::string>> ReadScriptCommands(const std::string& path);

// The median of `values` (0 for none).
double Median(std::vector<double> values);

// The performance goals: each benchmark states what it measured against its
// limit; the program prints them all after the runs (RecordGoal replaces an
// earlier entry of the same name).
struct Goal {
  std::string name;       // what is compared, e.g. "Step 2 growth 4000/1000"
  double measured = 0;
  double limit = 0;
  bool lower_is_better = true;
  std::string unit;       // shown after both numbers
  std::string note;       // how it was measured
  bool skipped = false;
  bool shown_only = false;  // a figure for comparison, without a limit
};
void RecordGoal(const Goal& goal);
bool GoalMet(const Goal& goal);
const std::vector<Goal>& Goals();
// Prints the table; returns the number of goals missed.
int PrintGoals();

// A value kept across the runs of the program, e.g. the Step 2 time of one N.
void SetResult(const std::string& key, double value);
bool GetResult(const std::string& key, double* value);

}  // namespace bench

#endif  // QUILLON_BENCH_BENCH_SUPPORT_H_
