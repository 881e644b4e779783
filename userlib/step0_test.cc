/*
 * Runs step 0 against a scratch project and installation on disk and checks its return code
 * together with what it left, moved or removed there. The fixture sets the library and output
 * names; each test then plants files, links or owners and calls the step, often several times.
 * Most refusal tests also read the planted files back, so a step that deleted first and checked
 * later would fail them. The settings and the log lines are globals, so the loops reset what an
 * earlier case left behind.
 */
#include "userlib/step0.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/compiler_test_support.h"
#include "core/previous_install.h"
#include "core/regex_slots.h"
#include "core/settings.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UserlibStep0 : public ::testing::Test {
 protected:
  // scratch_ is a member and so is built before this body runs; the names are set on top of what
  // it prepares. The mixed case is deliberate: the step looks for the installed file as "mylib".
  UserlibStep0() {
    gProject.sLibName = "MyLib";
    gProject.sFileOutput = "MyLib";
  }
  // The compiled patterns sit in slots outside the fixture and would outlive it, so they are
  // released here.
  ~UserlibStep0() override { RegexFreeAll(); }

  // Ends in a slash, so a library name can be appended directly.
  std::string UserLibraries() const {
    return scratch_.install() + "purelibraries/userlibraries/";
  }

  ScratchBuild scratch_;
};

TEST_F(UserlibStep0, FirstBuildCreatesTheWorkFoldersAndStartsTheLog) {
  // Without this left-over line the list could be empty even if the step never started a new log.
  LL_LogLines = {"line of an earlier build"};
  EXPECT_EQ(Quillon_Userlib_Step0(), 0);
  EXPECT_EQ(gStepProgress, 1);
  for (const std::string* dir : {&gProject.sDirProject, &gProject.sDirBat, &gProject.sDirAsm,
                                 &gProject.sDirLogs, &gProject.sDirLib, &gProject.sDirObj}) {
    EXPECT_TRUE(std::filesystem::is_directory(*dir)) << *dir;
  }
  EXPECT_TRUE(LL_LogLines.empty());
  EXPECT_NE(gBatFile, nullptr);
}

TEST_F(UserlibStep0, CompilesTheThreeRegisterPatternsIntoSlotsZeroToTwo) {
  // The matches below read slots that the step fills, so a failure has to end the test here.
  ASSERT_EQ(Quillon_Userlib_Step0(), 0);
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
  // Each word is tried on all three slots, so a pattern compiled into the wrong slot fails as
  // well. "Edx" matches but "EBP" does not, because its second and third letters are capitals too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersX, c.word), c.x);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersP, c.word), c.p);
    EXPECT_EQ(RegexMatch(kRegexSlotRegistersI, c.word), c.i);
  }
}

TEST_F(UserlibStep0, DeletesOnlyTheNonEmptyLowerCaseInstalledLibraryAndOldWork) {
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  ScratchBuild::Write(gProject.sDirAsm + "Func.asm", "old");
  ScratchBuild::Write(gProject.sDirObj + "Func.o", "old");
  // LOGS/ is not among the folders that are emptied, so logs of earlier builds must survive the
  // clean-up.
  ScratchBuild::Write(gProject.sDirLogs + "Log_2011_03_05_14_07_09.log", "kept");
  EXPECT_EQ(Quillon_Userlib_Step0(), 0);
  EXPECT_FALSE(ScratchBuild::Exists(UserLibraries() + "mylib"));
  // Kept out of the compiler's sight until the build ends.
  EXPECT_EQ(ScratchBuild::Read(PreviousInstallAsidePath(UserLibraries() + "mylib")), "old library");
  EXPECT_FALSE(ScratchBuild::Exists(gProject.sDirAsm + "Func.asm"));
  EXPECT_FALSE(ScratchBuild::Exists(gProject.sDirObj + "Func.o"));
  EXPECT_EQ(ScratchBuild::Read(gProject.sDirLogs + "Log_2011_03_05_14_07_09.log"), "kept");
}

TEST_F(UserlibStep0, LeavesACapitalisedOrZeroLengthInstalledLibrary) {
  // Where file names differ by letter case, this is another file than the "mylib" that the step
  // looks for.
  ScratchBuild::Write(UserLibraries() + "MyLib", "someone else's");
  EXPECT_EQ(Quillon_Userlib_Step0(), 0);
  EXPECT_EQ(ScratchBuild::Read(UserLibraries() + "MyLib"), "someone else's");

  // This one has exactly the name the step looks for, but a length of zero counts as nothing to
  // put aside.
  ScratchBuild::Write(UserLibraries() + "mylib", "");
  EXPECT_EQ(Quillon_Userlib_Step0(), 0);
  EXPECT_TRUE(ScratchBuild::Exists(UserLibraries() + "mylib"));
}

