#include "core/work_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/held_folder.h"
#include "core/other_writers.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/work_folder_mark.h"

namespace {

// The folder holding the last entry of `path` and that entry's name:
// "/p/ASM/" gives "/p/" and "ASM"; "name" gives "." and "name".
void SplitLastEntry(const std::string& path, std::string* parent, std::string* name) {
  const std::string trimmed = WithoutTrailingSlash(path);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) {
    // (Assigned as a string: GCC 12 takes the literal's copy for an overlap.)
    *parent = std::string(1, '.');
    *name = trimmed;
  } else {
    *parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    *name = trimmed.substr(slash + 1);
  }
}

// The folder holding the last entry of a path, open: either a descriptor
// of its own, closed with this, or one the held project folder keeps for
// the build, which stays open.
class ParentFolder {
 public:
  ParentFolder(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~ParentFolder() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  ParentFolder(const ParentFolder&) = delete;
  ParentFolder& operator=(const ParentFolder&) = delete;
  int fd() const { return fd_; }
  // A descriptor of the caller's own for the same folder (-1, errno set,
  // when none).
  int Release() {
    if (owned_ || fd_ < 0) return std::exchange(fd_, -1);
    return fcntl(std::exchange(fd_, -1), F_DUPFD_CLOEXEC, 0);
  }

 private:
  int fd_;
  bool owned_;
};

// Opens the folder holding the last entry of `path`. In the held project
// folder it is reached through the held descriptor, so that the project
// folder's path leading elsewhere meanwhile moves nothing; elsewhere, with
// `no_follow` the folder itself must not be a link (a work file's folder),
// and without, the path is taken as the user gave it (the project folder
// holding a work folder).
ParentFolder OpenParent(const HeldFolder& project, const std::string& path, bool no_follow,
                        std::string* name) {
  std::string parent;
  SplitLastEntry(path, &parent, name);
  if (name->empty() || *name == "." || *name == "..") {
    errno = EINVAL;
    return {-1, true};
  }
  std::string relative;
  if (project.Within(WithTrailingSlash(parent), &relative)) return {project.KeptFolder(relative), false};
  return {open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0)), true};
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Empties the folder open at `fd` by the removal rule; false at the first
// entry that cannot go. Takes ownership of `fd`.
// `last`, when given, is an entry of this folder removed only once all the
// others are gone (it stays while a file without a dot stays).
bool EmptyFolderAt(int fd, const char* last = nullptr) {
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  bool ok = true;
  bool others_left = false;
  while (ok) {
    errno = 0;
    dirent* entry = readdir(d);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (last != nullptr && std::strcmp(name, last) == 0) continue;
    // The folder's own entry tells the kind on most file systems; a look
    // at the entry itself is needed only where it does not.
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      is_folder = S_ISDIR(st.st_mode);
    }
    if (is_folder) {
      const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 && errno == ENOENT) continue;
      ok = sub >= 0 && EmptyFolderAt(sub) && unlinkat(fd, name, AT_REMOVEDIR) == 0;
    } else if (fnmatch("*.*", name, 0) == 0) {
      ok = unlinkat(fd, name, 0) == 0 || errno == ENOENT;
    } else {
      others_left = true;
    }
  }
  if (ok && !others_left && last != nullptr && unlinkat(dirfd(d), last, 0) != 0 && errno != ENOENT)
    ok = false;
  closedir(d);
  return ok;
}

// The refusal of the work folder `shown` whose entry `st` is no folder.
Sentence NoFolderProblem(const std::string& shown, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return Sentence(kTextWorkFolderIsLink, {shown});
  if (S_ISREG(st.st_mode)) return Sentence(kTextWorkFolderIsFile, {shown});
  return Sentence(kTextWorkFolderIsNoFolder, {shown});
}

}  // namespace

