#include "core/tool_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/safe_name.h"
#include "core/text_ids.h"
#include "testing/files.h"

namespace {

class ToolPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
  }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + name;
    FILE* f = fopen(path.c_str(), "w");
    fputs(content.c_str(), f);
    fclose(f);
    return path;
  }
  qtest::ScratchDir scratch_{"quillon_toolpaths"};
  std::string dir_;
};

TEST_F(ToolPathsTest, LampRulesTellWhyAToolCannotBeUsed) {
  const std::string compiler_caps = Write("PBCOMPILER", "x");
  const std::string compiler_ext = Write("pbcompiler.exe", "x");
  const std::string compiler_empty = dir_ + "sub/pbcompiler";
  mkdir((dir_ + "sub").c_str(), 0700);
  Write("sub/pbcompiler", "");
  const std::string fasm = Write("fasm", "x");
  const std::string ar = Write("ar", "x");
  const std::string libmaker = Write("pblibrarymaker", "x");
  const std::string exe = Write("LibraryMaker.exe", "x");
  mkdir((dir_ + "nox").c_str(), 0700);
  const std::string not_runnable = Write("nox/pbcompiler", "x");
  for (const std::string& path : {compiler_caps, compiler_ext, compiler_empty, fasm, ar, libmaker, exe}) {
    chmod(path.c_str(), 0755);
  }
  chmod(not_runnable.c_str(), 0644);
  using S = ToolPathState;
  struct Case {
    ToolPath tool;
    std::string path;
    ToolPathState state;
  } cases[] = {
      {ToolPath::kPureBasic, dir_, S::kUsable},
      {ToolPath::kPureBasic, fasm, S::kNotFolder},
      {ToolPath::kPureBasic, dir_ + "missing/", S::kMissing},
      {ToolPath::kPureBasic, "", S::kEmpty},
      {ToolPath::kCompiler, compiler_caps, S::kUsable},
      {ToolPath::kCompiler, compiler_ext, S::kWrongName},
      {ToolPath::kCompiler, "/usr/bin/false", S::kWrongName},
      {ToolPath::kCompiler, compiler_empty, S::kEmptyFile},
      {ToolPath::kCompiler, not_runnable, S::kNotExecutable},
      {ToolPath::kCompiler, dir_ + "missing/pbcompiler", S::kMissing},
      {ToolPath::kFasm, fasm, S::kUsable},
      {ToolPath::kFasm, dir_ + "sub", S::kWrongName},
      {ToolPath::kArchiver, ar, S::kUsable},
      {ToolPath::kArchiver, "/nowhere/ar", S::kMissing},
      {ToolPath::kArchiver, "/usr/bin/ar2", S::kWrongName},
      {ToolPath::kLibMaker, libmaker, S::kUsable},
      {ToolPath::kLibMaker, exe, S::kUsable},
      {ToolPath::kLibMaker, "/nowhere/pblibrarymaker", S::kMissing},
      {ToolPath::kLibMaker, "/nowhere/libmaker", S::kWrongName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckToolPath(c.tool, c.path), c.state) << c.path;
    EXPECT_EQ(ToolPathIsUsable(c.tool, c.path), c.state == S::kUsable) << c.path;
  }
  // A folder named like the tool is no tool.
  mkdir((dir_ + "d").c_str(), 0700);
  mkdir((dir_ + "d/fasm").c_str(), 0700);
  EXPECT_EQ(CheckToolPath(ToolPath::kFasm, dir_ + "d/fasm"), S::kEmptyFile);
  // The headless command's check leaves running the tool to the build.
  EXPECT_TRUE(ToolPathIsValid(ToolPath::kCompiler, not_runnable));
  EXPECT_TRUE(ToolPathIsValid(ToolPath::kArchiver, "/nowhere/ar"));
  EXPECT_FALSE(ToolPathIsValid(ToolPath::kCompiler, compiler_empty));
}

