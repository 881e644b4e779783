#include "userlib/step0.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compiler_test_support.h"
#include "core/kept_install.h"
#include "core/result_codes.h"
#include "core/work_folder_mark.h"
#include "userlib/regex_slots.h"
#include "core/build.h"
#include "core/build_observer.h"
#include "testing/wait_until.h"
#include "testing/files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UserlibStep0 : public ::testing::Test {
 protected:
  UserlibStep0() {
    build.settings.library_name = "MyLib";
    build.settings.output_file = "MyLib";
  }
  ~UserlibStep0() override { RegexFreeAll(); }

  // Ends in a slash, so a library name can be appended directly.
  std::string UserLibraries() const {
    return scratch_.install() + "purelibraries/userlibraries/";
  }

  Build build;
  ScratchBuild scratch_{build};
};

TEST_F(UserlibStep0, FirstBuildCreatesTheWorkFoldersAndStartsTheLog) {
  build.log.lines() = {"line of an earlier build"};
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  for (const std::string* dir :
       {&build.settings.project_dir, &build.settings.script_dir, &build.settings.asm_dir,
        &build.settings.logs_dir, &build.settings.lib_dir, &build.settings.obj_dir}) {
    EXPECT_TRUE(std::filesystem::is_directory(*dir)) << *dir;
  }
  EXPECT_TRUE(build.log.lines().empty());
  EXPECT_NE(build.log.script(), nullptr);
}

TEST_F(UserlibStep0, CompilesTheThreeRegisterPatternsIntoSlotsZeroToTwo) {
  ASSERT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  struct Case {
    const char* word;
    bool x, p, i;
  };
  // Only the leading "e" ignores case; the match is anchored at the start only.
  const Case cases[] = {
      {"eax", true, false, false},  {"Edx", true, false, false}, {"eAx", false, false, false},
      {"eaxy", true, false, false}, {"esp", false, true, false}, {"EBP", false, false, false},
      {"edi", false, false, true},  {"Esi", false, false, true}, {"_eax", false, false, false},
      {"ex", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersX, c.word), c.x);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersP, c.word), c.p);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersI, c.word), c.i);
  }
}

TEST_F(UserlibStep0, KeepsTheNonEmptyLowerCaseInstalledLibraryAndDeletesOldWork) {
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  ScratchBuild::Write(build.settings.asm_dir + "Func.asm", "old");
  ScratchBuild::Write(build.settings.obj_dir + "Func.o", "old");
  ScratchBuild::Write(build.settings.logs_dir + "Log_2011_03_05_14_07_09.log", "kept");
  // As an earlier build made them.
  ASSERT_TRUE(MarkWorkFolder(build.settings.asm_dir));
  ASSERT_TRUE(MarkWorkFolder(build.settings.obj_dir));
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  // In place until the new one replaces it, and a copy kept to put back.
  EXPECT_EQ(qtest::ReadFile(UserLibraries() + "mylib"), "old library");
  EXPECT_EQ(qtest::ReadFile(KeptCopyPath(build.settings.project_dir)), "old library");
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "Func.asm"));
  EXPECT_FALSE(qtest::Exists(build.settings.obj_dir + "Func.o"));
  EXPECT_EQ(qtest::ReadFile(build.settings.logs_dir + "Log_2011_03_05_14_07_09.log"), "kept");
}

TEST_F(UserlibStep0, LeavesACapitalisedOrZeroLengthInstalledLibrary) {
  ScratchBuild::Write(UserLibraries() + "MyLib", "someone else's");
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  EXPECT_EQ(qtest::ReadFile(UserLibraries() + "MyLib"), "someone else's");

  ScratchBuild::Write(UserLibraries() + "mylib", "");
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  EXPECT_TRUE(qtest::Exists(UserLibraries() + "mylib"));
}

TEST_F(UserlibStep0, AFileWithoutADotInAnOldWorkFolderStopsTheRemoval) {
  struct Case {
    const std::string* dir;
    int code;
  };
  for (const Case& c : {Case{&build.settings.asm_dir, 2}, Case{&build.settings.script_dir, 3},
                        Case{&build.settings.lib_dir, 4}, Case{&build.settings.obj_dir, 5}}) {
    SCOPED_TRACE(*c.dir);
    std::filesystem::remove_all(build.settings.project_dir);
    ScratchBuild::Write(*c.dir + "README", "no dot");
    ASSERT_TRUE(MarkWorkFolder(*c.dir));
    build.log.lines() = {"earlier"};
    EXPECT_EQ(Quillon_Userlib_Step0(build), c.code);
    EXPECT_EQ(qtest::ReadFile(*c.dir + "README"), "no dot");
    // The step stopped there: no folder was created and the log was not started.
    EXPECT_FALSE(qtest::Exists(build.settings.logs_dir));
    EXPECT_THAT(build.log.lines(), ElementsAre("earlier"));
  }
}

