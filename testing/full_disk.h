// A small disk of its own for a test: a tmpfs mounted over one folder, in a
// child process with a mount namespace of its own, so that nothing outside
// the child sees it and it goes when the child ends. What the child writes
// there runs out of room as on a full disk (ENOSPC), for Quillon and for
// the tools it starts alike. Header-only, so the tests of every folder can
// use it.
#ifndef QUILLON_TESTING_FULL_DISK_H_
#define QUILLON_TESTING_FULL_DISK_H_

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qtest {

// Fills the file system of the folder `dir` with the file `dir`/`name`
// until a write fails for lack of room; true when that was ENOSPC.
inline bool FillDisk(const std::string& dir, const std::string& name = ".fill") {
  const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return errno == ENOSPC;
  const std::vector<char> block(4096, 'x');
  int error = 0;
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  close(fd);
  return error == ENOSPC;
}

struct SmallDiskRun {
  bool ran = false;  // false: no tmpfs could be mounted, `skip` says why
  std::string skip;
  std::string said;  // what the body returned
};

// Runs `body` in a forked child in which a tmpfs of `bytes` (mode 0700,
// owned by the caller) is mounted over each folder of `dirs` (each must
// exist), filled at once when `filled` but for `room` bytes (whole pages)
// left free. The body must open what it works
// on itself: a descriptor opened before the mount does not see it. A root
// caller gets a mount namespace of its own; anyone else a user namespace
// too, where the system allows one.
inline SmallDiskRun RunOnSmallDisk(const std::vector<std::string>& dirs,
                                   const std::function<std::string()>& body, bool filled = true,
                                   size_t bytes = 256 * 1024, size_t room = 0) {
  SmallDiskRun run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.skip = "no pipe";
    return run;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    auto answer = [&](char kind, const std::string& text) {
      const std::string message = std::string(1, kind) + text;
      size_t done = 0;
      while (done < message.size()) {
        const ssize_t n = write(pipe_fds[1], message.data() + done, message.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      _exit(0);
    };
    if (unshare(CLONE_NEWNS) != 0) {
      const int direct = errno;
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        answer('S', std::string("no mount namespace: ") + std::strerror(direct));
      const auto put = [](const char* file, const std::string& text) {
        const int fd = open(file, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        answer('S', "no user namespace mapping");
    }
    // Mounts made here must not reach the caller's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      answer('S', std::string("cannot make the mounts private: ") + std::strerror(errno));
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700,uid=" + std::to_string(uid) +
                                ",gid=" + std::to_string(gid);
    for (const std::string& dir : dirs) {
      if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        answer('S', "cannot mount a tmpfs at " + dir + ": " + std::strerror(errno));
      if (filled && !FillDisk(dir)) answer('S', "cannot fill the tmpfs at " + dir);
      const std::string fill = dir + "/.fill";
      struct stat filled_up;
      if (filled && room > 0 &&
          (stat(fill.c_str(), &filled_up) != 0 || filled_up.st_size < static_cast<off_t>(room) ||
           truncate(fill.c_str(), filled_up.st_size - static_cast<off_t>(room)) != 0))
        answer('S', "cannot leave room on the tmpfs at " + dir);
    }
    answer('R', body());
  }
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    run.skip = "no child process";
    return run;
  }
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got.empty()) {
    // The child ended without answering: a crash of the body is a failure
    // of the test, not a reason to skip it.
    run.ran = true;
    run.said = "the child ended without an answer (status " + std::to_string(status) + ")";
  } else if (got[0] == 'S') {
    run.skip = got.substr(1);
  } else {
    run.ran = true;
    run.said = got.substr(1);
  }
  return run;
}

}  // namespace qtest

#endif  // QUILLON_TESTING_FULL_DISK_H_
