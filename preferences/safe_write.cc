#include "preferences/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/text_util.h"

namespace {

// Enough for any sane chain of links; the kernel's own limit is 40.
constexpr int kMaxLinkDepth = 40;

void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error != nullptr) *error = what + " \"" + path + "\": " + std::strerror(err);
}


bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename durable; a directory that cannot be synced (some file
// systems refuse) does not undo a rename that already happened.
void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    const std::string target(buf, static_cast<size_t>(n));
    current = target[0] == '/' ? target : std::string(FolderPart(current)) + target;
  }
  return "";
}

bool SafeWriteFile(const std::string& path, const std::string& content, bool create_missing,
                   std::string* error) {
  const std::string target = ResolveLinks(path);
  if (target.empty()) {
    SetError(error, "Cannot follow the links of", path, ELOOP);
    return false;
  }

  // Opening for writing asks the system itself whether this user may change
  // the file (permission bits, ACLs, a read-only mount); the directory being
  // writable is not enough. O_NONBLOCK keeps a FIFO from hanging us.
  struct stat original;
  bool exists = false;
  const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe >= 0) {
    const bool ok = fstat(probe, &original) == 0;
    const int err = errno;
    close(probe);
    if (!ok) {
      SetError(error, "Cannot examine", target, err);
      return false;
    }
    if (!S_ISREG(original.st_mode)) {
      SetError(error, "Not a regular file:", target, EINVAL);
      return false;
    }
    exists = true;
  } else if (errno == ENOENT && create_missing) {
    exists = false;
  } else {
    SetError(error, "Cannot write", target, errno);
    return false;
  }

  std::string temp = std::string(FolderPart(target)) + "." + std::string(FilePart(target)) + ".XXXXXX";
  // A new file gets the usual 0666 less the umask; a replacement starts
  // private and receives the original's bits below.
  const int fd = g_mkstemp_full(temp.data(), O_RDWR | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0) {
    SetError(error, "Cannot create a temporary file beside", target, errno);
    return false;
  }

  bool ok = true;
  int err = 0;
  if (exists) {
    // Owner first: changing it clears set-id bits, which the mode then restores.
    if (original.st_uid != geteuid() || original.st_gid != getegid()) {
      (void)fchown(fd, original.st_uid, original.st_gid);
    }
    if (fchmod(fd, original.st_mode & 07777) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (ok && !WriteAll(fd, content)) {
    ok = false;
    err = errno;
  }
  if (ok && fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    SetError(error, "Cannot write", target, err);
    return false;
  }
  SyncDirectory(std::string(FolderPart(target)));
  return true;
}