int CreatePath(const std::string& path) {
  size_t slash = path.find('/');
  if (slash != std::string::npos) {
    std::string prefix = path.substr(0, slash + 1);
    size_t start = slash + 1;
    for (;;) {
      size_t end = path.find('/', start);
      std::string field = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      prefix += field;
      prefix += '/';
      // An existing directory makes mkdir fail; that is expected.
      mkdir(prefix.c_str(), 0700);
      if (field.empty() || end == std::string::npos) break;
      start = end + 1;
    }
  }
  return IsDirectory(path) ? 1 : 0;
}

int32_t CheckWorkFolder(const std::string& dir, Sentence* problem) {
  struct stat st;
  const std::string shown = WithoutTrailingSlash(dir) + "/";
  if (lstat(WithoutTrailingSlash(dir).c_str(), &st) != 0) return kResultStepDone;
  if (!S_ISDIR(st.st_mode)) {
    if (problem != nullptr) *problem = NoFolderProblem(shown, st);
    return kResultWorkFolderUnsafe;
  }
  if (st.st_uid != geteuid()) {
    if (problem != nullptr) {
      *problem = Sentence(kTextWorkFolderOfAnotherUser, {shown, UserNamed(st.st_uid)});
    }
    return kResultProjectDirNotOwn;
  }
  const Sentence writers = OtherWritersOf(WithoutTrailingSlash(dir), st);
  if (!writers.empty()) {
    if (problem != nullptr) *problem = Sentence(kTextOthersMayWriteInWorkFolder, {shown, writers});
    return kResultProjectDirNotOwn;
  }
  return kResultStepDone;
}

int32_t CreateWorkFolder(const std::string& dir, Sentence* problem) {
  std::string name;
  const ParentFolder parent_open = OpenParent(HeldFolder(), dir, false, &name);
  const int parent = parent_open.fd();
  if (parent < 0) return -1;
  return CreateWorkFolderAt(parent, name, dir, problem);
}

int32_t CreateWorkFolderAt(int parent_fd, const std::string& name, const std::string& dir,
                           Sentence* problem) {
  const std::string shown = WithoutTrailingSlash(dir) + "/";
  if (mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  // Judged through its own descriptor: what is checked is what the build
  // then writes into, even if the entry changes meanwhile.
  const int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return -1;
    if (problem != nullptr) *problem = NoFolderProblem(shown, st);
    return kResultWorkFolderUnsafe;
  }
  FdCloser folder(fd);
  if (fstat(fd, &st) != 0) return -1;
  // Made by someone else between the check and here.
  if (st.st_uid != geteuid()) {
    if (problem != nullptr) *problem = Sentence(kTextWorkFolderOfAnotherUser, {shown, UserNamed(st.st_uid)});
    return kResultWorkFolderUnsafe;
  }
  // A default ACL of the folder above passes on to the new folder.
  const Sentence writers = OtherWritersAt(fd, st);
  if (!writers.empty()) {
    if (problem != nullptr) *problem = Sentence(kTextOthersMayWriteInWorkFolder, {shown, writers});
    return kResultProjectDirNotOwn;
  }
  return kResultStepDone;
}

bool RemoveWorkDirectory(const std::string& dir) { return RemoveWorkDirectory(HeldFolder(), dir); }

bool RemoveWorkDirectory(const HeldFolder& project, const std::string& dir) {
  std::string name;
  const ParentFolder parent_open = OpenParent(project, dir, false, &name);
  const int parent = parent_open.fd();
  if (parent < 0) return false;
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool removed = EmptyFolderAt(fd, kWorkFolderMarkName) && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  // A folder kept open for the build may be among those gone, and one made
  // again in its place must be opened anew.
  project.ForgetFolders();
  return removed;
}

FILE* OpenWorkFileForWrite(const std::string& path) { return OpenWorkFileForWrite(HeldFolder(), path); }

