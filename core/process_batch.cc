#include "core/process_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/build_cancel.h"
#include "core/jobserver.h"
#include "core/process_group.h"
#include "core/process_spawn.h"

namespace {

// What a batch run may write on one stream before it is stopped as a run
// whose output cannot be held: far beyond any report of an assembler, and a
// bound on the memory a run that never stops writing can take.
constexpr off_t kMaxRunOutputBytes = off_t{64} << 20;
// How often a lane looks at the size of its runs' output files.
constexpr int kOutputCheckMs = 50;
// How often a waiting lane looks whether the build was cancelled.
constexpr int kCancelCheckMs = 50;

// A file in memory that a run writes one of its streams into: a
// write never wakes Quillon (fasm writes its report a byte at a time, and a
// pipe would wake its reader at each), which reads the file once when the
// run has ended. Without memory files, an unnamed temporary file. Above
// the standard descriptors, close-on-exec; -1 on failure.
int OutputFile() {
  int fd = static_cast<int>(memfd_create("quillon-run-output", MFD_CLOEXEC));
  if (fd < 0) fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd < 0 ? -1 : AboveStandardFds(fd);
}

// The whole content of an output file; may throw std::bad_alloc. A run's
// report is nearly always a few hundred bytes, and an error stream mostly
// empty: one read into a buffer on the stack takes it whole (a read that
// gives less than was asked for has reached the end of the file), with no
// look at the size first and no fresh memory (whose first touch costs a
// page fault) for a stream that stays empty or small.
std::string ReadOutputFile(int fd) {
  if (fd < 0) return std::string();
  char first[4096];
  ssize_t n;
  do {
    n = pread(fd, first, sizeof first, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof first) return std::string(first, static_cast<size_t>(n));
  // The size only sizes the first allocation: the rest is read to the end
  // of the file, so output is never cut, whatever fstat says.
  struct stat st;
  const off_t known = fstat(fd, &st) == 0 ? st.st_size : 0;
  // One byte over the size, so that the read which finds the end needs no
  // larger string.
  std::string text(static_cast<size_t>(std::max<off_t>(known + 1, static_cast<off_t>(2 * sizeof first))),
                   '\0');
  size_t done = 0;
  for (;;) {
    if (done == text.size()) text.resize(text.size() * 2);
    const ssize_t got = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  text.resize(done);
  return text;
}

// A started run: its group, a process descriptor for its end (-1: none)
// and the files its output goes to.
struct RunChild {
  std::shared_ptr<ExitState> state;
  int pidfd = -1;
  int out_file = -1, err_file = -1;
  bool out_of_memory = false;
  RunChild() = default;
  RunChild(const RunChild&) = delete;
  RunChild& operator=(const RunChild&) = delete;
  ~RunChild() {
    CloseFd(pidfd);
    CloseFd(out_file);
    CloseFd(err_file);
  }
  // Whether a run without a process descriptor (whose end no poll sees)
  // has ended.
  bool EndedUnwatched() { return pidfd < 0 && LeaderEnded(*state); }
};

// How the start of one run went.
enum class RunStart {
  kStarted,
  kNotExecutable,  // found, but it could not be executed: over at once, status 1
  kRefused,        // the system gave no process or no output file
  kBuildEnding,    // a cancel request: no tool is started any more
};

// Starts one run with standard input from /dev/null and its two output
// streams going to files of its own. `error` receives the system's refusal.
RunStart StartRun(const ChildProgram& program, const BatchRun& run, int folder_fd,
                  std::unique_ptr<RunChild>* started, int* error) {
  if (BuildCancelRequested()) return RunStart::kBuildEnding;
  auto child = std::make_unique<RunChild>();
  child->out_file = OutputFile();
  child->err_file = OutputFile();
  if (child->out_file < 0 || child->err_file < 0) {
    *error = EMFILE;
    return RunStart::kRefused;
  }
  ChildDescriptors fds;
  fds.out = child->out_file;
  fds.err = child->err_file;
  fds.folder = folder_fd;
  StartedChild spawned;
  const int spawn_error = program.Start(run.arguments, fds, "", &spawned);
  if (spawn_error == EAGAIN || spawn_error == ENOMEM) {
    *error = spawn_error;
    return RunStart::kRefused;
  }
  if (spawn_error != 0) return RunStart::kNotExecutable;
  child->state = spawned.state;
  child->pidfd = spawned.pidfd;
  *started = std::move(child);
  return RunStart::kStarted;
}

// A run of a batch that is going.
struct ActiveRun {
  size_t index;
  std::unique_ptr<RunChild> child;
};

// A run that has ended: it is reaped (with what it left in its group), and
// its outcome goes into the entry, with what its output files hold.
// `known_ended`: its process descriptor or a look at it said it has ended.
void TakeEndedRun(ActiveRun& active, BatchRun& run, bool known_ended) {
  RunChild* p = active.child.get();
  ReapGroup(p->state, known_ended);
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
  StopGroup(*active.child->state);
  TakeEndedRun(active, run, /*known_ended=*/false);
  run.output.clear();
  run.error.clear();
  run.stopped = true;
}

// A descriptor that wakes a lane's poll: written by another lane, emptied
// by the lane itself (-1 when none could be had: the lane then wakes at
// its next look at the cancel flag).
class Wakeup {
 public:
  Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wakeup() { CloseFd(fd_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  int fd() const { return fd_; }
  void Wake() {
    const uint64_t one = 1;
    // A counter at its limit already wakes the lane.
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) return;
  }
  void Empty() {
    uint64_t count;
    if (fd_ >= 0 && read(fd_, &count, sizeof count) < 0) return;
  }

 private:
  int fd_;
};

// Starting a program blocks the starting thread until the child has
// executed, a good part of what a short tool such as fasm then runs; so a
// batch is run by a few lanes, each starting and watching its share of the
// runs with one poll, instead of a thread per run (whose memory maps and
// wake-ups cost Quillon more than the starts). Lane 0 is the calling
// thread; it runs the runs itself only when one lane is enough, and else
// waits for the other lanes. The lane that finds an entry over hands it to
// `finished` itself (one lane at a time, in the order the entries end),
// and so sets the limit.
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
    const std::string found = FindProgram(program, ChildPath({}));
    if (!found.empty()) program_ = std::make_unique<ChildProgram>(found, EnvironmentOverrides{});
  }

  bool Run(size_t parallel) {
    // Three runs a lane keep its starts well within the runs' own time.
    constexpr size_t kRunsPerLane = 3;
    parallel = std::max<size_t>(parallel, 1);
    const size_t lanes = (parallel + kRunsPerLane - 1) / kRunsPerLane;
    // One lane is the calling thread itself. With more, lanes 1.. share
    // the runs and the calling thread waits for them (handing over what is
    // left when no lane does).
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
        // Entries over that no lane is handing over are handed over first.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!over_.empty() && !handing_over_) continue;
      }
      const std::vector<size_t> ended = WaitForRuns(lane, active, &next_output_check);
      bool wait_for_judgement = false;
      for (size_t index : ended) {
        // Read before the hand-over: from then on the entry is `finished`'s.
        wait_for_judgement = wait_for_judgement || MayHaveFailed(runs_[index]);
        Over(index);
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
      std::unique_ptr<RunChild> child;
      int error = 0;
      const RunStart start =
          program_ == nullptr ? RunStart::kRefused : StartRun(*program_, run, folder_fd_, &child, &error);
      if (start != RunStart::kStarted) FreeSlot();
      // A start refused because the build is ending is no failure of the run.
      if ((start == RunStart::kRefused || start == RunStart::kBuildEnding) && BuildCancelRequested()) return;
      if (start == RunStart::kRefused || start == RunStart::kBuildEnding) {
        run.start_failed = true;
        run.start_error = error;
        OverBeforeStarting(lane, index);
        continue;
      }
      run.started = true;
      if (start == RunStart::kNotExecutable) {
        run.exit_code = 1;
        OverBeforeStarting(lane, index);
        continue;
      }
      active.push_back(ActiveRun{index, std::move(child)});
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
      RunChild* p = active[a].child.get();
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
        RunChild* p = going.child.get();
        if (p->out_of_memory || !(OutputTooLarge(p->out_file) || OutputTooLarge(p->err_file))) continue;
        p->out_of_memory = true;
        StopGroup(*p->state);
      }
    }
    std::vector<size_t> indices;
    for (size_t a = active.size(); a-- > 0;) {
      if (!ended[a] && !active[a].child->EndedUnwatched()) continue;
      TakeEndedRun(active[a], runs_[active[a].index], /*known_ended=*/true);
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
    Over(index);
    if (lane != 0) AwaitJudgement({index});
  }

  // On a lane other than 0: until every entry of `indices` has been handed
  // to `finished` (or dropped past the limit), by this lane or the one
  // handing over, or the batch stops.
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

  // Entry `index` is over: the lane that found it so hands it to
  // `finished` at once, unless another lane is handing entries over just
  // then, which takes this one too. No thread is woken for a hand-over:
  // waking the calling thread for each cost a switch of threads a run.
  void Over(size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_.push_back(index);
      if (handing_over_) return;
      handing_over_ = true;
    }
    HandOverTaken();
  }

  // Every entry over so far to `finished`, unless another lane is handing
  // them over already.
  void HandOver() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (handing_over_ || over_.empty()) return;
      handing_over_ = true;
    }
    HandOverTaken();
  }

  // With the hand-over taken (`handing_over_`), which no other lane then
  // does: every entry over to `finished`, one at a time, in the order they
  // ended, unless the limit has passed it meanwhile; a lower limit wakes
  // the other lanes. Gives the hand-over back once no entry is left.
  void HandOverTaken() {
    for (;;) {
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (over_.empty() || stop_all_) {
          handing_over_ = false;
          return;
        }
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
  std::unique_ptr<ChildProgram> program_;  // null when the program was not found
  std::vector<std::unique_ptr<Wakeup>> wakeups_;

  std::mutex mutex_;  // guards what follows
  size_t limit_;      // the first entry that may no longer run
  size_t next_ = 0;
  std::vector<size_t> over_;  // entries over and not yet handed to `finished`
  bool handing_over_ = false;  // a lane is handing the entries of `over_` to `finished`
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
