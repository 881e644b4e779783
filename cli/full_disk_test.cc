// quillon-build on a full disk: the project folder or the installation's
// user-library folder is a small tmpfs of its own (in a child process with
// a mount namespace of its own), filled at the moment a case needs it, most
// often by a wrapper around the real tool just before the tool writes.
// Every case checks that the message names the full disk and the folder,
// never the cause a tool's plain failure would suggest, and what is left.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/files.h"
#include "testing/full_disk.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;
using qtest::WriteFile;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One full disk as a user meets it. "$P" stands for the project folder,
// "$UL" for the installation's user-library folder and "$T" for the fake
// tools' folder, each ending in "/".
struct Case {
  const char* what;
  bool installation_small = false;  // else the project folder is the small disk
  bool filled_at_start = false;     // else a wrapper fills it
  size_t room = 0;                  // bytes left free when filled at the start
  bool old_library = false;         // an earlier library is installed
  std::vector<std::string> args;    // after the source, the installation and the project folder
  int status = 0;
  std::vector<std::string> says = {};
  std::vector<std::string> never_says = {};
  bool installed = false;  // the new library is installed (else nothing, or the old one unchanged)
};

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    pb_ = dir_ + "pb/";
    ul_ = pb_ + "purelibraries/userlibraries/";
    const RunResult laid = LayQuillonBuildScratch(dir_, QUILLON_STANDIN_DIR);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    fs::create_directories(dir_ + "tools");
  }

  std::string Expand(const std::string& text, const std::string& project) const {
    std::string s = Replace(text, "$UL", ul_);
    s = Replace(s, "$P", project);
    return Replace(s, "$T", dir_ + "tools/");
  }

  // A tool that fills the disk of `folder` and then runs `real`, or (with
  // `after`) runs it first and fills the disk when it succeeded.
  void Wrapper(const std::string& name, const std::string& real, const std::string& folder,
               bool after = false) {
    const std::string fill = "cat /dev/zero > '" + folder + ".fill' 2>/dev/null\n";
    const std::string path = dir_ + "tools/" + name;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, after ? "#!/bin/sh\n'" + real + "' \"$@\" || exit $?\n" + fill + "exit 0\n"
                          : "#!/bin/sh\n" + fill + "exec '" + real + "' \"$@\"\n");
    chmod(path.c_str(), 0755);
  }

  void Check(const Case& c, int number) {
    SCOPED_TRACE(c.what);
    const std::string project = dir_ + "p" + std::to_string(number) + "/";
    fs::create_directories(project);
    std::error_code ignored;
    fs::remove(ul_ + "mathtools", ignored);
    const std::string old_library = "an older build's library\n";
    Wrapper("fasm", pb_ + "compilers/fasm", project);
    Wrapper("pbcompiler", pb_ + "compilers/pbcompiler", project);
    Wrapper("ar", "/usr/bin/ar", project);
    Wrapper("then-fill/ar", "/usr/bin/ar", project, true);
    Wrapper("pblibrarymaker", pb_ + "compilers/pblibrarymaker", ul_);

    std::vector<std::string> argv = {QUILLON_BUILD_EXE,
                                     "--prefs",
                                     dir_ + "prefs",
                                     "userlib",
                                     std::string(QUILLON_SOURCE_DIR) + "/examples/mathtools/MathTools.pb",
                                     "--purebasic",
                                     pb_,
                                     "--project-dir",
                                     project};
    for (const std::string& a : c.args) argv.push_back(Expand(a, project));
    RunOptions options;
    options.dir = dir_;
    options.env = {{"HOME", dir_ + "home"}, {"PATH", "/usr/bin:/bin"}, {"PUREBASIC_HOME", ""}};
    const std::string installed_path = ul_ + "mathtools";
    // What the child saw: the status, whether the installation holds the new
    // library, the old one or none, and what the command said.
    const qtest::SmallDiskRun run = qtest::RunOnSmallDisk(
        {c.installation_small ? ul_ : project},
        [&] {
          // Written here: the small disk hides what lay in its folder before.
          if (c.old_library) WriteFile(ul_ + "mathtools", old_library);
          const RunResult r = RunCapture(argv, options);
          const std::string there = ReadFile(installed_path);
          const char* library = there.empty() ? "none" : there == old_library ? "old" : "new";
          return std::to_string(r.status) + "\n" + library + "\n" + r.out + r.err;
        },
        c.filled_at_start, 1024 * 1024, c.room);
    if (!run.ran) GTEST_SKIP() << run.skip;
    const size_t first = run.said.find('\n');
    const size_t second = run.said.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << run.said;
    const std::string said = run.said.substr(second + 1);
    EXPECT_EQ(run.said.substr(0, first), std::to_string(c.status)) << said;
    EXPECT_EQ(run.said.substr(first + 1, second - first - 1), c.installed     ? "new"
                                                              : c.old_library ? "old"
                                                                              : "none")
        << said;
    for (const std::string& s : c.says)
      EXPECT_NE(said.find(Expand(s, project)), std::string::npos) << s << "\n" << said;
    for (const std::string& s : c.never_says)
      EXPECT_EQ(said.find(Expand(s, project)), std::string::npos) << said;
  }

  qtest::ScratchDir scratch_{"quillon-full-disk"};
  std::string dir_, pb_, ul_;
};