TEST_F(ToolPathsTest, SubsystemItemsListDirectoriesOnly) {
  mkdir((dir_ + "subsystems").c_str(), 0700);
  mkdir((dir_ + "subsystems/gtk2").c_str(), 0700);
  mkdir((dir_ + "subsystems/qt").c_str(), 0700);
  Write("subsystems/readme.txt", "x");
  std::vector<std::string> items = SubsystemItems(dir_);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "");
  // The empty item has a fixed place, but directory order is up to the file system, so only the
  // items after it are sorted before comparing.
  std::vector<std::string> rest(items.begin() + 1, items.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"subsystems/gtk2/", "subsystems/qt/"}));
  EXPECT_EQ(SubsystemItems(dir_ + "none/"), std::vector<std::string>{""});
}

TEST_F(ToolPathsTest, CheckMessagesInOrder) {
  const std::string source = Write("Demo.pb", "x");
  SettingsToCheck s;
  s.purebasic_ok = s.fasm_ok = s.archiver_ok = s.libmaker_ok = true;
  s.compiler_ok = false;
  s.source = source;
  // 47 appears as well because lib_name is still empty.
  EXPECT_EQ(CheckSettings(s), (std::vector<int>{38, 47}));
  s.compiler_ok = true;
  s.lib_name = "Demo";
  EXPECT_TRUE(CheckSettings(s).empty());
  s.source = dir_;  // a directory is no source file
  EXPECT_EQ(CheckSettings(s), std::vector<int>{46});
  s.source = "";
  s.resident = true;
  // lib_name is still "Demo", so 47 stays away; the empty source gives 45 and the resident's empty
  // output gives 48.
  EXPECT_EQ(CheckSettings(s), (std::vector<int>{45, 48}));
  // A double quote cannot reach a tool inside a parameter text.
  s.resident = false;
  s.source = Write("a\"b.pb", "x");
  s.dir_project = "/tmp/pro\"ject/";
  EXPECT_EQ(CheckSettings(s), (std::vector<int>{kTextSourceQuote, kTextProjectDirQuote}));
  SettingsToCheck none;
  none.resident = true;
  EXPECT_EQ(CheckSettings(none), (std::vector<int>{34, 38, 39, 40, 44, 45, 47, 48}));
}

TEST_F(ToolPathsTest, UserLibraryNameMustPrefixAssemblerNames) {
  SettingsToCheck s;
  s.purebasic_ok = s.compiler_ok = s.fasm_ok = s.archiver_ok = s.libmaker_ok = true;
  s.source = Write("Demo.pb", "x");
  for (const char* good : {"Demo", "Math Tools", "_x9", "A_B c", "Biblioth\xe8que", "Math.Tools", "Why?"}) {
    s.lib_name = good;
    EXPECT_TRUE(CheckSettings(s).empty()) << good;
  }
  for (const char* bad : {"9Lib", "Math-Tools", ".Lib", "$Lib", "@Lib", "Lib+1", "a;b", "a(b)", "a,b", "a:b", "a'b",
                          "a\tb"}) {
    s.lib_name = bad;
    EXPECT_EQ(CheckSettings(s), std::vector<int>{51}) << bad;
    EXPECT_FALSE(LibraryNamePrefixReason(bad).empty()) << bad;
  }
  // The assembler's limit on names, with room for what the library adds.
  s.lib_name = std::string(kLibraryNameLimit, 'a');
  EXPECT_TRUE(CheckSettings(s).empty());
  s.lib_name += "a";
  EXPECT_EQ(CheckSettings(s), std::vector<int>{kTextLibNameTooLong});
  EXPECT_NE(LibraryNamePrefixReason(s.lib_name).find("at most 200"), std::string::npos);
  // A resident's name is no prefix of anything.
  s.resident = true;
  s.output = "x.res";
  s.lib_name = "Math-Tools";
  EXPECT_TRUE(CheckSettings(s).empty());
}

}  // namespace
