#include "core/other_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"

namespace {

using qtest::AclEntry;
using qtest::kUnprivilegedId;
using qtest::SetAccessAcl;

constexpr uint16_t kRwx = ACL_READ | ACL_WRITE | ACL_EXECUTE;
constexpr uint16_t kRx = ACL_READ | ACL_EXECUTE;

TEST(OtherWritersTest, ModeBitsAndEveryAclEntryOfTheGroupClassCount) {
  qtest::ScratchDir dir;
  const bool private_group = IsPrivateGroupOfUser(getegid());
  struct Case {
    const char* what;
    mode_t mode;
    std::vector<AclEntry> acl;  // empty: none
    const char* writers;        // "" nobody else; else a part of the phrase
  };
  const Case cases[] = {
      {"owner only", 0700, {}, ""},
      {"others by mode", 0707, {}, "all users"},
      {"a named user",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_USER, kRwx, kUnprivilegedId},
        {ACL_GROUP_OBJ, 0},
        {ACL_MASK, kRwx},
        {ACL_OTHER, 0}},
       "the user nobody (uid 65534) through an ACL entry"},
      {"a named group",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_GROUP_OBJ, 0},
        {ACL_GROUP, kRwx, kUnprivilegedId},
        {ACL_MASK, kRwx},
        {ACL_OTHER, 0}},
       "(gid 65534) through an ACL entry"},
      {"a named user the mask keeps from writing",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_USER, kRwx, kUnprivilegedId},
        {ACL_GROUP_OBJ, 0},
        {ACL_MASK, kRx},
        {ACL_OTHER, 0}},
       ""},
      {"the user's own entry",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_USER, kRwx, geteuid()},
        {ACL_GROUP_OBJ, 0},
        {ACL_MASK, kRwx},
        {ACL_OTHER, 0}},
       ""},
      {"other through the ACL",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_USER, kRx, kUnprivilegedId},
        {ACL_GROUP_OBJ, 0},
        {ACL_MASK, kRx},
        {ACL_OTHER, kRwx}},
       "all users"},
      // The owning group writes: only the user's private group may.
      {"the owning group through the ACL",
       0700,
       {{ACL_USER_OBJ, kRwx},
        {ACL_USER, kRx, kUnprivilegedId},
        {ACL_GROUP_OBJ, kRwx},
        {ACL_MASK, kRwx},
        {ACL_OTHER, 0}},
       private_group ? "" : "the group "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "f" + std::to_string(n++);
    ASSERT_EQ(mkdir(path.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (!c.acl.empty()) {
      ASSERT_TRUE(SetAccessAcl(path, c.acl)) << "the file system takes no ACL";
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const std::string by_path = InEnglish(OtherWritersOf(path, st));
    if (c.writers[0] == '\0') {
      EXPECT_EQ(by_path, "");
    } else {
      EXPECT_NE(by_path.find(c.writers), std::string::npos) << by_path;
    }
    // Through a descriptor the answer is the same.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(InEnglish(OtherWritersAt(fd, st)), by_path);
    close(fd);
  }
}

TEST(OtherWritersTest, AnAclThatCannotBeReadCountsAsLettingOthersWrite) {
  struct stat st = {};
  st.st_uid = geteuid();
  st.st_mode = S_IFDIR | 0770;
  const std::string header("\x02\x00\x00\x00", 4);
  for (const std::string& acl :
       {std::string("\x01", 1), header + "abc", std::string("\x03\x00\x00\x00", 4)}) {
    EXPECT_EQ(InEnglish(OtherWritersGiven(st, acl)), "anyone an unreadable ACL may name");
  }
  // Without the group write bit no entry of the ACL can let anyone write.
  st.st_mode = S_IFDIR | 0750;
  EXPECT_TRUE(OtherWritersGiven(st, "\x01").empty());
}

}  // namespace