TEST_F(UserlibStep0, AWorkFolderOfTheUsersOwnIsRefusedNotEmptied) {
  // A project folder where the user keeps folders of these names.
  ScratchBuild::Write(build.settings.lib_dir + "libfoo.so.1", "mine");
  ScratchBuild::Write(build.settings.lib_dir + "sub/readme.txt", "mine too");
  ScratchBuild::Write(build.settings.obj_dir + "thesis.tex", "my thesis");
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultWorkFolderNotQuillons);
  EXPECT_THAT(build.error_detail, HasSubstr(build.settings.lib_dir));
  EXPECT_THAT(build.error_detail, HasSubstr("libfoo.so.1"));
  EXPECT_EQ(qtest::ReadFile(build.settings.lib_dir + "libfoo.so.1"), "mine");
  EXPECT_EQ(qtest::ReadFile(build.settings.lib_dir + "sub/readme.txt"), "mine too");
  EXPECT_EQ(qtest::ReadFile(build.settings.obj_dir + "thesis.tex"), "my thesis");
  EXPECT_EQ(qtest::ReadFile(UserLibraries() + "mylib"), "old library");

  // Empty folders of those names are taken, and marked as Quillon's from then on.
  std::filesystem::remove_all(build.settings.project_dir);
  std::filesystem::create_directories(build.settings.lib_dir);
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  ScratchBuild::Write(build.settings.lib_dir + "Tool.desc", "work of this build");
  ScratchBuild::Write(build.settings.obj_dir + "Add.o", "work of this build");
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
  EXPECT_FALSE(qtest::Exists(build.settings.lib_dir + "Tool.desc"));
  EXPECT_FALSE(qtest::Exists(build.settings.obj_dir + "Add.o"));
}

TEST_F(UserlibStep0, WorkFoldersAreJudgedOnlyOnceTheBuildRunningThereHasEnded) {
  // Another build of this project folder holds its lock and is just
  // emptying ASM/ to make it again: for a moment it holds a file but no mark.
  ScratchBuild::Write(build.settings.asm_dir + "purebasic.asm", "half emptied");
  const int other = open(build.settings.project_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  struct WaitSeen : BuildObserver {
    std::atomic<bool> waiting{false};
    void OnWaiting(int, const std::string&) override { waiting = true; }
  } seen;
  std::atomic<bool>& waiting = seen.waiting;
  build.observer = &seen;
  std::atomic<bool> ended{false};
  int32_t code = -1;
  std::thread second([&] {
    code = Quillon_Userlib_Step0(build);
    ended = true;
  });
  // A build that judged the folder before waiting has ended by now, refused.
  qtest::WaitUntil([&] { return waiting.load() || ended.load(); });
  const bool waited = waiting.load();
  // The other build has made its folders again and ends.
  ScratchBuild::Write(build.settings.asm_dir + "purebasic.asm", "the other build's");
  EXPECT_TRUE(MarkWorkFolder(build.settings.asm_dir));
  close(other);
  second.join();
  build.observer = nullptr;
  EXPECT_TRUE(waited);
  EXPECT_EQ(code, 0) << build.error_detail;
  EXPECT_FALSE(qtest::Exists(build.settings.asm_dir + "purebasic.asm"));
}

TEST_F(UserlibStep0, AFolderThatCannotBeCreatedGivesItsOwnCode) {
  // A work folder whose name would be too long cannot be made. Without a
  // "/" at its end the project folder's name is the start of each work
  // folder's name: 252 + "BAT" or "ASM" fits in a name of 255 bytes, 252 +
  // "LOGS" not.
  struct Case {
    size_t length;
    int code;
  };
  for (const Case& c : {Case{253, 7}, Case{252, 9}}) {
    build.settings.project_dir = scratch_.root() + std::string(c.length, 'p');
    DeriveWorkPaths(build.settings);
    EXPECT_EQ(Quillon_Userlib_Step0(build), c.code) << c.length;
    EXPECT_TRUE(std::filesystem::is_directory(build.settings.project_dir));
  }
}

TEST_F(UserlibStep0, AWorkFolderThatIsAFileOrALinkIsRefusedAndLeftAlone) {
  // The link leads to a folder of the user's that looks like old work.
  const std::string victim = scratch_.root() + "victim/";
  ScratchBuild::Write(victim + "notes.txt", "keep me");
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  for (const std::string* dir :
       {&build.settings.script_dir, &build.settings.asm_dir, &build.settings.logs_dir,
        &build.settings.lib_dir, &build.settings.obj_dir}) {
    const std::string entry = dir->substr(0, dir->size() - 1);
    for (const bool as_link : {false, true}) {
      SCOPED_TRACE(entry + (as_link ? " as a link" : " as a file"));
      std::filesystem::remove_all(build.settings.project_dir);
      std::filesystem::create_directories(build.settings.project_dir);
      if (as_link) {
        std::filesystem::create_directory_symlink(victim, entry);
      } else {
        ScratchBuild::Write(entry, "in the way");
      }
      EXPECT_EQ(Quillon_Userlib_Step0(build), kResultWorkFolderUnsafe);
      EXPECT_THAT(build.error_detail, HasSubstr(*dir + " is a " + (as_link ? "symbolic link" : "file")));
      EXPECT_EQ(std::filesystem::is_symlink(entry), as_link);
      EXPECT_EQ(qtest::ReadFile(victim + "notes.txt"), "keep me");
      // Refused before the installed library was touched.
      EXPECT_EQ(qtest::ReadFile(UserLibraries() + "mylib"), "old library");
    }
  }
}

TEST_F(UserlibStep0, ARelativeProjectFolderWithAMissingFirstPartCannotBeCreated) {
  build.settings.project_dir = "quillon_missing_" + std::to_string(getpid()) + "/Demo/";
  DeriveWorkPaths(build.settings);
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultProjectDirNotCreated);
  EXPECT_FALSE(qtest::Exists("quillon_missing_" + std::to_string(getpid())));
}

