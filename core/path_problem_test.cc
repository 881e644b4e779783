#include "core/path_problem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"

namespace {

TEST(DirectoryCreationProblemTest, NamesWhatStandsInTheWay) {
  qtest::ScratchDir dir;
  const std::string d = dir.path();
  dir.Write("file", "in the way");
  std::filesystem::create_directories(d + "proj");
  dir.Write("proj/BAT", "in the way too");
  symlink((d + "nowhere").c_str(), (d + "dangling").c_str());
  const std::string in_the_way =
      " is a file, not a folder: move or rename it, or choose another project directory";
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {d + "file/proj/", d + "file" + in_the_way},
      {d + "proj/BAT/", d + "proj/BAT" + in_the_way},
      {d + "proj//BAT", d + "proj//BAT" + in_the_way},
      {d + "dangling/x/", d + "dangling is a link that leads nowhere, not a folder: remove it or choose "
                              "another project directory"},
      {d + "proj/", ""},          // a folder: nothing to explain
      {d + "proj/missing/", ""},  // could be made now: no reason found
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InEnglish(DirectoryCreationProblem(c.path)), c.problem) << c.path;
}

TEST(ProgramExecutionProblemTest, SaysWhyAProgramCannotRun) {
  qtest::ScratchDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "folder");
  dir.Write("empty", "", 0755);
  dir.Write("plain", "#!/bin/sh\necho hi\n", 0644);
  dir.Write("badinterp", "#!/nonexistent/sh -e\necho hi\n", 0755);
  dir.Write("nointerp", "#!  \necho hi\n", 0755);
  dir.Write("text", "echo hi\n", 0755);
  const std::string good = dir.Script("good", "echo hi");
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {d + "missing", d + "missing does not exist"},
      {d + "folder", d + "folder is a folder, not a program"},
      {d + "empty", d + "empty is empty"},
      {d + "badinterp", d + "badinterp is a script whose first line names the interpreter /nonexistent/sh, "
                            "which does not exist or cannot be executed"},
      {d + "nointerp", d + "nointerp is a script whose first line names no interpreter"},
      {d + "text", d + "text is neither a program nor a script with an interpreter line (\"#!\")"},
      {good, ""},
      {"/bin/sh", ""},
      {"", "no program is named"},
  };
  for (const auto& c : cases) EXPECT_EQ(InEnglish(ProgramExecutionProblem(c.path)), c.problem) << c.path;
  // Without the execute permission; root may execute a 0644 file only when
  // some execute bit is set, so the check is the same for everyone.
  EXPECT_EQ(InEnglish(ProgramExecutionProblem(d + "plain")),
            d + "plain may not be executed (it lacks the execute permission)");
}

}  // namespace
