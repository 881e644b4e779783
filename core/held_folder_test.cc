#include "core/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/project_folder.h"
#include "core/result_codes.h"
#include "testing/files.h"
#include "testing/sentence_print.h"
#include "core/work_dirs.h"

namespace {

using qtest::kUnprivilegedId;

TEST(HeldFolderTest, MakesWhatIsMissingAndHoldsTheFolderItChecked) {
  qtest::ScratchDir dir;
  const std::string project = dir.path() + "a/b/proj/";
  HeldFolder held;
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(project, &held, &problem), 0) << problem;
  ASSERT_TRUE(held.held());
  EXPECT_EQ(held.path(), project);
  for (const char* made : {"a", "a/b", "a/b/proj"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir.path() + made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  // The descriptor stays on the folder when the path is given to another.
  struct stat by_fd, by_path;
  ASSERT_EQ(rename(project.c_str(), (dir.path() + "a/b/moved").c_str()), 0);
  ASSERT_EQ(mkdir(project.c_str(), 0700), 0);
  ASSERT_EQ(fstat(held.fd(), &by_fd), 0);
  ASSERT_EQ(stat((dir.path() + "a/b/moved").c_str(), &by_path), 0);
  EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
  // An existing folder is held as it is; a file in the way is no folder.
  HeldFolder again;
  EXPECT_EQ(HoldProjectFolder(project, &again, &problem), 0) << problem;
  dir.Write("file", "x");
  HeldFolder blocked;
  EXPECT_EQ(HoldProjectFolder(dir.path() + "file/proj/", &blocked, &problem), kResultProjectDirNotCreated);
  EXPECT_TRUE(problem.empty()) << problem;
  EXPECT_FALSE(blocked.held());
}

TEST(HeldFolderTest, TheFolderIsJudgedAgainThroughItsDescriptor) {
  // An ACL given to the project folder after the check.
  qtest::ScratchDir dir;
  const std::string project = dir.path() + "proj/";
  Sentence problem;
  ASSERT_EQ(mkdir(project.c_str(), 0700), 0);
  ASSERT_EQ(CheckProjectFolderIsOwn(project, &problem), 0) << problem;
  ASSERT_TRUE(qtest::GrantByAcl(project, ACL_USER, kUnprivilegedId)) << "the file system takes no ACL";
  HeldFolder held;
  EXPECT_EQ(HoldProjectFolder(project, &held, &problem), kResultProjectDirNotOwn);
  EXPECT_NE(InEnglish(problem).find("Other users may write in the project folder " + project),
            std::string::npos)
      << problem;
  EXPECT_NE(InEnglish(problem).find("the user nobody (uid 65534) through an ACL entry"), std::string::npos)
      << problem;
  EXPECT_FALSE(held.held());
  // A default ACL of the folder above does not open what is made in it:
  // folders are made with mode 0700, which bounds the inherited mask.
  ASSERT_EQ(mkdir((dir.path() + "parent").c_str(), 0700), 0);
  ASSERT_TRUE(qtest::GrantByAcl(dir.path() + "parent", ACL_USER, kUnprivilegedId, /*as_default=*/true));
  EXPECT_EQ(HoldProjectFolder(dir.path() + "parent/proj/", &held, &problem), 0) << problem;
  Sentence work_problem;
  EXPECT_EQ(CreateWorkFolder(dir.path() + "parent/proj/ASM/", &work_problem), 0) << InEnglish(work_problem);
  // A work folder others may write, found in place, is refused through its
  // descriptor as well.
  ASSERT_EQ(mkdir((dir.path() + "parent/proj/OBJ").c_str(), 0700), 0);
  ASSERT_TRUE(qtest::GrantByAcl(dir.path() + "parent/proj/OBJ", ACL_USER, kUnprivilegedId));
  EXPECT_EQ(CreateWorkFolder(dir.path() + "parent/proj/OBJ/", &work_problem), kResultProjectDirNotOwn);
  EXPECT_NE(InEnglish(work_problem)
                .find("Other users may write in the work folder " + dir.path() + "parent/proj/OBJ/"),
            std::string::npos)
      << InEnglish(work_problem);
}

TEST(HeldFolderTest, WhatAnotherUserMakesBetweenTheCheckAndTheCreationIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // A sticky shared folder like /tmp; the user's folder in it does not
  // exist when the check runs, then another user is quicker.
  qtest::ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string tmp = dir.path() + "tmp/";
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir.path() + "victim").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> plant;  // given the user's folder
    const char* says;
  };
  const Case cases[] = {
      {"a folder of theirs", [](const std::string& at) { return mkdir(at.c_str(), 0777) == 0; },
       "belongs to nobody"},
      {"a link of theirs to the user's folder",
       [&](const std::string& at) { return symlink((dir.path() + "victim").c_str(), at.c_str()) == 0; },
       "goes through the symbolic link"},
      {"a file of theirs",
       [](const std::string& at) { return (qtest::WriteFile(at, "x"), qtest::Exists(at)); },
       "was made by nobody"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mine = tmp + "Quillon-" + std::to_string(n++);
    Sentence problem;
    ASSERT_EQ(CheckProjectFolderIsOwn(mine + "/Tool/", &problem), 0) << problem;
    ASSERT_EQ(qtest::RunInChild([&] { return c.plant(mine) ? 0 : 1; }, /*unprivileged=*/true), 0);
    HeldFolder held;
    EXPECT_EQ(HoldProjectFolder(mine + "/Tool/", &held, &problem), kResultProjectDirNotOwn);
    EXPECT_NE(InEnglish(problem).find(c.says), std::string::npos) << problem;
    EXPECT_NE(InEnglish(problem).find(mine), std::string::npos) << problem;
    EXPECT_FALSE(held.held());
    EXPECT_FALSE(qtest::Exists(dir.path() + "victim/Tool"));
  }
}

TEST(HeldFolderTest, TellsWhenItsPathLeadsElsewhereAndWhichFilesAreStillTheOnesMade) {
  qtest::ScratchDir dir;
  const std::string project = dir.path() + "proj/";
  HeldFolder held;
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(project, &held, &problem), 0) << problem;
  ASSERT_EQ(mkdir((project + "OBJ").c_str(), 0700), 0);
  qtest::WriteFile(project + "OBJ/Add.o", "made");
  qtest::WriteFile(project + "OBJ/Sub.o", "made too");
  EXPECT_TRUE(held.Note("OBJ/Sub.o"));
  EXPECT_TRUE(held.Note("OBJ/Add.o"));
  EXPECT_FALSE(held.Note("OBJ/Missing.o"));
  EXPECT_EQ(held.NotedFiles("OBJ/"), (std::vector<std::string>{"OBJ/Add.o", "OBJ/Sub.o"}));
  EXPECT_TRUE(held.IsAsNoted("OBJ/Add.o"));
  EXPECT_FALSE(held.IsAsNoted("OBJ/Other.o"));
  // Another file in the place of a noted one, even with the same content.
  ASSERT_EQ(unlink((project + "OBJ/Sub.o").c_str()), 0);
  qtest::WriteFile(project + "OBJ/Sub.o", "made too");
  EXPECT_FALSE(held.IsAsNoted("OBJ/Sub.o"));
  EXPECT_TRUE(held.StillAtItsPath(&problem));
  // The folder exchanged for another one under the same path.
  const std::string other = dir.path() + "other/";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((other + "OBJ").c_str(), 0700), 0);
  qtest::WriteFile(other + "OBJ/Add.o", "planted");
  ASSERT_EQ(renameat2(AT_FDCWD, project.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_FALSE(held.StillAtItsPath(&problem));
  EXPECT_NE(InEnglish(problem).find("The project folder " + project + " was replaced while the build ran"),
            std::string::npos)
      << problem;
  // Through the descriptor the files are still the ones made.
  EXPECT_TRUE(held.IsAsNoted("OBJ/Add.o"));
  EXPECT_EQ(qtest::ReadFile(held.ThroughDescriptor() + "OBJ/Add.o"), "made");
  EXPECT_EQ(qtest::ReadFile(project + "OBJ/Add.o"), "planted");
  // Nothing held: nothing to lose.
  held.Release();
  EXPECT_TRUE(held.StillAtItsPath(&problem));
  EXPECT_TRUE(held.NotedFiles("").empty());
}

TEST(HeldFolderTest, TheWorkFileHelpersReachTheHeldFolderAfterItsPathLeadsElsewhere) {
  // The project folder is exchanged for
  // another with the same work folders; everything done through the held
  // folder by the project folder's path happens in the folder held.
  qtest::ScratchDir dir;
  const std::string project = dir.path() + "proj/";
  const std::string other = dir.path() + "other/";
  for (const std::string& root : {project, other}) {
    for (const char* folder : {"", "OBJ/", "OLD/", "OLD/sub.d/"})
      ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0);
  }
  for (const std::string& root : {project, other}) {
    for (const char* file : {"OBJ/gone.o", "OLD/a.o", "OLD/sub.d/b.o"}) qtest::WriteFile(root + file, "x");
  }
  HeldFolder held;
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(project, &held, &problem), 0) << problem;
  const std::string moved = dir.path() + "moved/";
  ASSERT_EQ(rename(project.c_str(), moved.c_str()), 0);
  ASSERT_EQ(rename(other.c_str(), project.c_str()), 0);
  EXPECT_FALSE(held.StillAtItsPath(nullptr));

  FILE* written = OpenWorkFileForWrite(held, project + "OBJ/new.desc");
  ASSERT_NE(written, nullptr);
  fputs("desc", written);
  fclose(written);
  FILE* created = CreateNewWorkFile(held, project + "log.log");
  ASSERT_NE(created, nullptr);
  fclose(created);
  EXPECT_EQ(CreateNewWorkFile(held, project + "log.log"), nullptr);
  EXPECT_TRUE(RenameWorkFile(held, project + "OBJ/new.desc", project + "OBJ/renamed.desc"));
  EXPECT_TRUE(ClearWorkFileEntry(held, project + "OBJ/gone.o"));
  EXPECT_TRUE(RemoveWorkDirectory(held, project + "OLD/"));
  const int read = OpenWorkFileForRead(held, project + "OBJ/renamed.desc");
  ASSERT_GE(read, 0);
  char bytes[8] = {};
  EXPECT_EQ(::read(read, bytes, sizeof bytes), 4);
  close(read);
  EXPECT_STREQ(bytes, "desc");
  // Looks at sizes and listings see the held folder too.
  EXPECT_EQ(FileSize(held, project + "OBJ/renamed.desc"), 4);
  EXPECT_EQ(FileSize(held, project + "OBJ/gone.o"), -1);
  EXPECT_EQ(FileSize(held, project + "OBJ/"), -2);
  EXPECT_TRUE(IsDirectory(held, project + "OBJ/"));
  EXPECT_FALSE(IsDirectory(held, project + "OLD/"));
  EXPECT_TRUE(EntryExists(held, project + "log.log"));
  EXPECT_FALSE(EntryExists(held, project + "OBJ/gone.o"));
  const int listed = OpenWorkFolder(held, project + "OBJ/");
  ASSERT_GE(listed, 0);
  DIR* listing = fdopendir(listed);
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(listing);
  EXPECT_EQ(names, std::vector<std::string>{"renamed.desc"});

  EXPECT_EQ(qtest::ReadFile(moved + "OBJ/renamed.desc"), "desc");
  EXPECT_TRUE(qtest::Exists(moved + "log.log"));
  EXPECT_FALSE(qtest::Exists(moved + "OBJ/gone.o"));
  EXPECT_FALSE(qtest::Exists(moved + "OLD"));
  // The folder now at the path is untouched.
  EXPECT_FALSE(qtest::Exists(project + "OBJ/renamed.desc"));
  EXPECT_FALSE(qtest::Exists(project + "log.log"));
  EXPECT_TRUE(qtest::Exists(project + "OBJ/gone.o"));
  EXPECT_TRUE(qtest::Exists(project + "OLD/sub.d/b.o"));

  // A link inside the held folder is not followed on the way.
  ASSERT_EQ(symlink(project.c_str(), (moved + "LINK").c_str()), 0);
  EXPECT_EQ(OpenWorkFileForWrite(held, project + "LINK/x.o"), nullptr);
  EXPECT_FALSE(qtest::Exists(project + "x.o"));
  EXPECT_EQ(FileSize(held, project + "LINK/OBJ/gone.o"), -1);
  EXPECT_EQ(FileSize(held, project + "LINK"), -1);
  EXPECT_FALSE(IsDirectory(held, project + "LINK"));
  EXPECT_TRUE(EntryExists(held, project + "LINK"));
  EXPECT_LT(OpenWorkFolder(held, project + "LINK/"), 0);
}

