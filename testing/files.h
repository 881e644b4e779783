// Files and folders for tests: whole-file reads and writes, a scratch
// folder that cleans up after itself, and running part of a test in a
// child process (to set limits, or to act as a user without root's right to
// write any file). Header-only, so the tests of every folder can use it.
#ifndef QUILLON_TESTING_FILES_H_
#define QUILLON_TESTING_FILES_H_

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qtest {

// The whole file, byte for byte; "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's content (creating it).
inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the file at `path` by a new one holding `text` with `mode`,
// written beside it and renamed over it. A program that a process is being
// started from cannot be opened for writing (ETXTBSY) and a shell reading
// the old script keeps reading the old one; the rename works in both cases.
// Returns false when the new file could not be written or renamed.
inline bool ReplaceFileByRename(const std::string& path, const std::string& text, mode_t mode) {
  const std::string next = path + ".next";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return chmod(next.c_str(), mode) == 0 && rename(next.c_str(), path.c_str()) == 0;
}

// Whether anything is at `path`, a dangling link included.
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in `dir` without "." and "..", in directory order.
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// A fresh folder under $TMPDIR (default /tmp), removed with everything in it
// (whatever its modes) when the object goes. Its path ends in "/"; it is ""
// when no folder could be made.
class ScratchDir {
 public:
  explicit ScratchDir(const char* tag = "quillon-test") { Make(tag); }
  // `chdir_into` makes it the working directory until the object goes.
  explicit ScratchDir(bool chdir_into) {
    Make("quillon-test");
    if (chdir_into && !path_.empty()) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof(cwd)) != nullptr) old_cwd_ = cwd;
      if (chdir(path_.c_str()) != 0) old_cwd_.clear();
    }
  }
  ~ScratchDir() {
    // Failures here cannot fail the test any more; the paths are our own.
    if (!old_cwd_.empty()) [[maybe_unused]] int rc = chdir(old_cwd_.c_str());
    if (path_.empty()) return;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  std::string operator/(const std::string& name) const { return path_ + name; }

  // Writes `content` to path() + `name` with `mode` and returns the full path.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    const std::string full = path_ + name;
    WriteFile(full, content);
    chmod(full.c_str(), mode);
    return full;
  }

  // A /bin/sh script that can be started directly.
  std::string Script(const std::string& name, const std::string& body) const {
    return Write(name, "#!/bin/sh\n" + body + "\n", 0755);
  }

 private:
  void Make(const char* tag) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }

  std::string path_;
  std::string old_cwd_;
};

// One entry of an access ACL: a tag of <linux/posix_acl.h> (ACL_USER_OBJ,
// ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER), the permission
// bits (ACL_READ | ACL_WRITE | ACL_EXECUTE) and, for ACL_USER and
// ACL_GROUP, the user or group number.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id = static_cast<uint32_t>(ACL_UNDEFINED_ID);
};

// Gives the file or folder at `path` the access ACL `entries`, written as
// the kernel keeps it (the attribute setfacl writes), so that no ACL tool
// is needed; the mode's group bits then show the mask. With `as_default` it
// is the folder's default ACL instead, which what is made in it inherits.
// False when the file system takes no ACL.
inline bool SetAccessAcl(const std::string& path, std::vector<AclEntry> entries, bool as_default = false) {
  std::sort(entries.begin(), entries.end(), [](const AclEntry& a, const AclEntry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  std::string value;
  const auto put = [&value](uint32_t number, int bytes) {
    for (int k = 0; k < bytes; ++k) value += static_cast<char>((number >> (8 * k)) & 0xff);
  };
  put(POSIX_ACL_XATTR_VERSION, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  const char* attribute = as_default ? "system.posix_acl_default" : "system.posix_acl_access";
  return setxattr(path.c_str(), attribute, value.data(), value.size(), 0) == 0;
}

// Keeps the owner's, group's and others' rights of `path` as its mode has
// them and adds an ACL entry that lets the user (`tag` ACL_USER) or group
// (ACL_GROUP) `id` read, write and enter, as `setfacl -m u:ID:rwx` does
// (`setfacl -d -m` with `as_default`).
inline bool GrantByAcl(const std::string& path, uint16_t tag, uint32_t id, bool as_default = false) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const auto bits = [&st](int shift) { return static_cast<uint16_t>((st.st_mode >> shift) & 7); };
  return SetAccessAcl(path,
                      {{ACL_USER_OBJ, bits(6)},
                       {ACL_GROUP_OBJ, bits(3)},
                       {ACL_OTHER, bits(0)},
                       {tag, ACL_READ | ACL_WRITE | ACL_EXECUTE, id},
                       {ACL_MASK, ACL_READ | ACL_WRITE | ACL_EXECUTE}},
                      as_default);
}

// The unprivileged identity used when the tests run as root ("nobody").
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` in a forked child and returns its exit status (or 128 + the
// signal that ended it). With `unprivileged`, a root child first becomes
// "nobody"; `owned_dir`, when given, is handed to that user first so that
// the child may create files in it.
inline int RunInChild(const std::function<int()>& body, bool unprivileged = false,
                      const std::string& owned_dir = "") {
  const bool drop = unprivileged && geteuid() == 0;
  if (drop && !owned_dir.empty() && chown(owned_dir.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    return 126;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                 setuid(kUnprivilegedId) != 0)) {
      _exit(125);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace qtest

#endif  // QUILLON_TESTING_FILES_H_