TEST_F(FullDiskTest, EveryToolAndEveryWriteOfQuillonsOnAFullDiskSaysSoAndNamesTheFolder) {
  const std::string headline = "the disk is full or the disk quota is exceeded";
  const Case cases[] = {
      {.what = "fasm writing its object",
       .args = {"--fasm", "$Tfasm", "--jobs", "1"},
       .status = 50,
       .says = {headline, "fasm writing $POBJ/", ".o failed: the disk is full in $POBJ/."},
       .never_says = {"stopped from outside", "The assembler (fasm) failed"}},
      {.what = "the compiler writing its output",
       .args = {"--compiler", "$Tpbcompiler"},
       .status = 50,
       .says = {headline, "The compiler writing its output failed: the disk is full in $P."},
       .never_says = {"Correct the source"}},
      {.what = "the archiver writing the archive",
       .args = {"--ar", "$Tar"},
       .status = 50,
       .says = {headline, "$Tar writing $PLIB/MathTools.a failed: the disk is full in $PLIB/.",
                "No space left on device"},
       .never_says = {"check the archiver (ar) path"}},
      {.what = "the library maker writing the library",
       .installation_small = true,
       .args = {"--libmaker", "$Tpblibrarymaker"},
       .status = 50,
       .says = {headline, "The library maker writing $ULmathtools failed: the disk is full in $UL."},
       .never_says = {"did not install the library"}},
      {.what = "the library maker on a full disk leaves the earlier library in place",
       .installation_small = true,
       .old_library = true,
       .args = {"--libmaker", "$Tpblibrarymaker"},
       .status = 50,
       .says = {"The library maker writing $ULmathtools failed: the disk is full in $UL."}},
      {.what = "the build log at the end of a build that installed its library",
       .args = {"--ar", "$Tthen-fill/ar", "--log", "-q"},
       .says = {"quillon-build: The build log $PLOGS/Log_", ".log could not be written: the disk is full."},
       .installed = true},
      {.what = "the kept copy of the installed library",
       .filled_at_start = true,
       .old_library = true,
       .args = {},
       .status = 50,
       .says = {headline,
                "The installed file $ULmathtools cannot be copied to $P.quillon-kept: the disk is full."},
       .never_says = {"could not be moved aside"}},
      {.what = "the build record",
       .filled_at_start = true,
       .args = {},
       .status = 50,
       .says = {headline, "The build record $P.quillon-build cannot be written: the disk is full."}},
      {.what = "a work folder's mark (room for the build record only)",
       .filled_at_start = true,
       .room = 4096,
       .args = {},
       .status = 7,
       .says = {"$PBAT/.quillon-work-folder cannot be written: the disk is full."}},
  };
  int number = 0;
  for (const Case& c : cases) Check(c, number++);
}

}  // namespace
