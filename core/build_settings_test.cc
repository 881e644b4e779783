#include "core/build_settings.h"

#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/project_folder.h"
#include "testing/files.h"

namespace {

BuildSettings UserlibSettings() {
  BuildSettings s;
  s.kind = BuildKind::kUserLibrary;
  s.source_file = "/home/u/Math Tools.pb";
  s.library_name = "Math Tools";
  s.project_dir = "/tmp/Quillon/Math Tools/";
  return s;
}

TEST(BuildSettingsTest, WorkPathsAreConcatenatedFromTheProjectDirectory) {
  BuildSettings s;
  s.project_dir = "/tmp/Quillon/Demo/";
  s.library_name = "My Lib";
  DeriveWorkPaths(s);
  EXPECT_EQ(s.script_dir, "/tmp/Quillon/Demo/BAT/");
  EXPECT_EQ(s.logs_dir, "/tmp/Quillon/Demo/LOGS/");
  EXPECT_EQ(s.asm_dir, "/tmp/Quillon/Demo/ASM/");
  EXPECT_EQ(s.obj_dir, "/tmp/Quillon/Demo/OBJ/");
  EXPECT_EQ(s.lib_dir, "/tmp/Quillon/Demo/LIB/");
  EXPECT_EQ(s.descriptor_file, "/tmp/Quillon/Demo/LIB/My Lib.desc");
}

TEST(BuildSettingsTest, NoSlashIsAddedToTheProjectDirectory) {
  BuildSettings s;
  s.project_dir = "/tmp/demo";
  s.library_name = "L";
  DeriveWorkPaths(s);
  EXPECT_EQ(s.asm_dir, "/tmp/demoASM/");
  EXPECT_EQ(s.descriptor_file, "/tmp/demoLIB/L.desc");
}

TEST(BuildSettingsTest, UserlibStartDerivesOutputWorkPathsAndLogName) {
  BuildSettings s = UserlibSettings();
  s.output_file = "ignored";
  s.write_log = true;
  CompleteBuildSettings(s, 0);
  EXPECT_EQ(s.output_file, "Math Tools");
  EXPECT_EQ(s.asm_dir, "/tmp/Quillon/Math Tools/ASM/");
  EXPECT_EQ(s.descriptor_file, "/tmp/Quillon/Math Tools/LIB/Math Tools.desc");
  EXPECT_EQ(s.log_file.rfind("/tmp/Quillon/Math Tools/LOGS/Log_", 0), 0u);
}

TEST(BuildSettingsTest, EmptyHelpFileRecordsTheLibraryName) {
  BuildSettings s = UserlibSettings();
  CompleteBuildSettings(s, 0);
  EXPECT_EQ(s.help_file, "Math Tools");
  s.help_file = "mathtools.chm";
  CompleteBuildSettings(s, 0);
  EXPECT_EQ(s.help_file, "mathtools.chm");
}

TEST(BuildSettingsTest, LogFileNameKeptWhenNoLogIsWritten) {
  BuildSettings s = UserlibSettings();
  s.write_log = true;
  CompleteBuildSettings(s, 1000);
  const std::string first = s.log_file;
  s.write_log = false;
  CompleteBuildSettings(s, 5000);
  EXPECT_EQ(s.log_file, first);
}

TEST(BuildSettingsTest, AResidentKeepsItsOutputAndTakesItsNameAsHelpFile) {
  BuildSettings s = UserlibSettings();
  s.kind = BuildKind::kResident;
  s.library_name = "Consts";
  s.output_file = "consts.res";
  s.help_file = "ignored";
  CompleteBuildSettings(s, 0);
  EXPECT_EQ(s.output_file, "consts.res");
  EXPECT_EQ(s.help_file, "Consts");
}

TEST(BuildSettingsTest, TheTmpProjectRootIsTheUsersOwnFolderInTmp) {
  // One folder per user, so that another user cannot have made it.
  const std::string root = TmpProjectRoot();
  const std::string name = UserNameOf(geteuid());
  const std::string expected =
      name.find_first_of("/ \"'\\") == std::string::npos && name[0] != '.' ? name : std::to_string(geteuid());
  EXPECT_EQ(root, "/tmp/Quillon-" + expected + "/");
}

TEST(BuildSettingsTest, TheHomeFolderIsTheDefaultRootOnlyWhenTheOneInTmpIsNotTheUsers) {
  qtest::ScratchDir dir;
  const std::string home = dir.path() + "home/.cache/quillon/";
  const std::string own = dir.path() + "own/";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const std::string open = dir.path() + "open/";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string acl = dir.path() + "acl/";
  ASSERT_EQ(mkdir(acl.c_str(), 0700), 0);
  ASSERT_TRUE(qtest::GrantByAcl(acl, ACL_USER, qtest::kUnprivilegedId));
  struct Case {
    std::string tmp_root;
    std::string home_root;
    bool home_taken;
  };
  const Case cases[] = {
      {dir.path() + "missing/", home, false},  // the first build makes it
      {own, home, false},
      {open, home, true},
      {acl, home, true},
      {open, "", false},  // nowhere else to go: the build's check says why
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmp_root);
    EXPECT_EQ(ChooseProjectRoot(c.tmp_root, c.home_root), c.home_taken ? c.home_root : c.tmp_root);
  }
  if (geteuid() == 0) {
    const std::string theirs = dir.path() + "theirs/";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), qtest::kUnprivilegedId, qtest::kUnprivilegedId), 0);
    EXPECT_EQ(ChooseProjectRoot(theirs, home), home);
  }
}

TEST(BuildSettingsTest, TheHomeRootFollowsTheCacheFolder) {
  const char* cache = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  const std::string old_cache = cache ? cache : "", old_home = home ? home : "";
  setenv("XDG_CACHE_HOME", "/c/", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(HomeProjectRoot(), "/c/quillon/");
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(HomeProjectRoot(), "/h/.cache/quillon/");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  EXPECT_EQ(HomeProjectRoot(), "");
  if (cache != nullptr) setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
  if (home != nullptr) setenv("HOME", old_home.c_str(), 1);
}

TEST(SourceBaseNameTest, IsTheFileNameWithoutItsLastExtensionAndNamesTheProposedProjectFolder) {
  struct Case {
    const char* source;
    const char* base;
  } cases[] = {
      {"/home/u/Demo.pb", "Demo"}, {"/home/u/my.lib.pbi", "my.lib"},
      {"/home/u/NoDot", "NoDot"},  {"Demo.PB", "Demo"},
      {"/a.b/file", "file"},
  };
  for (const Case& c : cases) EXPECT_EQ(SourceBaseName(c.source), c.base) << c.source;
  const std::string root = DefaultProjectRoot();
  EXPECT_EQ(ProposedProjectDir("/x/Demo.pb"), root + "Demo/");
  EXPECT_EQ(ProposedProjectDir("/x/...pb"), root + "Unnamed/");
  EXPECT_EQ(ProposedProjectDir("/x/.pb"), root + "Unnamed/");
  EXPECT_EQ(DefaultProjectDir("Math Tools"), root + "Math Tools/");
  EXPECT_EQ(DefaultProjectDir(".."), root + "Unnamed/");
}

}  // namespace
