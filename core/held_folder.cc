#include "core/held_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/absolute_path.h"
#include "core/other_writers.h"
#include "core/process_spawn.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/text_ids.h"

namespace {

// The fields of an absolute path: "/a//b/./c/" gives "a", "b", "c".
std::vector<std::string> Fields(const std::string& absolute) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string field = absolute.substr(start, end - start);
    if (!field.empty() && field != ".") fields.push_back(field);
    start = end + 1;
  }
  return fields;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t Refuse(Sentence* problem, const Sentence& why) {
  if (problem != nullptr) *problem = why;
  return kResultProjectDirNotOwn;
}

// What stands at `name` inside `parent_fd` when it could not be opened as a
// folder of its own: empty when nothing of another user's is there.
Sentence ForeignEntryProblem(int parent_fd, const std::string& name, const std::string& shown) {
  struct stat st;
  if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISLNK(st.st_mode)) return Sentence(kTextProjectLinkMadeMeanwhile, {shown, OwnerText(st.st_uid)});
  if (st.st_uid != geteuid()) return Sentence(kTextFolderMadeMeanwhile, {shown, OwnerText(st.st_uid)});
  return {};
}

}  // namespace

HeldFolder::~HeldFolder() { Release(); }

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      path_(std::move(other.path_)),
      named_(std::move(other.named_)),
      noted_(std::move(other.noted_)) {
  const std::lock_guard<std::mutex> lock(other.folders_mutex_);
  folders_ = std::exchange(other.folders_, {});
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    path_ = std::move(other.path_);
    named_ = std::move(other.named_);
    noted_ = std::move(other.noted_);
    const std::lock_guard<std::mutex> lock(other.folders_mutex_);
    folders_ = std::exchange(other.folders_, {});
  }
  return *this;
}

void HeldFolder::Release() {
  ForgetFolders();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  noted_.clear();
}

bool HeldFolder::StillAtItsPath(Sentence* problem) const {
  if (fd_ < 0) return true;
  // The held folder's own device and inode, which a descriptor keeps for
  // its life, were taken when it was held: only the path is looked at again.
  struct stat named;
  if (stat(path_.c_str(), &named) == 0 && device_ == named.st_dev && inode_ == named.st_ino) {
    return true;
  }
  if (problem != nullptr) *problem = Sentence(kTextProjectFolderReplaced, {path_});
  return false;
}

std::string HeldFolder::ThroughDescriptor() const { return "/proc/self/fd/" + std::to_string(fd_) + "/"; }

bool HeldFolder::Within(const std::string& path, std::string* relative) const {
  if (fd_ < 0) return false;
  for (const std::string* root : {&named_, &path_}) {
    if (!root->empty() && path.compare(0, root->size(), *root) == 0) {
      *relative = path.substr(root->size());
      return true;
    }
  }
  return false;
}

namespace {
const std::string& ToolFolderPrefix() {
  static const std::string prefix = "/proc/self/fd/" + std::to_string(kToolFolderFd) + "/";
  return prefix;
}
}  // namespace

std::string HeldFolder::ForTool(const std::string& path) const {
  std::string relative;
  return Within(path, &relative) ? ToolFolderPrefix() + relative : path;
}

std::string HeldFolder::AsNamed(std::string text) const {
  if (fd_ < 0) return text;
  const std::string& prefix = ToolFolderPrefix();
  const std::string& name = named_.empty() ? path_ : named_;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + name.size())) {
    text.replace(at, prefix.size(), name);
  }
  return text;
}