TEST_F(UserlibStep0, RefusesNamesThatLeaveTheUserLibraryFolderBeforeDeletingAnything) {
  // Files that a careless join of the names would reach.
  ScratchBuild::Write(scratch_.install() + "purelibraries/victim", "keep me");
  ScratchBuild::Write(build.settings.asm_dir + "Func.asm", "old work");
  const std::string good = "MyLib";
  struct Case {
    std::string lib, output;
  };
  const Case cases[] = {
      {"", good},      {".", good},   {"..", good},          {"../victim", good},
      {"a/b", good},   {std::string("my\0lib", 6), good},     {good, "../victim"},
      {good, ".."},    {good, "/etc/passwd"},
      // Names that cannot begin the library's assembler names.
      {"Math-Tools", good}, {"9Lib", good},  {".Lib", good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lib \"" + c.lib + "\" output \"" + c.output + "\"");
    build.settings.library_name = c.lib;
    build.settings.output_file = c.output;
    build.log.lines().clear();
    EXPECT_EQ(Quillon_Userlib_Step0(build), kResultOldInstallNotRemoved);
    ASSERT_EQ(build.log.lines().size(), 1u);
    EXPECT_THAT(build.log.lines()[0], HasSubstr("name refused > the name"));
  }
  EXPECT_EQ(qtest::ReadFile(scratch_.install() + "purelibraries/victim"), "keep me");
  EXPECT_EQ(qtest::ReadFile(build.settings.asm_dir + "Func.asm"), "old work");
}

TEST_F(UserlibStep0, ASourceInsideAFolderItWouldEmptyIsRefusedBeforeAnythingIsDeleted) {
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  for (const std::string* dir : {&build.settings.asm_dir, &build.settings.script_dir, &build.settings.lib_dir,
                                 &build.settings.obj_dir}) {
    SCOPED_TRACE(*dir);
    std::filesystem::remove_all(build.settings.project_dir);
    build.settings.source_file = *dir + "Lib.pb";
    ScratchBuild::Write(build.settings.source_file, "ProcedureDLL Add(a, b)\nEndProcedure\n");
    ScratchBuild::Write(*dir + "old.asm", "old work");
    EXPECT_EQ(Quillon_Userlib_Step0(build), kResultSourceInWorkFolder);
    EXPECT_THAT(build.error_detail, HasSubstr(build.settings.source_file));
    EXPECT_TRUE(qtest::Exists(build.settings.source_file));
    EXPECT_EQ(qtest::ReadFile(*dir + "old.asm"), "old work");
    EXPECT_EQ(qtest::ReadFile(UserLibraries() + "mylib"), "old library");
  }
  // LOGS/ and the project folder itself are never emptied: a source there is fine.
  std::filesystem::remove_all(build.settings.project_dir);
  for (const std::string* dir : {&build.settings.logs_dir, &build.settings.project_dir}) {
    build.settings.source_file = *dir + "Lib.pb";
    ScratchBuild::Write(build.settings.source_file, "source");
    EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone) << *dir;
    EXPECT_EQ(qtest::ReadFile(build.settings.source_file), "source");
    KeepNewInstall(build);
  }
}

TEST_F(UserlibStep0, AProjectFolderOfAnotherUserIsRefusedBeforeAnythingIsDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  ScratchBuild::Write(build.settings.asm_dir + "Func.asm", "their work");
  ASSERT_EQ(chown(build.settings.project_dir.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultProjectDirNotOwn);
  EXPECT_THAT(build.error_detail, HasSubstr(build.settings.project_dir + " belongs to nobody"));
  EXPECT_EQ(qtest::ReadFile(build.settings.asm_dir + "Func.asm"), "their work");
  EXPECT_EQ(qtest::ReadFile(UserLibraries() + "mylib"), "old library");
  // The user's own project folder with a work folder of another user's in it.
  ASSERT_EQ(chown(build.settings.project_dir.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(build.settings.asm_dir.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultProjectDirNotOwn);
  EXPECT_THAT(build.error_detail, HasSubstr(build.settings.asm_dir + " belongs to nobody"));
  EXPECT_EQ(qtest::ReadFile(build.settings.asm_dir + "Func.asm"), "their work");
}

TEST_F(UserlibStep0, AnEmptyOutputNameIsNoRenamingAndAccepted) {
  build.settings.output_file = "";
  EXPECT_EQ(Quillon_Userlib_Step0(build), kResultStepDone);
}

}  // namespace
