#include "gui/ide_tools.h"

#include "preferences/prefs_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using prefs_test::ReadFile;
using prefs_test::WriteFile;

std::string Entry(int i, const std::string& args, const std::string& name) {
  return "[Tool_" + std::to_string(i) + "]\nCommand = /opt/quillon\nArguments = " + args +
         "\nWorkingDir = \nMenuItemName = " + name +
         "\nShortcut = 0\nConfigLine = 0\nTrigger = 0\nFlags = 0\nReloadSource = 0\n"
         "HideEditor = 0\nHideFromMenu = 0\nSourceSpecific = 0\nDeactivate = 0\n";
}

class IdeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon_idetools_XXXXXX";
    home_ = mkdtemp(tmpl);
    const char* old = getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);  // no trailing "/": one is added
    file_ = home_ + "/.purebasic/tools.prefs";
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    chmod(file_.c_str(), 0600);
    system(("rm -rf '" + home_ + "'").c_str());
  }
  void MakeIdeFolder() { mkdir((home_ + "/.purebasic").c_str(), 0700); }
  std::string home_, old_home_, file_;
};

TEST_F(IdeToolsTest, FileWithoutToolsInfoGetsCountAndTwoEntries) {
  MakeIdeFolder();
  WriteFile(file_, "[Other]\nKey = 1\n");
  EXPECT_EQ(IdeToolsFile(), file_);
  RegisterIdeTools("Quillon", "/opt/quillon");
  EXPECT_EQ(ReadFile(file_), "[Other]\nKey = 1\n[ToolsInfo]\nToolCount = 2\n" +
                              Entry(0, "/USERLIB %FILE", "Quillon - Userlib") +
                              Entry(1, "/RESIDENT %FILE", "Quillon - Resident"));
}

TEST_F(IdeToolsTest, MissingFileIsCreatedAndSecondPressChangesNothing) {
  MakeIdeFolder();
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string first = ReadFile(file_);
  EXPECT_EQ(first, "[ToolsInfo]\nToolCount = 2\n" + Entry(0, "/USERLIB %FILE", "Quillon - Userlib") +
                       Entry(1, "/RESIDENT %FILE", "Quillon - Resident"));
  RegisterIdeTools("Quillon", "/opt/quillon");
  EXPECT_EQ(ReadFile(file_), first);
}

TEST_F(IdeToolsTest, ExistingToolsKeepTheirPlaceAndCountGrowsInPlace) {
  MakeIdeFolder();
  std::string ide = "[ToolsInfo]\nToolCount = 3\n";
  for (int i = 0; i < 3; ++i) {
    ide += "[Tool_" + std::to_string(i) + "]\nCommand = /usr/bin/tool" + std::to_string(i) +
           "\nMenuItemName = Tool " + std::to_string(i) + "\n";
  }
  WriteFile(file_, ide);
  RegisterIdeTools("Quillon", "/opt/quillon");
  std::string expected = "[ToolsInfo]\nToolCount = 5\n";
  for (int i = 0; i < 3; ++i) {
    expected += "[Tool_" + std::to_string(i) + "]\nCommand = /usr/bin/tool" + std::to_string(i) +
                "\nMenuItemName = Tool " + std::to_string(i) + "\n";
  }
  expected += Entry(3, "/USERLIB %FILE", "Quillon - Userlib") +
              Entry(4, "/RESIDENT %FILE", "Quillon - Resident");
  EXPECT_EQ(ReadFile(file_), expected);
}

TEST_F(IdeToolsTest, CountSmallerThanGroupsOverwritesInPlace) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 0\n[Tool_0]\nCommand = /usr/bin/old\nMenuItemName = Old\n[Tool_1]\nCommand = x\n");
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string text = ReadFile(file_);
  EXPECT_EQ(text.find("[Tool_0]\nCommand = /opt/quillon\nMenuItemName = Quillon - Userlib\n"),
            text.find("[Tool_0]"));
  EXPECT_NE(text.find("ToolCount = 2\n"), std::string::npos);
  EXPECT_EQ(text.find("/usr/bin/old"), std::string::npos);
}

TEST_F(IdeToolsTest, EntryOfAnotherLanguageIsNotRecognised) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 2\n" + Entry(0, "/USERLIB %FILE", "Quillon FR - Userlib") +
                  Entry(1, "/RESIDENT %FILE", "Quillon FR - Resident"));
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string text = ReadFile(file_);
  EXPECT_NE(text.find("ToolCount = 4\n"), std::string::npos);
  EXPECT_NE(text.find("[Tool_2]\nCommand = /opt/quillon\nArguments = /USERLIB %FILE"), std::string::npos);
}

TEST_F(IdeToolsTest, NoIdeFolderWritesNothing) {
  RegisterIdeTools("Quillon", "/opt/quillon");
  struct stat st;
  EXPECT_NE(stat((home_ + "/.purebasic").c_str(), &st), 0);
}

TEST_F(IdeToolsTest, ReadOnlyListStaysUnchanged) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 0\n");
  chmod(file_.c_str(), 0444);
  // Root may write any file, so the registration runs as an ordinary user
  // who owns the folder (a writable folder must not make the file writable).
  chmod(home_.c_str(), 0755);
  const std::string program = "/opt/quillon";
  const int status = prefs_test::RunInChild(
      [&] {
        RegisterIdeTools("Quillon", program);
        return 0;
      },
      /*unprivileged=*/true, home_ + "/.purebasic");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(file_), "[ToolsInfo]\nToolCount = 0\n");
}

TEST(SelfExecutableTest, ComesFromProcSelfExe) {
  const std::string self = SelfExecutablePath("fallback");
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_NE(self, "fallback");
}

}  // namespace