int HeldFolder::OpenFolder(const std::string& relative) const {
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (fd >= 0 && start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string field = relative.substr(start, end - start);
    start = end + 1;
    if (field.empty() || field == ".") continue;
    int next = -1;
    if (field == "..") {
      errno = EINVAL;
    } else {
      next = openat(fd, field.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int error = errno;
    close(fd);
    errno = error;
    fd = next;
  }
  return fd;
}

namespace {
// The fields of a relative folder path as one key: "OBJ/", "./OBJ" and
// "OBJ" give "OBJ"; "" for the folder itself. False for a ".." field.
bool FolderKey(const std::string& relative, std::string* key) {
  key->clear();
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string_view field(relative.data() + start, end - start);
    start = end + 1;
    if (field.empty() || field == ".") continue;
    if (field == "..") return false;
    if (!key->empty()) *key += '/';
    key->append(field);
  }
  return true;
}
}  // namespace

int HeldFolder::KeptFolder(const std::string& relative) const {
  std::string key;
  if (!FolderKey(relative, &key)) {
    errno = EINVAL;
    return -1;
  }
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (key.empty()) return fd_;
  const std::lock_guard<std::mutex> lock(folders_mutex_);
  const auto found = folders_.find(key);
  if (found != folders_.end()) return found->second;
  const int fd = OpenFolder(key);
  if (fd >= 0) folders_.emplace(key, fd);
  return fd;
}

void HeldFolder::ForgetFolders() const {
  const std::lock_guard<std::mutex> lock(folders_mutex_);
  for (const auto& [key, fd] : folders_) close(fd);
  folders_.clear();
}

bool HeldFolder::IdentityOf(const std::string& relative, Identity* identity) const {
  if (fd_ < 0) return false;
  const size_t slash = relative.rfind('/');
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  const int folder = KeptFolder(slash == std::string::npos ? "" : relative.substr(0, slash));
  if (folder < 0 || name.empty() || name == "." || name == "..") return false;
  // The file's handle holds what tells it from a later file given the same
  // inode number (its generation, on the usual file systems); taken first,
  // so that a file put in its place after the look below differs in one or
  // the other. Two looks by name cost less than opening the file.
  alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
  file_handle* handle = reinterpret_cast<file_handle*>(buffer);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  const bool has_handle = name_to_handle_at(folder, name.c_str(), handle, &mount, 0) == 0;
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  unsigned generation = 0;
  if (!has_handle) {
    // A file system without handles may still tell the generation.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened;
    const bool same = fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    if (same && ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) generation = 0;
    close(fd);
    if (!same) return false;
  }
  *identity = {st.st_dev,
               st.st_ino,
               generation,
               has_handle ? std::string(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes)
                          : std::string(),
               has_handle ? handle->handle_type : 0,
               static_cast<long long>(st.st_size),
               static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
  return true;
}

bool HeldFolder::Note(const std::string& relative) {
  Identity identity;
  if (!IdentityOf(relative, &identity)) return false;
  noted_[relative] = identity;
  return true;
}

bool HeldFolder::IsAsNoted(const std::string& relative) const {
  const auto found = noted_.find(relative);
  Identity now;
  return found != noted_.end() && IdentityOf(relative, &now) && now == found->second;
}

std::vector<std::string> HeldFolder::NotedFiles(const std::string& prefix) const {
  std::vector<std::string> files;
  for (const auto& [relative, identity] : noted_) {
    if (relative.compare(0, prefix.size(), prefix) == 0) files.push_back(relative);
  }
  return files;
}

int32_t HoldProjectFolder(const std::string& dir, HeldFolder* held, Sentence* problem) {
  if (problem != nullptr) *problem = {};
  if (dir.empty() || dir[0] != '/') {
    // As everywhere in the program, the first field of a relative path is
    // never made: a folder of the working directory must be named.
    const std::string first = dir.substr(0, dir.find('/'));
    if (!IsFolder(first.empty() ? "." : first)) return kResultProjectDirNotCreated;
  }
  const std::optional<std::string> from_root = AbsoluteFromWorkingDir(dir);
  if (!from_root) return kResultProjectDirNotCreated;
  const std::string& absolute = *from_root;
  // The part that exists was checked (its links too) just before; only what
  // is made now can have been prepared by someone else.
  const std::vector<std::string> fields = Fields(absolute);
  std::string path = "/";
  size_t k = 0;
  while (k < fields.size() && IsFolder(path + fields[k])) {
    // A link that appeared since the check is judged as the check judges one.
    struct stat link;
    if (lstat((path + fields[k]).c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != geteuid() &&
        link.st_uid != 0) {
      return Refuse(problem, LinkOnTheWayProblem(FolderRole::kProject, path + fields[k], link.st_uid));
    }
    path += fields[k++] + "/";
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kResultProjectDirNotCreated;
  for (; k < fields.size(); ++k) {
    const std::string& name = fields[k];
    struct stat st;
    Sentence why;
    if (name == ".." || fstat(fd, &st) != 0) {
      close(fd);
      return kResultProjectDirNotCreated;
    }
    why = FolderAboveProblem(path == "/" ? path : path.substr(0, path.size() - 1), FolderRole::kProject, st,
                             OtherWritersAt(fd, st));
    if (!why.empty()) {
      close(fd);
      return Refuse(problem, why);
    }
    if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
      close(fd);
      return kResultProjectDirNotCreated;
    }
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      why = ForeignEntryProblem(fd, name, path + name);
      close(fd);
      return why.empty() ? kResultProjectDirNotCreated : Refuse(problem, why);
    }
    close(fd);
    fd = next;
    path += name + "/";
  }
  // The project folder itself, made now or found, as the descriptor shows it.
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kResultProjectDirNotCreated;
  }
  const Sentence why = OwnFolderProblem(path.substr(0, path.size() - 1), FolderRole::kProject, false, st,
                                        OtherWritersAt(fd, st));
  if (!why.empty()) {
    close(fd);
    return Refuse(problem, why);
  }
  held->Release();
  held->fd_ = fd;
  held->device_ = st.st_dev;
  held->inode_ = st.st_ino;
  held->path_ = path;
  held->named_ = !dir.empty() && dir.back() == '/' ? dir : "";
  return kResultStepDone;
}