TEST_F(UserlibStep0, AFileWithoutADotInAnOldWorkFolderStopsTheRemoval) {
  struct Case {
    const std::string* dir;
    int code;
  };
  // Only one folder per case holds the file, so the code tells which folder stopped the step.
  for (const Case& c : {Case{&gProject.sDirAsm, 2}, Case{&gProject.sDirBat, 3},
                        Case{&gProject.sDirLib, 4}, Case{&gProject.sDirObj, 5}}) {
    SCOPED_TRACE(*c.dir);
    // Clears the file of the case before, which could otherwise stop the step with that folder's
    // code.
    std::filesystem::remove_all(gProject.sDirProject);
    ScratchBuild::Write(*c.dir + "README", "no dot");
    LL_LogLines = {"earlier"};
    EXPECT_EQ(Quillon_Userlib_Step0(), c.code);
    EXPECT_EQ(ScratchBuild::Read(*c.dir + "README"), "no dot");
    // The step stopped there: no folder was created and the log was not started.
    EXPECT_FALSE(ScratchBuild::Exists(gProject.sDirLogs));
    EXPECT_THAT(LL_LogLines, ElementsAre("earlier"));
  }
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
  // With 253, "BAT" already makes 256 bytes and gives 7. With 252, "BAT" and "ASM" take exactly
  // 255 and are made, then "LOGS" at 256 gives 9. The project folder's own name fits both times.
  for (const Case& c : {Case{253, 7}, Case{252, 9}}) {
    gProject.sDirProject = scratch_.root() + std::string(c.length, 'p');
    // The work folders' paths are computed from sDirProject, so they must be derived again after
    // it changes.
    DeriveWorkPaths(gProject);
    EXPECT_EQ(Quillon_Userlib_Step0(), c.code) << c.length;
    EXPECT_TRUE(std::filesystem::is_directory(gProject.sDirProject));
  }
}

TEST_F(UserlibStep0, AWorkFolderThatIsAFileOrALinkIsRefusedAndLeftAlone) {
  // The link leads to a folder of the user's that looks like old work.
  const std::string victim = scratch_.root() + "victim/";
  ScratchBuild::Write(victim + "notes.txt", "keep me");
  // Written once for all ten rounds: a round that removed it would make the later ones fail too.
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  for (const std::string* dir : {&gProject.sDirBat, &gProject.sDirAsm, &gProject.sDirLogs,
                                 &gProject.sDirLib, &gProject.sDirObj}) {
    // The setting ends in a slash, which would lead through a link to its target; the entry itself
    // is named without it.
    const std::string entry = dir->substr(0, dir->size() - 1);
    for (const bool as_link : {false, true}) {
      SCOPED_TRACE(entry + (as_link ? " as a link" : " as a file"));
      std::filesystem::remove_all(gProject.sDirProject);
      std::filesystem::create_directories(gProject.sDirProject);
      if (as_link) {
        std::filesystem::create_directory_symlink(victim, entry);
      } else {
        ScratchBuild::Write(entry, "in the way");
      }
      EXPECT_EQ(Quillon_Userlib_Step0(), 34);
      EXPECT_THAT(gBuildErrorDetail, HasSubstr(*dir + " is a " + (as_link ? "symbolic link" : "file")));
      // is_symlink looks at the entry without following it, so this shows that a link was not
      // replaced by a real folder.
      EXPECT_EQ(std::filesystem::is_symlink(entry), as_link);
      EXPECT_EQ(ScratchBuild::Read(victim + "notes.txt"), "keep me");
      // Refused before the installed library was touched.
      EXPECT_EQ(ScratchBuild::Read(UserLibraries() + "mylib"), "old library");
    }
  }
}

TEST_F(UserlibStep0, ARelativeProjectFolderWithAMissingFirstPartGivesSix) {
  // The path is relative to the working directory, so the process number keeps parallel runs
  // apart. A step that created missing parent folders would return 0 here and leave the first part
  // behind.
  gProject.sDirProject = "quillon_missing_" + std::to_string(getpid()) + "/Demo/";
  DeriveWorkPaths(gProject);
  EXPECT_EQ(Quillon_Userlib_Step0(), 6);
  EXPECT_FALSE(ScratchBuild::Exists("quillon_missing_" + std::to_string(getpid())));
}

