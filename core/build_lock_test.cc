#include "core/build_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/step_driver.h"
#include "core/text_ids.h"
#include "testing/files.h"

namespace {

// Another build: a child process that holds the lock of `folder` until it
// reads a byte from the returned pipe (or the pipe closes).
struct OtherBuild {
  pid_t pid = -1;
  int release = -1;

  explicit OtherBuild(const std::string& folder) {
    int go[2], held[2];
    if (pipe(go) != 0 || pipe(held) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(go[1]);
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      flock(fd, LOCK_EX);
      char c = 'x';
      [[maybe_unused]] ssize_t w = write(held[1], &c, 1);
      [[maybe_unused]] ssize_t r = read(go[0], &c, 1);
      _exit(0);
    }
    close(go[0]);
    close(held[1]);
    char c;
    [[maybe_unused]] ssize_t r = read(held[0], &c, 1);
    close(held[0]);
    release = go[1];
  }
  void Release() {
    if (release >= 0) close(release);
    release = -1;
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
  }
  ~OtherBuild() { Release(); }
};

class BuildLockTest : public ::testing::Test {
 protected:
  Build build;
  ~BuildLockTest() override {
    SetWaitForOtherBuilds(true);
    ResetBuildCancel();
    // The locks taken outside a build stay with this process, which takes
    // them again at once; each test has a folder of its own.
  }
  qtest::ScratchDir dir_;
};

TEST_F(BuildLockTest, ABuildToldNotToWaitIsRefusedNamingTheProcessThatHoldsTheLock) {
  OtherBuild other(dir_.path());
  ASSERT_GT(other.pid, 0);
  SetWaitForOtherBuilds(false);
  Sentence problem;
  EXPECT_EQ(TakeBuildLock(build, dir_.path(), LockedFolder::kProject, &problem), kResultBuildBusy);
  EXPECT_EQ(InEnglish(problem), "Another build is running in the project folder " + dir_.path() +
                                    ": the build of process " + std::to_string(other.pid) + ".");
  other.Release();
  EXPECT_EQ(TakeBuildLock(build, dir_.path(), LockedFolder::kProject, &problem), 0);
}

TEST_F(BuildLockTest, AWaitingBuildSaysOnceWhomItWaitsForAndGoesOnWhenTheLockIsFree) {
  OtherBuild other(dir_.path());
  ASSERT_GT(other.pid, 0);
  // What the build's observer hears, in order: the waiting sentence, the
  // line the log has for it, the end of the wait.
  struct Listener : BuildObserver {
    std::mutex mutex;
    std::vector<std::string> told;
    void OnWaiting(int holder, const std::string& sentence) override {
      Add("waiting for " + std::to_string(holder) + ": " + sentence);
    }
    void OnLogLine(const std::string& line) override { Add("log: " + line); }
    void OnWaitOver() override { Add("over"); }
    void Add(const std::string& what) {
      std::lock_guard<std::mutex> lock(mutex);
      told.push_back(what);
    }
  } listener;
  build.observer = &listener;
  std::vector<std::string>& told = listener.told;
  std::mutex& mutex = listener.mutex;
  // The observer hears the build's language; the log stays English.
  build.texts = [](int id) {
    return id == kTextWaitProjectProcess ? std::string("Attente de %1 (%2).") : "";
  };
  Sentence problem;
  int32_t code = -1;
  std::thread waiter([&] { code = TakeBuildLock(build, dir_.path(), LockedFolder::kProject, &problem); });
  // The waiter has said it waits: only then is the other build ended.
  for (bool waiting = false; !waiting; usleep(10000)) {
    std::lock_guard<std::mutex> lock(mutex);
    waiting = told.size() >= 2;
  }
  const int holder = other.pid;
  other.Release();
  waiter.join();
  build.observer = nullptr;
  EXPECT_EQ(code, 0) << InEnglish(problem);
  const std::string sentence = "Waiting for the build of process " + std::to_string(holder) +
                               " to end: it is building in the project folder " + dir_.path() + ".";
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].substr(0, 5), "log: ");
  EXPECT_NE(told[0].find(sentence), std::string::npos) << told[0];
  EXPECT_EQ(told[1], "waiting for " + std::to_string(holder) + ": Attente de " + std::to_string(holder) +
                         " (" + dir_.path() + ").");
  EXPECT_EQ(told[2], "over");
}

TEST_F(BuildLockTest, ACancelEndsTheWait) {
  OtherBuild other(dir_.path());
  ASSERT_GT(other.pid, 0);
  RequestBuildCancel();
  Sentence problem;
  EXPECT_EQ(TakeBuildLock(build, dir_.path(), LockedFolder::kInstallation, &problem), kResultInterrupted);
  EXPECT_EQ(InEnglish(problem), "The build was cancelled while it waited for the build of process " +
                                    std::to_string(other.pid) + " in the installation folder " + dir_.path() +
                                    ".");
}

std::string gFolder;
int gHeldDuringTheBuild = -1;
int32_t LockTheFolder(Build& build) {
  Sentence problem;
  const int32_t code = TakeBuildLock(build, gFolder, LockedFolder::kProject, &problem);
  const int fd = open(gFolder.c_str(), O_RDONLY | O_DIRECTORY);
  gHeldDuringTheBuild = flock(fd, LOCK_EX | LOCK_NB) != 0 ? LockHolder(fd) : 0;
  close(fd);
  return code;
}

TEST_F(BuildLockTest, TheLockGoesWithTheBuildAndAMissingFolderIsAFailureOfItsOwn) {
  gFolder = dir_.path();
  StepSequences sequences;
  sequences.userlib = {{"Quillon_Userlib_Step0()", LockTheFolder}};
  RunBuildSteps(build, sequences);
  EXPECT_EQ(build.result, kResultUserlibBuilt);
  EXPECT_EQ(gHeldDuringTheBuild, getpid());
  const int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  gFolder = dir_.path() + "missing/";
  Build next;
  RunBuildSteps(next, sequences);
  EXPECT_EQ(next.result, kResultBuildLockFailed);
}

}  // namespace
