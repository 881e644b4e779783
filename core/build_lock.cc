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

std::string HolderText(int pid) {
  return pid > 0 ? "the build of process " + std::to_string(pid) : "another build";
}

// Takes the lock on the folder open at `fd` (owned from here on).
int32_t LockOpenFolder(Build& build, int fd, const std::string& folder, const std::string& what,
                       std::string* problem);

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

int32_t TakeBuildLock(Build& build, const std::string& folder, const std::string& what,
                      std::string* problem) {
  const std::string path = WithoutTrailingSlash(folder);
  const int fd = open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *problem = "The lock of " + what + " " + folder + " cannot be taken: " + std::strerror(errno) + ".";
    AtBuildEnd(build, ReleaseLocks);
    return kResultBuildLockFailed;
  }
  return LockOpenFolder(build, fd, folder, what, problem);
}

int32_t TakeBuildLock(Build& build, int folder_fd, const std::string& folder, const std::string& what,
                      std::string* problem) {
  // An open file description of its own (a dup would share the holder's):
  // the lock is released with it, not with `folder_fd`.
  const int fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *problem = "The lock of " + what + " " + folder + " cannot be taken: " + std::strerror(errno) + ".";
    AtBuildEnd(build, ReleaseLocks);
    return kResultBuildLockFailed;
  }
  return LockOpenFolder(build, fd, folder, what, problem);
}

namespace {

int32_t LockOpenFolder(Build& build, int fd, const std::string& folder, const std::string& what,
                       std::string* problem) {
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
        return 0;
      }
    }
  }
  bool told = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *problem = "The lock of " + what + " " + folder + " cannot be taken: " + std::strerror(errno) + ".";
      close(fd);
      return kResultBuildLockFailed;
    }
    const int holder_pid = LockHolder(fd);
    const std::string holder = HolderText(holder_pid);
    bool wait;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      wait = g_wait;
    }
    if (!wait) {
      *problem = "Another build is running in " + what + " " + folder + ": " + holder + ".";
      close(fd);
      return kResultBuildBusy;
    }
    if (!told) {
      const std::string sentence =
          "Waiting for " + holder + " to end: it is building in " + what + " " + folder + ".";
      build.log.Line(sentence, kLogTargetLog, 0);
      if (build.observer != nullptr) build.observer->OnWaiting(holder_pid, sentence);
      told = true;
    }
    if (BuildCancelRequested()) {
      *problem = "The build was cancelled while it waited for " + holder + " in " + what + " " + folder + ".";
      close(fd);
      return kResultInterrupted;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  if (told && build.observer != nullptr) build.observer->OnWaitOver();
  g_held.push_back(fd);
  return 0;
}

}  // namespace
