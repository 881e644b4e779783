#include "core/work_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "core/work_folder_mark.h"
#include "testing/files.h"

namespace {

// Permission bits of what `path` leads to, following links. The mask drops the file type bits; a
// failed stat gives 0, which matches none of the modes expected here.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class WorkDirsTest : public ::testing::Test {
 protected:
  qtest::ScratchDir dir_;
};

TEST_F(WorkDirsTest, CreatePathMakesEveryMissingDirectory) {
  const std::string root = dir_.path();
  // The rows run in order on one tree: the second relies on the folders the first has made. In
  // "stop//here/" the walk makes "stop", meets the empty field and ends, so "here" is never made
  // and the result is 0.
  struct Case {
    std::string path;
    int expected;
    std::string must_exist;  // a directory that must exist afterwards ("" for none)
    std::string must_not_exist;
  } const cases[] = {
      {root + "Quillon/Demo/ASM/", 1, root + "Quillon/Demo/ASM/", ""},
      {root + "Quillon/Demo/ASM/", 1, "", ""},  // all there already
      {root + "no/slash/at/end", 1, root + "no/slash/at/end/", ""},
      {root + "stop//here/", 0, root + "stop/", root + "stop/here"},
      {root + "file.txt/sub/", 0, "", root + "file.txt/sub"},
      {"", 0, "", ""},
  };
  // Must exist before the loop, so that mkdir below it fails because a file stands in the way.
  dir_.Write("file.txt", "x");
  for (const Case& c : cases) {
    EXPECT_EQ(CreatePath(c.path), c.expected) << c.path;
    if (!c.must_exist.empty()) {
      EXPECT_TRUE(IsDirectory(c.must_exist)) << c.must_exist;
    }
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(IsDirectory(c.must_not_exist)) << c.must_not_exist;
    }
  }
  EXPECT_EQ(ModeOf(root + "Quillon"), 0700u);
  EXPECT_EQ(ModeOf(root + "Quillon/Demo/ASM"), 0700u);
}

TEST_F(WorkDirsTest, RelativePathNeverCreatesItsFirstField) {
  char own[4096];
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // The walk starts after the first slash, so the first mkdir is for "a/b/", which fails because
  // "a" is missing.
  EXPECT_EQ(CreatePath("a/b/"), 0);
  EXPECT_FALSE(IsDirectory("a"));
  ASSERT_EQ(mkdir("a", 0700), 0);
  EXPECT_EQ(CreatePath("a/b/c/"), 1);
  EXPECT_TRUE(IsDirectory("a/b/c"));
  EXPECT_EQ(CreatePath("solo"), 0);  // a single field is only a prefix
  ASSERT_EQ(chdir(own), 0);
}

TEST_F(WorkDirsTest, RemovalDeletesFilesWithADotAndSubdirectories) {
  const std::string asm_dir = dir_.path() + "ASM/";
  ASSERT_EQ(CreatePath(asm_dir + "deeper/deepest/"), 1);
  dir_.Write("ASM/a.asm", "x");
  // The pattern "*.*" is matched without special treatment of a leading dot, so a hidden file
  // counts as a name with a dot.
  dir_.Write("ASM/.hidden", "x");
  dir_.Write("ASM/deeper/b.o", "x");
  dir_.Write("ASM/deeper/deepest/c.d.e", "x");
  EXPECT_TRUE(RemoveWorkDirectory(asm_dir));
  // -1 means nothing is there; a folder left behind would give -2.
  EXPECT_EQ(FileSize(asm_dir), -1);
}

TEST_F(WorkDirsTest, FileWithoutADotMakesTheRemovalFail) {
  const std::string lib = dir_.path() + "LIB";
  ASSERT_EQ(CreatePath(lib + "/sub/"), 1);
  dir_.Write("LIB/lib.desc", "x");
  dir_.Write("LIB/sub/README", "keep me");
  EXPECT_FALSE(RemoveWorkDirectory(lib));
  EXPECT_EQ(qtest::ReadFile(lib + "/sub/README"), "keep me");
  EXPECT_TRUE(IsDirectory(lib));
  EXPECT_FALSE(RemoveWorkDirectory(dir_.path() + "missing/"));
}

