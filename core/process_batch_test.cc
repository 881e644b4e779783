// Running a batch of programs side by side: how many go at once, what each
// left, and how a limit set by a finished entry or a cancel request stops
// the rest.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/jobserver.h"
#include "core/process_batch.h"
#include "testing/files.h"

namespace {

using ::testing::ElementsAre;

class ProcessBatchTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetBuildCancel(); }

  // A program that runs the shell text it is given as its first argument.
  std::string Runner() { return dir_.Script("run", "eval \"$1\""); }

  static std::vector<BatchRun> Runs(const std::vector<std::string>& bodies) {
    std::vector<BatchRun> runs(bodies.size());
    for (size_t k = 0; k < bodies.size(); ++k) runs[k].arguments = {bodies[k]};
    return runs;
  }

  qtest::ScratchDir dir_;
};

struct Width {
  size_t parallel;
  size_t runs;
};

class ProcessBatchWidthTest : public ProcessBatchTest, public ::testing::WithParamInterface<Width> {};

// Bodies of runs that count how many of them are going. Runs start in list
// order, so with `width` at once the runs of each group of `width` entries
// are all going together: each run marks its start and waits until every
// run of its group has started, then prints "together" (a bounded wait, so
// that a batch with fewer going fails instead of hanging) and "going N",
// the number going when it started. The runs going are counted in a file
// under a lock (mkdir is atomic): counting marks with separate reads could
// see runs end that it never saw start.
std::vector<std::string> CountingBodies(const std::string& dir, size_t runs, size_t width) {
  const std::string started = dir + "started";
  const std::string lock = dir + "lock";
  const std::string count = dir + "count";
  EXPECT_EQ(system(("mkdir '" + started + "' && echo 0 > '" + count + "'").c_str()), 0);
  const std::string take_lock = "until mkdir '" + lock + "' 2>/dev/null; do sleep 0.001; done; ";
  const std::string drop_lock = "rmdir '" + lock + "'; ";
  std::vector<std::string> bodies;
  for (size_t k = 0; k < runs; ++k) {
    const size_t group_end = std::min(runs, (k / width + 1) * width);
    const std::string count_started = "$(ls '" + started + "' | wc -l)";
    bodies.push_back(take_lock + "going=$(($(cat '" + count + "') + 1)); echo $going > '" + count + "'; " +
                     drop_lock + "touch '" + started + "'/" + std::to_string(k) + "; n=0; while [ " +
                     count_started + " -lt " + std::to_string(group_end) +
                     " ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done; [ $n -lt 1000 ] && echo together; "
                     "echo going $going; " + take_lock + "echo $(($(cat '" + count + "') - 1)) > '" + count +
                     "'; " + drop_lock);
  }
  return bodies;
}

// Every entry ended with status 0, all of its group together, and never
// more than `width` going.
void ExpectRanInGroupsOf(const std::vector<BatchRun>& runs, std::vector<size_t> over, size_t width) {
  std::sort(over.begin(), over.end());
  ASSERT_EQ(over.size(), runs.size());
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(over[k], k);
    EXPECT_EQ(runs[k].exit_code, 0);
    EXPECT_TRUE(runs[k].output.starts_with("together\ngoing ")) << "run " << k << ": " << runs[k].output;
    const size_t going = std::strtoul(runs[k].output.c_str() + runs[k].output.find(' ') + 1, nullptr, 10);
    EXPECT_LE(going, width) << "run " << k;
  }
}

TEST_P(ProcessBatchWidthTest, KeepsExactlyTheAskedNumberGoing) {
  const Width w = GetParam();
  std::vector<BatchRun> runs = Runs(CountingBodies(dir_.path(), w.runs, w.parallel));
  std::vector<size_t> over;
  const bool completed = ProcessRunBatch(
      Runner(), runs, w.parallel, [](size_t) { return true; },
      [&](size_t index) {
        over.push_back(index);
        return runs.size();
      });
  EXPECT_TRUE(completed);
  ExpectRanInGroupsOf(runs, over, w.parallel);
}

// One lane, several lanes with equal shares, and shares that do not divide.
INSTANTIATE_TEST_SUITE_P(Widths, ProcessBatchWidthTest,
                         ::testing::Values(Width{1, 3}, Width{4, 12}, Width{8, 16}, Width{15, 30}));

