#include "core/write_failure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/text_ids.h"

namespace {

// As much as a small object or library takes: a folder that cannot take
// this much is full for every tool of the build.
constexpr size_t kProbeBytes = 64 * 1024;

// Without an unnamed file (a file system that has none): what statvfs says
// of the blocks and inodes left to this user.
int OutOfRoomByCount(int dir_fd) {
  struct statvfs room;
  if (fstatvfs(dir_fd, &room) != 0) return 0;
  const unsigned long long blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
  const unsigned long long inodes = geteuid() == 0 ? room.f_ffree : room.f_favail;
  // A file system that counts no inodes (f_files 0) always has room for one.
  if (blocks * room.f_frsize < kProbeBytes || (room.f_files != 0 && inodes == 0)) return ENOSPC;
  return 0;
}

}  // namespace

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

Sentence WriteFailureText(int error) {
  if (error == ENOSPC) return Sentence(kTextDiskFull);
  if (error == EDQUOT) return Sentence(kTextQuotaExceeded);
  return Sentence(std::strerror(error));
}

int FolderOutOfRoomAt(int dir_fd) {
  if (dir_fd < 0) return 0;
  const int probe = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) {
    if (IsDiskFull(errno)) return errno;
    return OutOfRoomByCount(dir_fd);
  }
  // Never past the file-size limit: a write beyond it would end this
  // process with SIGXFSZ, and that limit is not the disk's room.
  size_t bytes = kProbeBytes;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    bytes = std::min<size_t>(bytes, limit.rlim_cur);
  const std::vector<char> zeros(bytes, '\0');
  int found = 0;
  for (size_t done = 0; done < bytes && found == 0;) {
    const ssize_t n = pwrite(probe, zeros.data() + done, bytes - done, static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      found = n < 0 && IsDiskFull(errno) ? errno : 0;
      break;
    }
  }
  // A file system may take the blocks only when they are written out.
  if (found == 0 && fsync(probe) != 0 && IsDiskFull(errno)) found = errno;
  close(probe);
  return found;
}

int FolderOutOfRoom(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int found = FolderOutOfRoomAt(fd);
  close(fd);
  return found;
}

Sentence DiskFullDetail(int text, std::vector<Sentence> words, int error, const std::string& folder) {
  words.push_back(WriteFailureText(error));
  words.push_back(folder);
  return Sentence(text, std::move(words));
}
