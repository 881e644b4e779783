#include "userlib/step6.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/build_log.h"
#include "userlib/regex_slots.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using qtest::WriteFile;

class Step6Test : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override { Prepare("proj/"); }
  void Prepare(const std::string& project) {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(build, dir_.path() + project, "MyLib");
    step_test::OpenLogAndScript(build);
    build.settings.log_file = build.settings.logs_dir + "Log_test.log";
    build.log.Line("a line of the build", kLogTargetBoth, 2);
    WriteFile(build.settings.project_dir + "purebasic.asm", "asm");
    WriteFile(build.settings.asm_dir + "Add.asm", "asm");
    WriteFile(build.settings.obj_dir + "Add.o", "obj");
    WriteFile(build.settings.lib_dir + "MyLib.desc", "desc");
    for (int slot = 0; slot <= 2; ++slot) ASSERT_TRUE(RegexCreate(slot, "^((?i)e)[a-z]{1}x"));
    ASSERT_TRUE(RegexCreate(3, "keep"));
  }

  qtest::ScratchDir dir_;
};

TEST_F(Step6Test, RemovingTheWorkFoldersLeavesProjectAssemblyLibraryAndLogs) {
  build.settings.keep_work_folders = false;
  WriteFile(build.settings.lib_dir + "MyLib.a", "!<arch>\n");

  EXPECT_EQ(Quillon_Userlib_Step6(build), kResultStepDone);

  for (const std::string& dir : {build.settings.asm_dir, build.settings.obj_dir, build.settings.script_dir}) {
    EXPECT_FALSE(Exists(dir)) << dir;
  }
  // The archive a C program links against, and its descriptor.
  EXPECT_EQ(ReadFile(build.settings.lib_dir + "MyLib.a"), "!<arch>\n");
  EXPECT_EQ(ReadFile(build.settings.lib_dir + "MyLib.desc"), "desc");
  EXPECT_EQ(ReadFile(build.settings.project_dir + "purebasic.asm"), "asm");
  const std::string log = ReadFile(build.settings.log_file);
  EXPECT_NE(log.find("  a line of the build\n"), std::string::npos);
  EXPECT_NE(log.find("TIME > Duration > "), std::string::npos);
  for (int slot = 0; slot <= 2; ++slot) EXPECT_FALSE(RegexIsSet(slot)) << slot;
  EXPECT_TRUE(RegexIsSet(3));
}

TEST_F(Step6Test, KeptWorkFoldersEndWithAnExecutableScript) {
  build.settings.keep_work_folders = true;

  EXPECT_EQ(Quillon_Userlib_Step6(build), kResultStepDone);

  EXPECT_EQ(ReadFile(build.settings.asm_dir + "Add.asm"), "asm");
  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Add.o"), "obj");
  EXPECT_EQ(ReadFile(build.settings.lib_dir + "MyLib.desc"), "desc");
  const std::string script = build.settings.script_dir + "Script.sh";
  EXPECT_EQ(ReadFile(script), "a line of the build\n");
  // chmod runs detached; give it time to act before judging.
  bool executable = false;
  for (int i = 0; i < 200 && !executable; ++i) {
    struct stat info;
    executable = stat(script.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    if (!executable) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(executable);
  EXPECT_TRUE(Exists(build.settings.log_file));
  for (int slot = 0; slot <= 2; ++slot) EXPECT_FALSE(RegexIsSet(slot)) << slot;
}

TEST_F(Step6Test, FolderThatCannotBeRemovedStopsBeforeTheLogIsFinished) {
  struct Case {
    const std::string* dir;
    int32_t code;
  } cases[] = {
      {&build.settings.asm_dir, 29}, {&build.settings.obj_dir, 30}, {&build.settings.script_dir, 32}};
  for (const Case& c : cases) {
    Prepare("proj" + std::to_string(c.code) + "/");
    build.settings.keep_work_folders = false;
    // A file without a dot is never deleted by the removal.
    WriteFile(*c.dir + "NODOT", "x");
    EXPECT_EQ(Quillon_Userlib_Step6(build), c.code) << *c.dir;
    EXPECT_TRUE(Exists(*c.dir + "NODOT")) << *c.dir;
    EXPECT_FALSE(Exists(build.settings.log_file)) << *c.dir;
    EXPECT_TRUE(RegexIsSet(0)) << *c.dir;
  }
}

TEST_F(Step6Test, FoldersAlreadyGoneAreNoError) {
  build.settings.keep_work_folders = false;
  std::filesystem::remove_all(build.settings.obj_dir);
  std::filesystem::remove_all(build.settings.lib_dir);
  EXPECT_EQ(Quillon_Userlib_Step6(build), kResultStepDone);
  EXPECT_FALSE(Exists(build.settings.asm_dir));
}

}  // namespace
