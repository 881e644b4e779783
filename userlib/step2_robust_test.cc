// Step 2 on assembly that a compiler should not write but a disk or an
// editor can: other line ends, zero bytes, a missing last line end, a
// megabyte on one line. Each gives the function files of the clean
// assembly (or, for the long line, keeps it whole), and nothing crashes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "userlib/regex_slots.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/asm_reader.h"
#include "userlib/step2.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace {

std::string Fixture() {
  return qtest::ReadFile(std::string(QUILLON_TESTDATA_DIR) + "/analysis/two_procedures.asm");
}

// Replaces every LF of `text` by `end`.
std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

class Step2RobustTest : public ::testing::Test {
 protected:
  Build build;
  void TearDown() override {
    RegexFreeAll();
    Analysis(build).ReleaseAssembly();
  }

  // Runs Step 2 on `assembly` in a fresh project and returns the files of
  // ASM/ by name, with Step 2's result in `result`.
  std::map<std::string, std::string> Files(const std::string& assembly, int32_t* result) {
    const std::string project = dir_.path() + "proj" + std::to_string(++runs_) + "/";
    step_test::StartProject(build, project, "Math Tools");
    build.settings.write_log = true;
    build.settings.tools.purebasic_dir = dir_.path() + "purebasic/";
    for (int slot = 0; slot < 3; ++slot) RegexCreate(slot, "^((?i)e)[a-z]{1}x");
    qtest::WriteFile(project + "purebasic.asm", assembly);
    *result = Quillon_Userlib_Step2(build);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(build.settings.asm_dir)) {
      files[e.path().filename().string()] = qtest::ReadFile(e.path().string());
    }
    RegexFreeAll();
    return files;
  }

  qtest::ScratchDir dir_{"quillon-analysis"};
  int runs_ = 0;
};

TEST_F(Step2RobustTest, OtherLineEndsZeroBytesAndNoLastLineEndGiveTheSameFiles) {
  int32_t result = -1;
  const std::map<std::string, std::string> clean = Files(Fixture(), &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(clean.size(), 5u);  // Add, Add2, Clamp, the init and the shared file

  std::string no_last_end = Fixture();
  ASSERT_EQ(no_last_end.back(), '\n');
  no_last_end.pop_back();
  // A zero byte ends the line's text; what follows it up to the line end is dropped.
  const std::string zero_bytes = WithLineEnds(Fixture(), std::string("\0junk \"'\n", 9));
  const struct {
    const char* what;
    std::string assembly;
  } cases[] = {
      {"CR only", WithLineEnds(Fixture(), "\r")},
      {"CR LF", WithLineEnds(Fixture(), "\r\n")},
      {"LF CR", WithLineEnds(Fixture(), "\n\r")},
      {"no final line end", no_last_end},
      {"zero bytes", zero_bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files(c.assembly, &result), clean);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(Step2RobustTest, AMegabyteLineStaysWholeAndChangesNoOtherFile) {
  int32_t result = -1;
  const std::map<std::string, std::string> clean = Files(Fixture(), &result);
  // One line of a megabyte in the code of Clamp.
  const std::string long_line = "db '" + std::string(1 << 20, 'x') + "'";
  std::string assembly = Fixture();
  const size_t at = assembly.find("  CALL PB_CloseWindow");
  ASSERT_NE(at, std::string::npos);
  assembly.insert(at, "  " + long_line + "\n");
  const std::map<std::string, std::string> files = Files(assembly, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(files.size(), clean.size());
  for (const auto& [name, text] : clean) {
    if (name == "Clamp.asm") {
      EXPECT_NE(files.at(name).find("\n" + long_line + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(files.at(name), text) << name;
    }
  }
  // A whole file of one such line, without any line end, gives no function,
  // so no library.
  Files(std::string(1 << 20, 'y'), &result);
  EXPECT_EQ(result, kResultNoExportedProcedure);
  EXPECT_TRUE(Analysis(build).proc_lines.begin() == Analysis(build).proc_lines.end());
}

TEST_F(Step2RobustTest, AnAssemblyThatIsNoRegularFileIsNamedAsSuch) {
  const std::string project = dir_.path() + "odd/";
  const std::string assembly = project + "purebasic.asm";
  const struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a folder", [&] { return std::filesystem::create_directory(assembly); }},
      {"a FIFO", [&] { return mkfifo(assembly.c_str(), 0600) == 0; }},
      {"a device", [&] { return symlink("/dev/zero", assembly.c_str()) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_test::StartProject(build, project, "Math Tools");
    std::filesystem::remove_all(assembly);
    ASSERT_TRUE(c.make());
    EXPECT_EQ(Quillon_Userlib_Step2(build), kResultAssemblyNotRegular);  // and no hang on the FIFO
    EXPECT_NE(build.error_detail.find(assembly + " is not a regular file but " + c.what), std::string::npos)
        << build.error_detail;
    std::filesystem::remove_all(assembly);
  }
}

}  // namespace
