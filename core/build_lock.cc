#include "core/build_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/step_driver.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

constexpr int kPollMs = 50;

std::mutex g_mutex;
bool g_wait = true;

// The descriptors of the locks this build holds, closed (and so released)
// when it ends.
std::vector<int> g_held;

int32_t ReleaseLocks(Build& /*build*/, int32_t result) {
  for (int fd : g_held) close(fd);
  g_held.clear();
  return result;
}

// The sentence of `folder` and the process `pid` that holds its lock: the
// first of each pair of texts names the process ("%1", the folder "%2"),
// the second (for a holder /proc/locks does not list) says "another build"
// ("%1" the folder); the project folder's pair comes first, the
// installation folder's after it.
Sentence HolderSentence(int project_with_pid, LockedFolder what, const std::string& folder, int pid) {
  const int id = project_with_pid + (what == LockedFolder::kInstallation ? 2 : 0) + (pid > 0 ? 0 : 1);
  if (pid > 0) return Sentence(id, {std::to_string(pid), folder});
  return Sentence(id, {folder});
}

// The problem of a lock that cannot be taken.
Sentence LockFailed(LockedFolder what, const std::string& folder, int error) {
  return Sentence(what == LockedFolder::kInstallation ? kTextLockFailedInstallation : kTextLockFailedProject,
                  {folder, std::strerror(error)});
}

// Takes the lock on the folder open at `fd` (owned from here on).
int32_t LockOpenFolder(Build& build, int fd, const std::string& folder, LockedFolder what, Sentence* problem);

}  // namespace

void SetWaitForOtherBuilds(bool wait) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_wait = wait;
}

int LockHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF"; a waiting entry has
  // "->" after its number and is not the holder.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> device)) continue;
    unsigned major_id = 0, minor_id = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
    if (major_id == major(st.st_dev) && minor_id == minor(st.st_dev) && inode == st.st_ino) {
      return static_cast<int>(pid);
    }
  }
  return 0;
}

int32_t TakeBuildLock(Build& build, const std::string& folder, LockedFolder what, Sentence* problem) {
  const std::string path = WithoutTrailingSlash(folder);
  const int fd = open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *problem = LockFailed(what, folder, errno);
    AtBuildEnd(build, ReleaseLocks);
    return kResultBuildLockFailed;
  }
  return LockOpenFolder(build, fd, folder, what, problem);
}

int32_t TakeBuildLock(Build& build, int folder_fd, const std::string& folder, LockedFolder what,
                      Sentence* problem) {
  // An open file description of its own (a dup would share the holder's):
  // the lock is released with it, not with `folder_fd`.
  const int fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *problem = LockFailed(what, folder, errno);
    AtBuildEnd(build, ReleaseLocks);
    return kResultBuildLockFailed;
  }
  return LockOpenFolder(build, fd, folder, what, problem);
}

namespace {

int32_t LockOpenFolder(Build& build, int fd, const std::string& folder, LockedFolder what,
                       Sentence* problem) {
  // Released at the end of every build; registered with each lock, since a
  // step run outside the driver (a test) leaves its locks to the next build.
  AtBuildEnd(build, ReleaseLocks);
  // This process holds it already: a step run again outside the driver. One
  // process runs one build at a time.
  struct stat st;
  if (fstat(fd, &st) == 0) {
    for (int held : g_held) {
      struct stat other;
      if (fstat(held, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
        close(fd);
        return kResultStepDone;
      }
    }
  }
  bool told = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *problem = LockFailed(what, folder, errno);
      close(fd);
      return kResultBuildLockFailed;
    }
    const int holder_pid = LockHolder(fd);
    bool wait;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      wait = g_wait;
    }
    if (!wait) {
      *problem = HolderSentence(kTextBusyProjectProcess, what, folder, holder_pid);
      close(fd);
      return kResultBuildBusy;
    }
    if (!told) {
      const Sentence sentence = HolderSentence(kTextWaitProjectProcess, what, folder, holder_pid);
      build.log.Line(InEnglish(sentence), kLogTargetLog, 0);
      if (build.observer != nullptr) build.observer->OnWaiting(holder_pid, InBuildLanguage(build, sentence));
      told = true;
    }
    if (BuildCancelRequested()) {
      *problem = HolderSentence(kTextCancelledWaitProjectProcess, what, folder, holder_pid);
      close(fd);
      return kResultInterrupted;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  if (told && build.observer != nullptr) build.observer->OnWaitOver();
  g_held.push_back(fd);
  return kResultStepDone;
}

}  // namespace