TEST_F(UserlibStep0, RefusesNamesThatLeaveTheUserLibraryFolderBeforeDeletingAnything) {
  // Files that a careless join of the names would reach.
  ScratchBuild::Write(scratch_.install() + "purelibraries/victim", "keep me");
  // A normal run would delete this file, so finding it at the end proves that the names are
  // checked before the clean-up.
  ScratchBuild::Write(gProject.sDirAsm + "Func.asm", "old work");
  const std::string good = "MyLib";
  struct Case {
    std::string lib, output;
  };
  // One name is valid in each case, so the refusal must come from the other. The length 6 keeps
  // the zero byte inside the string, which would otherwise end at "my".
  const Case cases[] = {
      {"", good},      {".", good},   {"..", good},          {"../victim", good},
      {"a/b", good},   {std::string("my\0lib", 6), good},     {good, "../victim"},
      {good, ".."},    {good, "/etc/passwd"},
      // Names that cannot begin the library's assembler names.
      {"Math-Tools", good}, {"9Lib", good},  {".Lib", good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lib \"" + c.lib + "\" output \"" + c.output + "\"");
    gProject.sLibName = c.lib;
    gProject.sFileOutput = c.output;
    LL_LogLines.clear();
    EXPECT_EQ(Quillon_Userlib_Step0(), 1);
    // Ends the test when the count is wrong, since the next line reads the first entry.
    ASSERT_EQ(LL_LogLines.size(), 1u);
    EXPECT_THAT(LL_LogLines[0], HasSubstr("name refused > the name"));
  }
  EXPECT_EQ(ScratchBuild::Read(scratch_.install() + "purelibraries/victim"), "keep me");
  EXPECT_EQ(ScratchBuild::Read(gProject.sDirAsm + "Func.asm"), "old work");
}

TEST_F(UserlibStep0, ASourceInsideAFolderItWouldEmptyIsRefusedBeforeAnythingIsDeleted) {
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  for (const std::string* dir : {&gProject.sDirAsm, &gProject.sDirBat, &gProject.sDirLib, &gProject.sDirObj}) {
    SCOPED_TRACE(*dir);
    std::filesystem::remove_all(gProject.sDirProject);
    gProject.sFileName = *dir + "Lib.pb";
    ScratchBuild::Write(gProject.sFileName, "ProcedureDLL Add(a, b)\nEndProcedure\n");
    // A second file beside the source shows that the folder is left whole, not emptied around the
    // source.
    ScratchBuild::Write(*dir + "old.asm", "old work");
    EXPECT_EQ(Quillon_Userlib_Step0(), 36);
    EXPECT_THAT(gBuildErrorDetail, HasSubstr(gProject.sFileName));
    EXPECT_TRUE(ScratchBuild::Exists(gProject.sFileName));
    EXPECT_EQ(ScratchBuild::Read(*dir + "old.asm"), "old work");
    EXPECT_EQ(ScratchBuild::Read(UserLibraries() + "mylib"), "old library");
  }
  // LOGS/ and the project folder itself are never emptied: a source there is fine.
  for (const std::string* dir : {&gProject.sDirLogs, &gProject.sDirProject}) {
    gProject.sFileName = *dir + "Lib.pb";
    ScratchBuild::Write(gProject.sFileName, "source");
    EXPECT_EQ(Quillon_Userlib_Step0(), 0) << *dir;
    EXPECT_EQ(ScratchBuild::Read(gProject.sFileName), "source");
    KeepNewInstall();
  }
}

TEST_F(UserlibStep0, AProjectFolderOfAnotherUserIsRefusedBeforeAnythingIsDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ScratchBuild::Write(UserLibraries() + "mylib", "old library");
  ScratchBuild::Write(gProject.sDirAsm + "Func.asm", "their work");
  // The message check below relies on the system naming user 65534 "nobody".
  ASSERT_EQ(chown(gProject.sDirProject.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Quillon_Userlib_Step0(), 35);
  EXPECT_THAT(gBuildErrorDetail, HasSubstr(gProject.sDirProject + " belongs to nobody"));
  EXPECT_EQ(ScratchBuild::Read(gProject.sDirAsm + "Func.asm"), "their work");
  EXPECT_EQ(ScratchBuild::Read(UserLibraries() + "mylib"), "old library");
  // The user's own project folder with a work folder of another user's in it.
  ASSERT_EQ(chown(gProject.sDirProject.c_str(), 0, 0), 0);
  // The project folder is root's again, as is the running process, so only the owner of ASM/ can
  // cause the 35 now.
  ASSERT_EQ(chown(gProject.sDirAsm.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Quillon_Userlib_Step0(), 35);
  EXPECT_THAT(gBuildErrorDetail, HasSubstr(gProject.sDirAsm + " belongs to nobody"));
  EXPECT_EQ(ScratchBuild::Read(gProject.sDirAsm + "Func.asm"), "their work");
}

// The two names follow different rules: an empty library name is refused with 1, an empty output
// name passes.
TEST_F(UserlibStep0, AnEmptyOutputNameIsNoRenamingAndAccepted) {
  gProject.sFileOutput = "";
  EXPECT_EQ(Quillon_Userlib_Step0(), 0);
}

}  // namespace