// A jobserver's pipe as make sets it up, holding `tokens` slots.
class SlotPipe {
 public:
  explicit SlotPipe(size_t tokens) {
    EXPECT_EQ(pipe(fds_), 0);
    const std::string bytes(tokens, '+');
    EXPECT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    jobserver_ = Jobserver::Connect(JobserverAuth{JobserverAuth::kDescriptors, fds_[0], fds_[1], ""});
    EXPECT_NE(jobserver_, nullptr);
  }
  ~SlotPipe() {
    jobserver_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  Jobserver* jobserver() { return jobserver_.get(); }
  // The slots the pipe holds now (taking them).
  size_t Held() {
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    size_t held = 0;
    char c;
    while (read(fds_[0], &c, 1) == 1) ++held;
    return held;
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<Jobserver> jobserver_;
};

struct SlotCase {
  size_t tokens;
  size_t parallel;
  size_t runs;
  size_t width;  // what may go at once: the implicit slot and the tokens, at most `parallel`
};

class ProcessBatchJobserverTest : public ProcessBatchTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ProcessBatchJobserverTest, RunsOnTheImplicitSlotAndTheSlotsItCanTake) {
  const SlotCase c = GetParam();
  SlotPipe slots(c.tokens);
  std::vector<BatchRun> runs = Runs(CountingBodies(dir_.path(), c.runs, c.width));
  std::vector<size_t> over;
  EXPECT_TRUE(ProcessRunBatch(
      Runner(), runs, c.parallel, [](size_t) { return true; },
      [&](size_t index) {
        over.push_back(index);
        return runs.size();
      },
      slots.jobserver()));
  ExpectRanInGroupsOf(runs, over, c.width);
  EXPECT_EQ(slots.jobserver()->Taken(), 0u);
  EXPECT_EQ(slots.Held(), c.tokens);
}

// No slot beyond the implicit one; two slots for three at once over one
// lane and over several; more slots than the width allows.
INSTANTIATE_TEST_SUITE_P(Slots, ProcessBatchJobserverTest,
                         ::testing::Values(SlotCase{0, 8, 3, 1}, SlotCase{2, 3, 6, 3}, SlotCase{2, 15, 9, 3},
                                           SlotCase{6, 4, 8, 4}));

TEST_F(ProcessBatchTest, EverySlotGoesBackAfterAFailureAndAfterACancel) {
  const std::string slow = "sleep 300";
  for (const bool cancel : {false, true}) {
    SlotPipe slots(4);
    std::vector<BatchRun> runs = Runs({"echo ok", "sleep 0.2; exit 3", slow, slow, slow, slow, slow});
    ProcessRunBatch(
        Runner(), runs, 8, [](size_t) { return true; },
        [&](size_t index) {
          if (cancel && index == 0) RequestBuildCancel();
          return runs[index].exit_code == 3 ? index + 1 : runs.size();
        },
        slots.jobserver());
    ResetBuildCancel();
    EXPECT_EQ(slots.jobserver()->Taken(), 0u) << "cancel " << cancel;
    EXPECT_EQ(slots.Held(), 4u) << "cancel " << cancel;
    for (size_t k = 2; k < runs.size(); ++k) EXPECT_TRUE(!runs[k].started || runs[k].stopped) << k;
  }
}

TEST_F(ProcessBatchTest, EachRunKeepsBothStreamsWholeAndItsStatus) {
  // Both streams far beyond what a pipe holds, written in turns.
  std::vector<BatchRun> runs = Runs({
      "i=0; while [ $i -lt 10 ]; do head -c 30000 /dev/zero | tr '\\0' o; head -c 30000 /dev/zero | tr '\\0' "
      "e >&2; "
      "i=$((i+1)); done; exit 4",
      "echo one; echo two >&2; kill -9 $$",
      "printf 'no line feed'",
      // Right at and just past the size the first read of a stream takes.
      "head -c 4096 /dev/zero | tr '\\0' x; head -c 4097 /dev/zero | tr '\\0' y >&2",
  });
  ProcessRunBatch(Runner(), runs, 3, [](size_t) { return true; }, [&](size_t) { return runs.size(); });
  EXPECT_EQ(runs[0].output, std::string(300000, 'o'));
  EXPECT_EQ(runs[0].error, std::string(300000, 'e'));
  EXPECT_EQ(runs[0].exit_code, 4);
  EXPECT_EQ(runs[0].term_signal, 0);
  EXPECT_EQ(runs[1].output, "one\n");
  EXPECT_EQ(runs[1].error, "two\n");
  EXPECT_EQ(runs[1].exit_code, 1);
  EXPECT_EQ(runs[1].term_signal, 9);
  EXPECT_EQ(runs[2].output, "no line feed");
  EXPECT_EQ(runs[2].error, "");
  EXPECT_EQ(runs[3].output, std::string(4096, 'x'));
  EXPECT_EQ(runs[3].error, std::string(4097, 'y'));
  for (const BatchRun& run : runs) EXPECT_FALSE(run.stopped);
}

TEST_F(ProcessBatchTest, ARunThatNeverStopsWritingIsStoppedInsteadOfHeld) {
  std::vector<BatchRun> runs = Runs({"yes", "yes >&2", "echo fine"});
  ProcessRunBatch(
      Runner(), runs, 3, [](size_t) { return true; }, [&](size_t) { return runs.size(); });
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(runs[k].out_of_memory) << k;
    EXPECT_EQ(runs[k].output, "") << k;
    EXPECT_EQ(runs[k].error, "") << k;
    EXPECT_NE(runs[k].term_signal, 0) << k;
  }
  EXPECT_FALSE(runs[2].out_of_memory);
  EXPECT_EQ(runs[2].output, "fine\n");
}

