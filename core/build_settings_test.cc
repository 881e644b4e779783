#include "core/build_settings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/project_folder.h"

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

TEST(BuildSettingsTest, TheDefaultProjectRootIsTheUsersOwnFolderInTmp) {
  // One folder per user, so that another user cannot have made it.
  const std::string root = DefaultProjectRoot();
  const std::string name = UserNameOf(geteuid());
  const std::string expected =
      name.find_first_of("/ \"'\\") == std::string::npos && name[0] != '.' ? name : std::to_string(geteuid());
  EXPECT_EQ(root, "/tmp/Quillon-" + expected + "/");
}

TEST(SourceBaseNameTest, Cases) {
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
