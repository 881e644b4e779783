#include "core/other_writers.h"

#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "core/project_folder.h"
#include "core/text_ids.h"

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The group's name and number, for the sentences saying that it may write.
std::vector<Sentence> GroupWords(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->gr_name != nullptr && found->gr_name[0] != '\0') {
    return {std::string(found->gr_name), std::to_string(gid)};
  }
  return {Sentence(kTextUnnamedGroup, {std::to_string(gid)}), std::to_string(gid)};
}

// Reads an extended attribute whose size may change between the two calls.
// Returns false with errno set when it cannot be read.
bool ReadAttribute(const std::function<ssize_t(void*, size_t)>& get, std::string* value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    value->assign(static_cast<size_t>(size), '\0');
    const ssize_t got = get(value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

uint16_t Le16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t Le32(const char* p) {
  return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}

// The ACL's writers in the group class: named users, the owning group,
// named groups, each as far as the mask lets them.
Sentence AclWriters(const struct stat& st, const std::string& acl) {
  const size_t header = sizeof(posix_acl_xattr_header);
  const size_t entry_size = sizeof(posix_acl_xattr_entry);
  if (acl.size() < header || (acl.size() - header) % entry_size != 0 ||
      Le32(acl.data()) != POSIX_ACL_XATTR_VERSION) {
    return Sentence(kTextUnreadableAclWrites);
  }
  uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (size_t at = header; at < acl.size(); at += entry_size) {
    if (Le16(acl.data() + at) == ACL_MASK) mask = Le16(acl.data() + at + 2);
  }
  for (size_t at = header; at < acl.size(); at += entry_size) {
    const uint16_t tag = Le16(acl.data() + at);
    const bool writes = (Le16(acl.data() + at + 2) & mask & ACL_WRITE) != 0;
    const uint32_t id = Le32(acl.data() + at + 4);
    if (!writes) continue;
    if (tag == ACL_USER && id != st.st_uid && id != geteuid())
      return Sentence(kTextUserWritesThroughAcl, {UserNamed(id), std::to_string(id)});
    if (tag == ACL_GROUP_OBJ && !IsPrivateGroupOfUser(st.st_gid))
      return Sentence(kTextGroupWrites, GroupWords(st.st_gid));
    if (tag == ACL_GROUP && !IsPrivateGroupOfUser(id))
      return Sentence(kTextGroupWritesThroughAcl, GroupWords(id));
  }
  return {};
}

// Reads the ACL only where it could matter: the mode's group bits bound
// every entry of the group class.
Sentence Writers(const struct stat& st, const std::function<ssize_t(void*, size_t)>& get) {
  if ((st.st_mode & S_IWOTH) != 0) return Sentence(kTextAllUsersWrite);
  if ((st.st_mode & S_IWGRP) == 0) return {};
  std::string acl;
  if (!ReadAttribute(get, &acl)) {
    if (errno != ENODATA && errno != ENOTSUP) return Sentence(kTextUnreadableAclWrites);
    acl.clear();
  }
  return OtherWritersGiven(st, acl);
}

}  // namespace

bool IsPrivateGroupOfUser(gid_t gid) {
  const std::string me = UserNameOf(geteuid());
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (me != found->gr_name) return false;
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (me != *member) return false;
  }
  return true;
}

Sentence OtherWritersGiven(const struct stat& st, const std::string& acl) {
  if ((st.st_mode & S_IWOTH) != 0) return Sentence(kTextAllUsersWrite);
  if ((st.st_mode & S_IWGRP) == 0) return {};
  if (!acl.empty()) return AclWriters(st, acl);
  if (IsPrivateGroupOfUser(st.st_gid)) return {};
  return Sentence(kTextGroupWrites, GroupWords(st.st_gid));
}

Sentence OtherWritersAt(int fd, const struct stat& st) {
  return Writers(st, [fd](void* data, size_t size) { return fgetxattr(fd, kAccessAcl, data, size); });
}

Sentence OtherWritersOf(const std::string& path, const struct stat& st) {
  return Writers(st,
                 [&path](void* data, size_t size) { return getxattr(path.c_str(), kAccessAcl, data, size); });
}
