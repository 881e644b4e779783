#include "core/kept_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/step_driver.h"
#include "core/text_util.h"
#include "core/work_dirs.h"
#include "core/write_failure.h"

namespace {

constexpr char kKeptName[] = ".quillon-kept";

using Identity = KeptInstall::Identity;

// A full disk or quota said as such: that is what the user frees.
std::string Errno(int error) { return InEnglish(WriteFailureText(error)); }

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
// filled, flushed and given the mode of `from`, then linked under a passing
// name and renamed over `to`, so that `to` is at every moment the old file
// or the complete new one and a kill while copying leaves nothing behind.
// Either may lie in the held project folder. Returns 0 or the errno of the
// failure.
int ReplaceWithCopy(const HeldFolder& project, const std::string& from, const std::string& to) {
  const int src = OpenEntry(project, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (src < 0) return errno;
  struct stat st;
  if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(src);
    return EINVAL;
  }
  std::string name;
  const int folder = OpenFolderOfEntry(project, to, &name);
  if (folder < 0) {
    const int error = errno;
    close(src);
    return error;
  }
  const std::string passing = "." + name + ".quillon-" + std::to_string(getpid());
  int dst = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = dst >= 0;
  if (!unnamed) {
    // A file system without unnamed files: a named one, removed on failure.
    unlinkat(folder, passing.c_str(), 0);
    dst = openat(folder, passing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (dst < 0) {
    const int error = errno;
    close(src);
    close(folder);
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
  if (error == 0 && (fchmod(dst, st.st_mode & 07777) != 0 || fsync(dst) != 0)) error = errno;
  if (error == 0 && unnamed) {
    unlinkat(folder, passing.c_str(), 0);
    const std::string self = "/proc/self/fd/" + std::to_string(dst);
    if (linkat(AT_FDCWD, self.c_str(), folder, passing.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
  }
  close(dst);
  if (error == 0 && renameat(folder, passing.c_str(), folder, name.c_str()) != 0) error = errno;
  if (error != 0) unlinkat(folder, passing.c_str(), 0);
  close(folder);
  return error;
}

// Removes the file or link at `path`, reached as OpenFolderOfEntry reaches it.
void RemoveEntry(const HeldFolder& project, const std::string& path) {
  std::string name;
  const int folder = OpenFolderOfEntry(project, path, &name);
  if (folder < 0) return;
  unlinkat(folder, name.c_str(), 0);
  close(folder);
}

// Drops the copy and the record of `project_dir`, in the held folder when
// that is it: after an exchange of the project folder, the files of these
// names in the folder now at its path are another's.
void ForgetKept(const HeldFolder& project, const std::string& project_dir) {
  RemoveEntry(project, KeptCopyPath(project_dir));
  RemoveEntry(project, BuildRecordPath(project_dir));
}

// Puts the copy recorded in `record` back at its installed path. 0 or the
// problem's code.
int32_t PutCopyBack(const HeldFolder& project, const std::string& copy, const BuildRecord& record,
                    Sentence* problem) {
  const FileDigest kept = DigestOfFile(project, copy);
  if (kept != record.previous) {
    *problem = Sentence(kTextKeptCopyNotTheRecordedFile,
                        {copy, record.installed, std::to_string(record.previous.size)});
    return kResultOldInstallNotRestored;
  }
  const int error = ReplaceWithCopy(project, copy, record.installed);
  if (error != 0) {
    *problem = Sentence(kTextKeptCopyNotPutBack, {copy, record.installed, WriteFailureText(error)});
    return kResultOldInstallNotRestored;
  }
  return kResultStepDone;
}

int32_t AtEndOfBuild(Build& build, int32_t result) {
  if (build.kept.installed.empty()) return result;
  const std::string project_dir(FolderPart(build.kept.record_path));
  {
    Sentence problem;
    if (RestorePreviousInstall(build, &problem) != 0) {
      build.log.Line("The previous install could NOT be put back > " + SetErrorDetail(build, problem),
                     kLogTargetLog, 0);
      build.kept = KeptInstall();
      return kResultOldInstallNotRestored;
    }
  }
  ForgetKept(build.project_folder, project_dir);
  build.kept = KeptInstall();
  return result;
}

}  // namespace

std::string KeptCopyPath(const std::string& project_dir) {
  return WithTrailingSlash(project_dir) + kKeptName;
}

int32_t SettleKilledBuild(Build& build, const std::string& project_dir, const BuildRecord& record,
                          Sentence* problem) {
  const HeldFolder& project = build.project_folder;
  const FileDigest now = DigestOfFile(project, record.installed);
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
    const int32_t code = PutCopyBack(project, KeptCopyPath(project_dir), record, problem);
    if (code != 0) return code;
    build.log.Line("The previous install is put back after an interrupted build > " + record.installed,
                   kLogTargetLog, 0);
  }
  ForgetKept(project, project_dir);
  return kResultStepDone;
}

int32_t KeepInstalledCopy(Build& build, const std::string& installed, const std::string& project_dir,
                          const std::string& tool_mark, Sentence* problem) {
  build.kept = KeptInstall();
  const HeldFolder& project = build.project_folder;
  KeptInstall kept;
  kept.installed = installed;
  kept.copy = KeptCopyPath(project_dir);
  kept.record_path = BuildRecordPath(project_dir);
  kept.record.tool_mark = tool_mark;
  kept.record.installed = installed;
  kept.before = IdentityOf(installed);
  if (kept.before.present && kept.before.size > 0) {
    const int error = ReplaceWithCopy(project, installed, kept.copy);
    if (error != 0) {
      *problem = Sentence(kTextInstalledFileNotKept, {installed, kept.copy, WriteFailureText(error)});
      return IsDiskFull(error) ? kResultDiskFull : kResultOldInstallNotRemoved;
    }
    kept.record.previous = DigestOfFile(project, kept.copy);
    // Another writer changed the file while it was copied: the copy is not it.
    if (kept.record.previous != DigestOfFile(project, installed)) {
      RemoveEntry(project, kept.copy);
      *problem = Sentence(kTextInstalledFileChangedWhileKept, {installed, kept.copy});
      return kResultOldInstallNotRemoved;
    }
  } else {
    // Nothing (or an empty file) to keep: a failed build leaves the path as it was.
    kept.record.previous = DigestOfFile(project, installed);
  }
  if (!WriteBuildRecord(project, kept.record_path, kept.record)) {
    const int error = errno;
    RemoveEntry(project, kept.copy);
    *problem = Sentence(kTextBuildRecordNotWritten, {kept.record_path, WriteFailureText(error)});
    return IsDiskFull(error) ? kResultDiskFull : kResultOldInstallNotRemoved;
  }
  build.kept = kept;
  AtBuildEnd(build, AtEndOfBuild);
  return kResultStepDone;
}

bool NewInstallArrived(const Build& build, const std::string& installed) {
  const KeptInstall& kept = build.kept;
  const Identity now = IdentityOf(installed);
  if (!now.present || now.size <= 0) return false;
  if (kept.installed != installed) return true;
  return !kept.before.present || kept.before.size <= 0 || !SameIdentity(now, kept.before);
}

void KeepNewInstall(Build& build) {
  KeptInstall& kept = build.kept;
  if (kept.installed.empty()) return;
  kept.record.complete = DigestOfFile(build.project_folder, kept.installed);
  if (kept.record.complete.size < 0) return;
  // When this fails, a kill before the end of the build puts the old file
  // back: the copy stays the safe side.
  if (!WriteBuildRecord(build.project_folder, kept.record_path, kept.record)) {
    build.log.Line("The build record could not be updated > " + kept.record_path + ": " + Errno(errno),
                   kLogTargetLog, 0);
  }
}

int32_t RestorePreviousInstall(Build& build, Sentence* problem) {
  const KeptInstall& kept = build.kept;
  if (kept.installed.empty() || kept.record.complete.size >= 0) return kResultStepDone;
  Sentence ignored;
  if (problem == nullptr) problem = &ignored;
  const Identity now = IdentityOf(kept.installed);
  if (kept.before.present && SameIdentity(now, kept.before)) return kResultStepDone;
  if (kept.record.previous.size <= 0) {
    // Nothing was there (or an empty file): what a tool left goes.
    if (now.present && now.size > 0 && kept.record.previous.size < 0) unlink(kept.installed.c_str());
    return kResultStepDone;
  }
  const int32_t code = PutCopyBack(build.project_folder, kept.copy, kept.record, problem);
  if (code == 0) build.log.Line("The previous install is put back > " + kept.installed, kLogTargetLog, 0);
  return code;
}
