#include "core/project_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "testing/files.h"
#include "testing/sentence_print.h"
#include "core/work_dirs.h"

namespace {

// The owner used for another user's folders and links. The system must know this id by the name
// "nobody", because the messages are searched for that.
constexpr uid_t kNobody = 65534;

class ProjectFolderTest : public ::testing::Test {
 protected:
  // A folder of the scratch directory with `mode`, made by the user.
  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = dir_.path() + name;
    EXPECT_EQ(CreatePath(path + "/"), 1);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path + "/";
  }
  qtest::ScratchDir dir_;
};

TEST_F(ProjectFolderTest, TheUsersOwnFoldersAreAccepted) {
  Sentence problem;
  EXPECT_EQ(CheckProjectFolderIsOwn(Folder("mine", 0700), &problem), 0) << problem;
  EXPECT_EQ(CheckProjectFolderIsOwn(dir_.path() + "mine/not/made/yet/", &problem), 0) << problem;
  // Group and others may read: only writing matters.
  EXPECT_EQ(CheckProjectFolderIsOwn(Folder("readable", 0755), &problem), 0) << problem;
  // A sticky shared folder like /tmp may hold the user's project folder.
  const std::string shared = Folder("shared", 01777);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(CheckProjectFolderIsOwn(shared + "proj/", &problem), 0) << problem;
  EXPECT_EQ(CheckProjectFolderIsOwn(Folder("shared/proj", 0700), &problem), 0) << problem;
  // A relative path is taken from the working directory.
  char own[4096];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(CheckProjectFolderIsOwn("mine/", &problem), 0) << problem;
  ASSERT_EQ(chdir(own), 0);
}

TEST_F(ProjectFolderTest, FoldersOthersMayWriteAreRefused) {
  struct Case {
    const char* what;
    std::string dir;
    const char* says;
  };
  const std::string open_above = Folder("open", 0777);
  const Case cases[] = {
      {"world-writable project folder", Folder("world", 0777), "Other users may write in the project folder"},
      {"sticky world-writable project folder", Folder("sticky", 01777), "Other users may write in the project folder"},
      {"project folder in a world-writable folder", open_above + "proj/", "and its sticky bit is not set"},
      {"missing project folder below it", open_above + "a/b/", "and its sticky bit is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sentence problem;
    EXPECT_EQ(CheckProjectFolderIsOwn(c.dir, &problem), kResultProjectDirNotOwn);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << problem;
    EXPECT_NE(InEnglish(problem).find(dir_.path()), std::string::npos) << problem;  // names the folder
  }
}

TEST_F(ProjectFolderTest, AnAclThatLetsAnotherUserWriteIsRefusedLikeAWriteBit) {
  // Mode 0700 and "user:nobody:rwx": the mode shows 0770 (the mask) and the
  // group is the user's own, yet nobody may write.
  struct Case {
    const char* what;
    std::string acl_on;  // the folder that gets the ACL
    std::string dir;     // the project folder checked
    const char* says;
  };
  const std::string above = Folder("above", 0700);
  const Case cases[] = {
      {"the project folder", Folder("proj", 0700), dir_.path() + "proj/",
       "Other users may write in the project folder"},
      {"a folder above it", above, above + "proj/", "and its sticky bit is not set"},
      {"a folder above it that does not exist yet", Folder("high", 0700), dir_.path() + "high/a/b/",
       "and its sticky bit is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(qtest::GrantByAcl(c.acl_on, ACL_USER, kNobody)) << "the file system takes no ACL";
    Sentence problem;
    EXPECT_EQ(CheckProjectFolderIsOwn(c.dir, &problem), kResultProjectDirNotOwn);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << problem;
    EXPECT_NE(InEnglish(problem).find(c.acl_on), std::string::npos) << problem;
    EXPECT_NE(InEnglish(problem).find("the user nobody (uid 65534) through an ACL entry"), std::string::npos)
        << problem;
  }
  // A sticky folder above may let others write, an ACL as much as a mode.
  const std::string sticky = Folder("sticky", 01700);
  ASSERT_TRUE(qtest::GrantByAcl(sticky, ACL_USER, kNobody));
  Sentence problem;
  EXPECT_EQ(CheckProjectFolderIsOwn(sticky + "proj/", &problem), 0) << problem;
}

TEST_F(ProjectFolderTest, AnotherUsersFoldersAndLinksAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  const std::string theirs = Folder("theirs", 0755);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string above = Folder("above", 0755);
  Folder("above/proj", 0700);
  ASSERT_EQ(chown(above.c_str(), kNobody, kNobody), 0);
  // A link that another user made, even to a folder of the user's own.
  const std::string mine = Folder("mine", 0700);
  const std::string planted = dir_.path() + "planted";
  ASSERT_EQ(symlink(mine.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
  // The same link made by the user is theirs to use.
  const std::string own_link = dir_.path() + "own_link";
  ASSERT_EQ(symlink(mine.c_str(), own_link.c_str()), 0);
  struct Case {
    std::string dir;
    int32_t code;
    const char* says;
  };
  const Case cases[] = {
      {theirs, 35, "The project folder "},
      {theirs + "sub/", 35, "who could replace the project folder"},
      {above + "proj/", 35, "who could replace the project folder"},
      {planted + "/", 35, "goes through the symbolic link"},
      {planted + "/deeper/", 35, "goes through the symbolic link"},
      {own_link + "/", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Sentence problem;
    EXPECT_EQ(CheckProjectFolderIsOwn(c.dir, &problem), c.code);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << problem;
    if (c.code != 0) {
      EXPECT_NE(InEnglish(problem).find("nobody"), std::string::npos) << problem;
    }
  }
}

TEST_F(ProjectFolderTest, ASourceInsideAFolderIsFoundThroughLinksToo) {
  const std::string asm_dir = Folder("proj/ASM", 0700);
  const std::string inside = dir_.Write("proj/ASM/Lib.pb", "x");
  Folder("proj/ASM/deeper", 0700);
  const std::string deeper = dir_.Write("proj/ASM/deeper/Lib.pb", "x");
  const std::string beside = dir_.Write("proj/Lib.pb", "x");
  // This name begins with the same letters as the "ASM" folder, so it would match if paths were
  // compared without a closing slash.
  const std::string similar = Folder("proj/ASMX", 0700) + "Lib.pb";
  dir_.Write("proj/ASMX/Lib.pb", "x");
  // The link lies outside the "ASM" folder but points into it, so the answer must follow its
  // target, not its own place.
  const std::string link = dir_.path() + "Lib.pb";
  ASSERT_EQ(symlink(inside.c_str(), link.c_str()), 0);
  EXPECT_TRUE(LiesInsideFolder(inside, asm_dir));
  EXPECT_TRUE(LiesInsideFolder(deeper, asm_dir));
  EXPECT_TRUE(LiesInsideFolder(link, asm_dir));
  EXPECT_TRUE(LiesInsideFolder(dir_.path() + "proj/../proj/ASM/Lib.pb", asm_dir));
  EXPECT_FALSE(LiesInsideFolder(beside, asm_dir));
  EXPECT_FALSE(LiesInsideFolder(similar, asm_dir));
  EXPECT_FALSE(LiesInsideFolder(inside, dir_.path() + "proj/OBJ/"));  // missing folder
  EXPECT_FALSE(LiesInsideFolder(dir_.path() + "missing.pb", asm_dir));
}

}  // namespace