TEST_F(ProcessBatchTest, ALimitFromAFinishedEntryStopsTheRunsAfterIt) {
  // Entry 2 fails at once; the runs after it would take five minutes.
  const std::string pids = dir_.path() + "pids";
  const std::string slow = "echo $$ >> '" + pids + "'; sleep 300; echo late";
  std::vector<BatchRun> runs = Runs({"echo ok", "sleep 0.2; echo ok", "exit 3", slow, slow, slow, slow, slow});
  std::set<size_t> ended;
  const bool completed = ProcessRunBatch(
      Runner(), runs, 8, [](size_t) { return true; },
      [&](size_t index) {
        ended.insert(index);
        return runs[index].exit_code == 3 ? index + 1 : runs.size();
      });
  EXPECT_TRUE(completed);
  EXPECT_THAT(ended, ElementsAre(0, 1, 2));  // the entry before the failure still ends
  EXPECT_EQ(runs[1].output, "ok\n");
  for (size_t k = 3; k < runs.size(); ++k) {
    EXPECT_TRUE(!runs[k].started || runs[k].stopped) << "entry " << k;
    EXPECT_EQ(runs[k].output, "") << "entry " << k;
  }
}

TEST_F(ProcessBatchTest, WithOneAtATimeNothingStartsAfterTheLimit) {
  std::vector<BatchRun> runs = Runs({"echo a", "exit 1", "echo c", "echo d"});
  std::vector<size_t> ended;
  ProcessRunBatch(Runner(), runs, 1, [](size_t) { return true; },
                  [&](size_t index) {
                    ended.push_back(index);
                    return runs[index].exit_code != 0 ? index + 1 : runs.size();
                  });
  EXPECT_THAT(ended, ElementsAre(0, 1));
  EXPECT_FALSE(runs[2].started);
  EXPECT_FALSE(runs[3].started);
}

TEST_F(ProcessBatchTest, EntriesLeftUnstartedOrUnstartableAreStillOver) {
  std::vector<BatchRun> runs = Runs({"echo a", "echo b", "echo c"});
  std::vector<size_t> ended;
  ProcessRunBatch(Runner(), runs, 2, [](size_t index) { return index != 1; },
                  [&](size_t index) {
                    ended.push_back(index);
                    return runs.size();
                  });
  std::sort(ended.begin(), ended.end());
  EXPECT_THAT(ended, ElementsAre(0, 1, 2));
  EXPECT_FALSE(runs[1].started);
  EXPECT_FALSE(runs[1].start_failed);
  EXPECT_EQ(runs[2].output, "c\n");

  // A program that is not there: every entry is over without a start.
  std::vector<BatchRun> missing = Runs({"x", "y"});
  ended.clear();
  EXPECT_TRUE(ProcessRunBatch(dir_.path() + "no-such-program", missing, 2, [](size_t) { return true; },
                              [&](size_t index) {
                                ended.push_back(index);
                                return missing.size();
                              }));
  EXPECT_EQ(ended.size(), 2u);
  for (const BatchRun& run : missing) {
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.start_failed);
  }
}

TEST_F(ProcessBatchTest, ACancelRequestStopsEveryRunAndEndsTheBatch) {
  std::vector<BatchRun> runs = Runs({"echo first", "sleep 300", "sleep 300", "sleep 300", "sleep 300", "sleep 300"});
  std::vector<size_t> ended;
  const bool completed = ProcessRunBatch(
      Runner(), runs, 5, [](size_t) { return true; },
      [&](size_t index) {
        ended.push_back(index);
        if (index == 0) RequestBuildCancel();
        return runs.size();
      });
  EXPECT_FALSE(completed);
  EXPECT_THAT(ended, ElementsAre(0));
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_TRUE(!runs[k].started || runs[k].stopped) << "entry " << k;
    EXPECT_EQ(runs[k].output, "") << "entry " << k;
  }
}

}  // namespace