TEST(HeldFolderTest, WorkFoldersStayOpenForTheBuildUntilTheBuildRemovesThem) {
  qtest::ScratchDir dir;
  const std::string project = dir.path() + "proj/";
  HeldFolder held;
  Sentence refusal;
  ASSERT_EQ(HoldProjectFolder(project, &held, &refusal), 0) << refusal;
  std::string problem;
  ASSERT_EQ(mkdir((project + "OBJ").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((project + "OBJ/sub.d").c_str(), 0700), 0);
  const int obj = held.KeptFolder("OBJ/");
  ASSERT_GE(obj, 0);
  // One descriptor whatever the spelling; the folder itself is the held one.
  EXPECT_EQ(held.KeptFolder("./OBJ"), obj);
  EXPECT_EQ(held.KeptFolder(""), held.fd());
  EXPECT_NE(held.KeptFolder("OBJ/sub.d/"), obj);
  EXPECT_LT(held.KeptFolder("OBJ/../OBJ/"), 0);
  EXPECT_LT(held.KeptFolder("Missing/"), 0);
  ASSERT_EQ(symlink((project + "OBJ").c_str(), (project + "LINK").c_str()), 0);
  EXPECT_LT(held.KeptFolder("LINK/"), 0);

  FILE* file = CreateNewWorkFile(held, project + "OBJ/a.o");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_TRUE(held.Note("OBJ/a.o"));
  // The build removes the folder and makes it again: the new one is reached.
  EXPECT_TRUE(RemoveWorkDirectory(held, project + "OBJ/"));
  EXPECT_FALSE(held.IsAsNoted("OBJ/a.o"));
  ASSERT_EQ(mkdir((project + "OBJ").c_str(), 0700), 0);
  file = CreateNewWorkFile(held, project + "OBJ/b.o");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_TRUE(qtest::Exists(project + "OBJ/b.o"));

  // A kept folder is a descriptor of the held folder, not of its caller.
  const int kept = held.KeptFolder("OBJ");
  ASSERT_GE(kept, 0);
  const int entry_folder = OpenFolderOfEntry(held, project + "OBJ/b.o", &problem);
  ASSERT_GE(entry_folder, 0);
  EXPECT_NE(entry_folder, kept);
  close(entry_folder);
  EXPECT_EQ(held.KeptFolder("OBJ"), kept);
  struct stat st;
  EXPECT_EQ(fstat(kept, &st), 0);
  held.Release();
  EXPECT_NE(fstat(kept, &st), 0);
}

}  // namespace
