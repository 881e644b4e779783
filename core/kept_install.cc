#include "core/kept_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/step_driver.h"
#include "core/text_util.h"

namespace {

constexpr char kKeptName[] = ".quillon-kept";

// What stood at the installed path when the build began: a later file with
// another inode or change time is a new one.
struct Identity {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  long long size = 0;
  struct timespec ctime {};
};

// The file the running build keeps; empty `installed` when it keeps nothing.
struct Kept {
  std::string installed;
  std::string copy;
  std::string record_path;
  BuildRecord record;
  Identity before;
};
Kept g_kept;

std::string Errno(int error) { return std::strerror(error); }

Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.present = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.ctime = st.st_ctim;
  return id;
}

bool SameIdentity(const Identity& a, const Identity& b) {
  return a.present == b.present && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// Copies the bytes of `from` into a new file that replaces `to` in one
// rename: the new file is made unnamed in the folder of `to` (O_TMPFILE),
// filled, flushed and given `mode`, then linked under a passing name and
// renamed over `to`, so that `to` is at every moment the old file or the
// complete new one and a kill while copying leaves nothing behind. Returns
// 0 or the errno of the failure.
int ReplaceWithCopy(const std::string& from, const std::string& to, mode_t mode) {
  const std::string folder(FolderPart(to));
  const int src = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (src < 0) return errno;
  struct stat st;
  if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(src);
    return EINVAL;
  }
  const std::string passing =
      folder + "." + std::string(FilePart(to)) + ".quillon-" + std::to_string(getpid());
  int dst = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = dst >= 0;
  if (!unnamed) {
    // A file system without unnamed files: a named one, removed on failure.
    unlink(passing.c_str());
    dst = open(passing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (dst < 0) {
    const int error = errno;
    close(src);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  ssize_t got;
  while (error == 0 && (got = read(src, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      error = errno;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(dst, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        error = errno;
        break;
      }
      done += put;
    }
  }
  close(src);
  if (error == 0 && (fchmod(dst, mode & 07777) != 0 || fsync(dst) != 0)) error = errno;
  if (error == 0 && unnamed) {
    unlink(passing.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(dst);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, passing.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
  }
  close(dst);
  if (error == 0 && rename(passing.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) unlink(passing.c_str());
  return error;
}

void ForgetKept(const std::string& project_dir) {
  unlink(KeptCopyPath(project_dir).c_str());
  unlink(BuildRecordPath(project_dir).c_str());
}

// Puts the copy recorded in `record` back at its installed path. 0 or the
// problem's code.
int32_t PutCopyBack(const std::string& copy, const BuildRecord& record, std::string* problem) {
  const FileDigest kept = DigestOfFile(copy);
  int error = 0;
  if (kept != record.previous) {
    error = EILSEQ;
    *problem = "The copy of the previous install kept at " + copy +
               " is not the file the build record describes (" + record.installed + " was " +
               std::to_string(record.previous.size) + " bytes), so it is not put back.";
    return kResultOldInstallNotRestored;
  }
  struct stat st;
  const mode_t mode = stat(copy.c_str(), &st) == 0 ? st.st_mode : 0644;
  error = ReplaceWithCopy(copy, record.installed, mode);
  if (error != 0) {
    *problem = "The previous install is kept at " + copy + " and cannot be put back at " + record.installed +
               ": " + Errno(error) + ". Copy it back yourself.";
    return kResultOldInstallNotRestored;
  }
  return 0;
}

int32_t AtEndOfBuild(Build& build, int32_t result) {
  if (g_kept.installed.empty()) return result;
  const std::string project_dir(FolderPart(g_kept.record_path));
  {
    std::string problem;
    if (RestorePreviousInstall(build, &problem) != 0) {
      build.log.Line("The previous install could NOT be put back > " + problem, kLogTargetLog, 0);
      build.error_detail = problem;
      g_kept = Kept();
      return kResultOldInstallNotRestored;
    }
  }
  ForgetKept(project_dir);
  g_kept = Kept();
  return result;
}

}  // namespace

std::string KeptCopyPath(const std::string& project_dir) {
  return WithTrailingSlash(project_dir) + kKeptName;
}

int32_t SettleKilledBuild(Build& build, const std::string& project_dir, const BuildRecord& record,
                          std::string* problem) {
  const FileDigest now = DigestOfFile(record.installed);
  if (record.complete.size >= 0 && now == record.complete) {
    build.log.Line("The library the interrupted build installed stays > " + record.installed, kLogTargetLog,
                   0);
  } else if (now == record.previous) {
    // Killed before it changed anything there.
  } else if (record.previous.size < 0) {
    // Nothing was installed before that build: what stands there now is
    // what it began to write.
    struct stat st;
    if (lstat(record.installed.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      unlink(record.installed.c_str());
    }
    build.log.Line("The unfinished install of the interrupted build is removed > " + record.installed,
                   kLogTargetLog, 0);
  } else {
    const int32_t code = PutCopyBack(KeptCopyPath(project_dir), record, problem);
    if (code != 0) return code;
    build.log.Line("The previous install is put back after an interrupted build > " + record.installed,
                   kLogTargetLog, 0);
  }
  ForgetKept(project_dir);
  return 0;
}

int32_t KeepInstalledCopy(Build& build, const std::string& installed, const std::string& project_dir,
                          const std::string& tool_mark, std::string* problem) {
  g_kept = Kept();
  Kept kept;
  kept.installed = installed;
  kept.copy = KeptCopyPath(project_dir);
  kept.record_path = BuildRecordPath(project_dir);
  kept.record.tool_mark = tool_mark;
  kept.record.installed = installed;
  kept.before = IdentityOf(installed);
  if (kept.before.present && kept.before.size > 0) {
    struct stat st;
    const mode_t mode = stat(installed.c_str(), &st) == 0 ? st.st_mode : 0644;
    const int error = ReplaceWithCopy(installed, kept.copy, mode);
    if (error != 0) {
      *problem =
          "The installed file " + installed + " cannot be copied to " + kept.copy + ": " + Errno(error) + ".";
      return kResultOldInstallNotRemoved;
    }
    kept.record.previous = DigestOfFile(kept.copy);
    // Another writer changed the file while it was copied: the copy is not it.
    if (kept.record.previous != DigestOfFile(installed)) {
      unlink(kept.copy.c_str());
      *problem = "The installed file " + installed + " changed while it was copied to " + kept.copy + ".";
      return kResultOldInstallNotRemoved;
    }
  } else {
    // Nothing (or an empty file) to keep: a failed build leaves the path as it was.
    kept.record.previous = DigestOfFile(installed);
  }
  if (!WriteBuildRecord(kept.record_path, kept.record)) {
    const int error = errno;
    unlink(kept.copy.c_str());
    *problem = "The build record " + kept.record_path + " cannot be written: " + Errno(error) + ".";
    return kResultOldInstallNotRemoved;
  }
  g_kept = kept;
  AtBuildEnd(build, AtEndOfBuild);
  return 0;
}

bool NewInstallArrived(const std::string& installed) {
  const Identity now = IdentityOf(installed);
  if (!now.present || now.size <= 0) return false;
  if (g_kept.installed != installed) return true;
  return !g_kept.before.present || g_kept.before.size <= 0 || !SameIdentity(now, g_kept.before);
}

void KeepNewInstall(Build& build) {
  if (g_kept.installed.empty()) return;
  g_kept.record.complete = DigestOfFile(g_kept.installed);
  if (g_kept.record.complete.size < 0) return;
  // When this fails, a kill before the end of the build puts the old file
  // back: the copy stays the safe side.
  if (!WriteBuildRecord(g_kept.record_path, g_kept.record)) {
    build.log.Line("The build record could not be updated > " + g_kept.record_path, kLogTargetLog, 0);
  }
}

int32_t RestorePreviousInstall(Build& build, std::string* problem) {
  if (g_kept.installed.empty() || g_kept.record.complete.size >= 0) return 0;
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  const Identity now = IdentityOf(g_kept.installed);
  if (g_kept.before.present && SameIdentity(now, g_kept.before)) return 0;
  if (g_kept.record.previous.size <= 0) {
    // Nothing was there (or an empty file): what a tool left goes.
    if (now.present && now.size > 0 && g_kept.record.previous.size < 0) unlink(g_kept.installed.c_str());
    return 0;
  }
  const int32_t code = PutCopyBack(g_kept.copy, g_kept.record, problem);
  if (code == 0) build.log.Line("The previous install is put back > " + g_kept.installed, kLogTargetLog, 0);
  return code;
}