FILE* OpenWorkFileForWrite(const HeldFolder& project, const std::string& path) {
  const int fd = CreateWorkFileForWrite(project, path);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

int CreateWorkFileForWrite(const HeldFolder& project, const std::string& path) {
  std::string name;
  const ParentFolder folder_open = OpenParent(project, path, true, &name);
  const int folder = folder_open.fd();
  if (folder < 0) return -1;
  // Something may be planted again between the removal and the creation;
  // O_EXCL then refuses it, and a few rounds settle an ordinary race.
  // Creation is tried first: in a freshly emptied folder nothing stands there,
  // and a removal of nothing still locks the folder.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  return -1;
}

FILE* CreateNewWorkFile(const std::string& path) { return CreateNewWorkFile(HeldFolder(), path); }

FILE* CreateNewWorkFile(const HeldFolder& project, const std::string& path) {
  std::string name;
  const ParentFolder folder_open = OpenParent(project, path, true, &name);
  const int folder = folder_open.fd();
  if (folder < 0) return nullptr;
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

bool ClearWorkFileEntry(const std::string& path) { return ClearWorkFileEntry(HeldFolder(), path); }

bool ClearWorkFileEntry(const HeldFolder& project, const std::string& path) {
  std::string name;
  const ParentFolder folder_open = OpenParent(project, path, true, &name);
  const int folder = folder_open.fd();
  if (folder < 0) return false;
  // Looking costs no lock on the folder; removing nothing would.
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return true;
  return unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool RenameWorkFile(const HeldFolder& project, const std::string& from, const std::string& to) {
  std::string from_name, to_name;
  const ParentFolder from_folder_open = OpenParent(project, from, true, &from_name);
  const int from_folder = from_folder_open.fd();
  if (from_folder < 0) return false;
  const ParentFolder to_folder_open = OpenParent(project, to, true, &to_name);
  const int to_folder = to_folder_open.fd();
  return to_folder >= 0 && renameat(from_folder, from_name.c_str(), to_folder, to_name.c_str()) == 0;
}

int OpenWorkFileForRead(const HeldFolder& project, const std::string& path) {
  std::string relative;
  if (!project.Within(path, &relative)) return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string name;
  const ParentFolder folder_open = OpenParent(project, path, true, &name);
  const int folder = folder_open.fd();
  if (folder < 0) return -1;
  return openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int OpenWorkFolder(const HeldFolder& project, const std::string& dir) {
  std::string relative;
  if (project.Within(WithTrailingSlash(dir), &relative)) return project.OpenFolder(relative);
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolderOfEntry(const HeldFolder& project, const std::string& path, std::string* name) {
  return OpenParent(project, path, false, name).Release();
}

int OpenEntry(const HeldFolder& project, const std::string& path, int flags) {
  std::string name;
  const ParentFolder folder = OpenParent(project, path, false, &name);
  return folder.fd() < 0 ? -1 : openat(folder.fd(), name.c_str(), flags);
}

bool RemoveLinkAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  return ClearWorkFileEntry(path);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

long long SizeShown(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return -2;
  return S_ISLNK(st.st_mode) ? -1 : static_cast<long long>(st.st_size);
}

// What stands at `path`, not followed: in the held project folder looked at
// through its descriptor, elsewhere by the path. False when nothing does.
bool LookAtEntry(const HeldFolder& project, const std::string& path, struct stat* st) {
  std::string name;
  const ParentFolder folder_open = OpenParent(project, path, true, &name);
  const int folder = folder_open.fd();
  return folder >= 0 && fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool IsDirectory(const HeldFolder& project, const std::string& path) {
  std::string relative;
  if (!project.Within(path, &relative)) return IsDirectory(path);
  struct stat st;
  return LookAtEntry(project, path, &st) && S_ISDIR(st.st_mode);
}

bool EntryExists(const HeldFolder& project, const std::string& path) {
  struct stat st;
  std::string relative;
  if (!project.Within(path, &relative)) return !path.empty() && lstat(path.c_str(), &st) == 0;
  return LookAtEntry(project, path, &st);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  return SizeShown(st);
}

long long FileSize(const HeldFolder& project, const std::string& path) {
  std::string relative;
  if (!project.Within(path, &relative)) return FileSize(path);
  struct stat st;
  return LookAtEntry(project, path, &st) ? SizeShown(st) : -1;
}