TEST_F(WorkDirsTest, AWorkFolderKeepsItsMarkUntilEverythingElseIsGone) {
  // A removal that stops half way (a file it must not delete, or a build
  // killed meanwhile) must leave a folder the next build still knows as
  // Quillon's, not one that holds files but no mark.
  struct Case {
    const char* left;  // a file the removal must keep ("" for none)
    bool removed;
  } const cases[] = {{"", true}, {"README", false}, {"sub/README", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    const std::string asm_dir = dir_.path() + "ASM/";
    ASSERT_EQ(CreatePath(asm_dir + "sub/"), 1);
    ASSERT_TRUE(MarkWorkFolder(asm_dir));
    for (const char* name : {"a.asm", "b.asm", "sub/c.o", "z.inc"})
      dir_.Write(std::string("ASM/") + name, "x");
    if (*c.left != '\0') dir_.Write(std::string("ASM/") + c.left, "keep me");
    EXPECT_EQ(RemoveWorkDirectory(asm_dir), c.removed);
    EXPECT_EQ(IsDirectory(asm_dir), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(qtest::ReadFile(asm_dir + c.left), "keep me");
      EXPECT_FALSE(qtest::Exists(asm_dir + "a.asm"));
      EXPECT_TRUE(qtest::Exists(asm_dir + kWorkFolderMarkName));
      EXPECT_TRUE(WorkFolderIsQuillons(asm_dir, nullptr));
    }
    std::filesystem::remove_all(asm_dir);
  }
}

TEST_F(WorkDirsTest, RemovalNeverFollowsALinkOutOfTheFolder) {
  const std::string outside = dir_.path() + "outside/";
  ASSERT_EQ(CreatePath(outside), 1);
  dir_.Write("outside/precious.txt", "data");
  ASSERT_EQ(CreatePath(dir_.path() + "OBJ/"), 1);
  ASSERT_EQ(symlink(outside.c_str(), (dir_.path() + "OBJ/link.dir").c_str()), 0);
  EXPECT_TRUE(RemoveWorkDirectory(dir_.path() + "OBJ/"));
  EXPECT_EQ(qtest::ReadFile(outside + "precious.txt"), "data");
}

TEST_F(WorkDirsTest, AWorkFolderThatIsALinkIsNeitherEmptiedNorRemoved) {
  const std::string victim = dir_.path() + "victim/";
  ASSERT_EQ(CreatePath(victim + "sub/"), 1);
  dir_.Write("victim/a.txt", "data");
  dir_.Write("victim/sub/b.txt", "data");
  const std::string project = dir_.path() + "project/";
  ASSERT_EQ(CreatePath(project), 1);
  ASSERT_EQ(symlink(victim.c_str(), (project + "ASM").c_str()), 0);
  EXPECT_FALSE(RemoveWorkDirectory(project + "ASM/"));
  EXPECT_FALSE(RemoveWorkDirectory(project + "ASM"));
  EXPECT_EQ(qtest::ReadFile(victim + "a.txt"), "data");
  EXPECT_EQ(qtest::ReadFile(victim + "sub/b.txt"), "data");
  struct stat st;
  EXPECT_EQ(lstat((project + "ASM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WorkDirsTest, CheckAndCreateTellARealFolderFromALinkOrAFile) {
  const std::string p = dir_.path();
  ASSERT_EQ(CreatePath(p + "real/"), 1);
  dir_.Write("file", "x");
  ASSERT_EQ(symlink((p + "real").c_str(), (p + "link").c_str()), 0);
  ASSERT_EQ(symlink((p + "nowhere").c_str(), (p + "dangling").c_str()), 0);
  struct Case {
    const char* name;
    int32_t check;
    int32_t create;
    const char* says;
  };
  const Case cases[] = {
      {"missing", 0, 0, ""},
      {"real", 0, 0, ""},
      {"link", 34, 34, "is a symbolic link"},
      {"dangling", 34, 34, "is a symbolic link"},
      {"file", 34, 34, "is a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sentence problem;
    EXPECT_EQ(CheckWorkFolder(p + c.name + "/", &problem), c.check);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << InEnglish(problem);
    if (c.check != 0) {
      EXPECT_NE(InEnglish(problem).find(p + c.name + "/"), std::string::npos) << InEnglish(problem);
    }
    problem = Sentence();
    EXPECT_EQ(CreateWorkFolder(p + c.name + "/", &problem), c.create);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << InEnglish(problem);
  }
  EXPECT_EQ(ModeOf(p + "missing"), 0700u);
  EXPECT_FALSE(IsDirectory(p + "nowhere"));  // the dangling link made nothing
  EXPECT_EQ(CreateWorkFolder(p + "absent/parent/", nullptr), -1);
}

TEST_F(WorkDirsTest, AnotherUsersWorkFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ASSERT_EQ(CreatePath(dir_.path() + "theirs/"), 1);
  ASSERT_EQ(chown((dir_.path() + "theirs").c_str(), 65534, 65534), 0);
  Sentence problem;
  EXPECT_EQ(CheckWorkFolder(dir_.path() + "theirs/", &problem), kResultProjectDirNotOwn);
  EXPECT_EQ(InEnglish(problem), "The work folder " + dir_.path() + "theirs/ belongs to nobody.");
  EXPECT_EQ(CreateWorkFolder(dir_.path() + "theirs/", &problem), kResultWorkFolderUnsafe);
}

TEST_F(WorkDirsTest, AWorkFolderOthersMayWriteIsRefused) {
  // Another user could swap the files in it between two steps.
  ASSERT_EQ(CreatePath(dir_.path() + "open/"), 1);
  ASSERT_EQ(chmod((dir_.path() + "open").c_str(), 0777), 0);
  ASSERT_EQ(CreatePath(dir_.path() + "acl/"), 1);
  ASSERT_TRUE(qtest::GrantByAcl(dir_.path() + "acl", ACL_USER, qtest::kUnprivilegedId));
  for (const char* name : {"open/", "acl/"}) {
    SCOPED_TRACE(name);
    Sentence problem;
    EXPECT_EQ(CheckWorkFolder(dir_.path() + name, &problem), kResultProjectDirNotOwn);
    EXPECT_NE(
        InEnglish(problem).find("Other users may write in the work folder " + dir_.path() + name + ": "),
        std::string::npos)
        << InEnglish(problem);
  }
}

TEST_F(WorkDirsTest, WorkFilesAreMadeAfreshInsteadOfWrittenThroughALink) {
  const std::string p = dir_.path();
  ASSERT_EQ(CreatePath(p + "LIB/"), 1);
  const std::string victim = dir_.Write("victim.txt", "precious", 0640);
  struct Case {
    const char* what;
    int (*plant)(const char* target, const char* at);
  };
  const Case cases[] = {{"symbolic link", symlink}, {"hard link", link}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = p + "LIB/Name.desc";
    unlink(path.c_str());
    ASSERT_EQ(c.plant(victim.c_str(), path.c_str()), 0);
    FILE* file = OpenWorkFileForWrite(path);
    ASSERT_NE(file, nullptr);
    fputs("descriptor", file);
    fclose(file);
    EXPECT_EQ(qtest::ReadFile(path), "descriptor");
    EXPECT_EQ(qtest::ReadFile(victim), "precious");
    EXPECT_EQ(ModeOf(victim), 0640u);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }
  // The folder of a work file must not be a link either.
  ASSERT_EQ(symlink((p + "LIB").c_str(), (p + "OBJ").c_str()), 0);
  EXPECT_EQ(OpenWorkFileForWrite(p + "OBJ/x.o"), nullptr);
  EXPECT_FALSE(ClearWorkFileEntry(p + "OBJ/Name.desc"));
  EXPECT_EQ(qtest::ReadFile(p + "LIB/Name.desc"), "descriptor");
  // A folder where the file belongs stays, and the file is not made.
  ASSERT_EQ(CreatePath(p + "LIB/taken.asm/"), 1);
  EXPECT_EQ(OpenWorkFileForWrite(p + "LIB/taken.asm"), nullptr);
  EXPECT_FALSE(ClearWorkFileEntry(p + "LIB/taken.asm"));
  EXPECT_TRUE(IsDirectory(p + "LIB/taken.asm"));
}

TEST_F(WorkDirsTest, ClearingAToolsOutputPathRemovesTheEntryNeverTheTarget) {
  const std::string p = dir_.path();
  const std::string victim = dir_.Write("victim.o", "precious");
  ASSERT_EQ(CreatePath(p + "OBJ/"), 1);
  ASSERT_EQ(symlink(victim.c_str(), (p + "OBJ/Add.o").c_str()), 0);
  dir_.Write("OBJ/Old.o", "stale object");
  EXPECT_TRUE(RemoveLinkAt(p + "OBJ/Old.o"));  // a file is left to the tool
  EXPECT_EQ(qtest::ReadFile(p + "OBJ/Old.o"), "stale object");
  EXPECT_TRUE(RemoveLinkAt(p + "OBJ/Add.o"));
  EXPECT_EQ(FileSize(p + "OBJ/Add.o"), -1);
  EXPECT_TRUE(ClearWorkFileEntry(p + "OBJ/Old.o"));
  EXPECT_TRUE(ClearWorkFileEntry(p + "OBJ/Missing.o"));
  EXPECT_EQ(FileSize(p + "OBJ/Old.o"), -1);
  EXPECT_EQ(qtest::ReadFile(victim), "precious");
}

TEST_F(WorkDirsTest, SizesAndDirectories) {
  dir_.Write("five", "12345");
  dir_.Write("zero", "");
  EXPECT_EQ(FileSize(dir_.path() + "five"), 5);
  // An empty file gives 0, which callers can tell from a missing one at -1 and a folder at -2.
  EXPECT_EQ(FileSize(dir_.path() + "zero"), 0);
  EXPECT_EQ(FileSize(dir_.path() + "none"), -1);
  EXPECT_EQ(FileSize(dir_.path()), -2);
  EXPECT_EQ(FileSize(""), -1);
  EXPECT_TRUE(IsDirectory(dir_.path()));
  EXPECT_FALSE(IsDirectory(dir_.path() + "five"));
  EXPECT_FALSE(IsDirectory(""));
}

}  // namespace
