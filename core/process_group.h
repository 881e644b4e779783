// The process group of a started tool and its reaping: every program the
// runner starts leads a group of its own, stopped as a whole (SIGTERM, a
// short grace, SIGKILL) when the program is stopped, and after the program's
// own end whatever it left running in the group is stopped too. The groups
// whose leader has not been reaped yet are known, for the end of Quillon.
#ifndef QUILLON_CORE_PROCESS_GROUP_H_
#define QUILLON_CORE_PROCESS_GROUP_H_

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// What the handle of a started program and its reaper share. The reaper may
// outlive the handle (a closed handle does not wait), hence the shared
// ownership. `pid` is also the program's process group.
struct ExitState {
  std::mutex mutex;
  std::condition_variable ended;
  pid_t pid = -1;
  bool reaped = false;    // the pid is no longer ours to signal
  bool finished = false;  // exit code known and the group's leftovers stopped
  int exit_code = -1;
  int term_signal = 0;
  bool stopped = false;  // the runner stopped the group before it ended
};

// The state of the group a just started child `pid` leads, counted among
// the live groups until the child is reaped.
std::shared_ptr<ExitState> TrackGroup(pid_t pid);

// The state of a program that was found but could not be executed: like a
// child whose exec failed, it has ended with exit code 1 (its pid stays
// unset).
std::shared_ptr<ExitState> ExecFailureState();

// Stops the group of a leader that has not been reaped: SIGTERM to the
// whole group, a grace for the leader to end, then SIGKILL to the group.
// StopGroupLocked is for a caller that holds the state's lock (the leader
// then stays at least a zombie, so its pid, the group's id, cannot be taken
// by another process).
void StopGroup(ExitState& state);
void StopGroupLocked(ExitState& state);

// Whether the group's leader has ended (it may not be reaped yet), without
// waiting; for a program without a process descriptor to poll.
bool LeaderEnded(ExitState& state);

// Waits for the leader's end, reaps it, stops what it left in its group and
// publishes the exit code. The leader is waited for before it is reaped, so
// that a stop, which looks at `reaped` under the lock, never signals a
// recycled process id. A caller that has seen the leader end already (its
// process descriptor was readable) passes `known_ended`: the reaping then
// cannot block, and the wait before it is spared.
void ReapGroup(const std::shared_ptr<ExitState>& state, bool known_ended = false);

// Reaps the group on a thread of its own (ReapGroup), for a program nobody
// waits for. False when no thread could be had.
bool StartReaper(const std::shared_ptr<ExitState>& state);

// Stops every program Quillon started that has not ended yet, whether a
// handle still refers to it or not, after a moment (a fifth of a second) in
// which they may still end by themselves. For the end of Quillon.
void ProcessStopAll();

// Whether `pid` is a program the runner started and has not reaped yet (so
// that nobody else may reap it).
bool ProcessIsRunnerChild(int pid);

// Held by a start of the runner from before its child exists until the
// child is counted among the live groups (TrackGroup), so that ReapOrphan,
// which waits for no start to be under way, never takes a child the runner
// has just started for an orphan.
class GroupStart {
 public:
  GroupStart();
  ~GroupStart();
  GroupStart(const GroupStart&) = delete;
  GroupStart& operator=(const GroupStart&) = delete;
};

// Reaps `pid` when it is an ended child of Quillon that the runner did not
// start (a tool's descendant that Quillon, as subreaper, adopted); a
// program the runner started, ended or not, is left to the runner. Returns
// whether `pid` was reaped.
bool ReapOrphan(pid_t pid);

#endif  // QUILLON_CORE_PROCESS_GROUP_H_
