// quillon-build as recipes of a parallel GNU make: the assembler runs of all
// the builds together stay within the job slots make hands out, and every
// slot goes back to make.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;

class JobserverMakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    fs::create_directories(dir_ + "prefs/Prefs");
    // An assembler that counts the runs going in all builds together (under
    // a lock: mkdir is atomic) and keeps the highest count, then assembles.
    const std::string lock = dir_ + "lock";
    const std::string take_lock = "until mkdir '" + lock + "' 2>/dev/null; do sleep 0.001; done";
    const std::string drop_lock = "rmdir '" + lock + "'";
    const std::string going = dir_ + "going";
    const std::string peak = dir_ + "peak";
    std::ofstream(going) << "0\n";
    std::ofstream(peak) << "0\n";
    fasm_ = dir_ + "fasm";
    std::ofstream(fasm_) << "#!/bin/sh\n"
                         << take_lock << "\n"
                         << "n=$(($(cat '" << going << "') + 1)); echo $n > '" << going << "'\n"
                         << "[ $n -gt $(cat '" << peak << "') ] && echo $n > '" << peak << "'\n"
                         << drop_lock << "\n"
                         << "sleep 0.05\n"
                         << "/usr/bin/fasm \"$@\"; status=$?\n"
                         << take_lock << "\n"
                         << "echo $(($(cat '" << going << "') - 1)) > '" << going << "'\n"
                         << drop_lock << "\n"
                         << "exit $status\n";
    chmod(fasm_.c_str(), 0755);
  }

  // A makefile building `libraries` libraries of twelve procedures each, one
  // recipe each, every build allowed eight assembler runs at once; with
  // `recursive` the recipes are marked "+", which makes make 4.3 hand its
  // jobserver on.
  void WriteMakefile(int libraries, bool recursive) {
    std::ofstream make(dir_ + "Makefile");
    std::string all = "all:";
    for (int lib = 0; lib < libraries; ++lib) all += " lib" + std::to_string(lib);
    make << all << "\n";
    for (int lib = 0; lib < libraries; ++lib) {
      const std::string name = "Lib" + std::to_string(lib);
      const std::string inst = dir_ + "inst" + std::to_string(lib) + "/";
      const RunResult laid = LayStandinInstallation(inst, QUILLON_STANDIN_DIR);
      ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
      std::ofstream source(dir_ + name + ".pb");
      for (int k = 0; k < 12; ++k) {
        source << "ProcedureDLL Add" << k << "(a, b)\n  ProcedureReturn a + b + " << k << "\nEndProcedure\n";
      }
      make << "lib" << lib << ":\n\t" << (recursive ? "+" : "") << QUILLON_BUILD_EXE << " userlib " << dir_
           << name << ".pb --purebasic " << inst << " --fasm " << fasm_ << " --project-dir " << dir_ << "proj"
           << lib << "/ --prefs " << dir_ << "prefs --jobs 8 -q\n";
    }
  }

  RunResult Make(int jobs) {
    RunOptions options;
    options.dir = dir_;
    options.env = {{"HOME", dir_}, {"MAKEFLAGS", ""}, {"MFLAGS", ""}};
    return RunCapture({"make", "-j" + std::to_string(jobs), "--no-print-directory"}, options);
  }

  int Peak() { return std::atoi(ReadFile(dir_ + "peak").c_str()); }

  qtest::ScratchDir scratch_{"quillon-jobserver"};
  std::string dir_, fasm_;
};

TEST_F(JobserverMakeTest, AssemblerRunsOfAllBuildsStayWithinMakesSlots) {
  // Two builds on four slots: each has its implicit slot and may take the
  // two left; without the jobserver sixteen runs could go at once.
  WriteMakefile(2, true);
  const RunResult made = Make(4);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  // make checks at its end that every slot came back and says so otherwise.
  EXPECT_EQ(made.err.find("jobserver"), std::string::npos) << made.err;
  EXPECT_GE(Peak(), 1);
  EXPECT_LE(Peak(), 4);
  EXPECT_EQ(ReadFile(dir_ + "going"), "0\n");
  for (int lib = 0; lib < 2; ++lib) {
    EXPECT_TRUE(fs::exists(dir_ + "inst" + std::to_string(lib) + "/purelibraries/userlibraries/lib" +
                           std::to_string(lib)));
  }
}

TEST_F(JobserverMakeTest, DescriptorNumbersMakeDidNotPassOnAreLeftAlone) {
  // Without "+" make 4.3 closes its jobserver's descriptors in the recipe
  // but still names them in MAKEFLAGS; the builds run as without a make.
  WriteMakefile(2, false);
  const RunResult made = Make(2);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_EQ(made.err.find("jobserver"), std::string::npos) << made.err;
  for (int lib = 0; lib < 2; ++lib) {
    EXPECT_TRUE(fs::exists(dir_ + "inst" + std::to_string(lib) + "/purelibraries/userlibraries/lib" +
                           std::to_string(lib)));
  }
}

}  // namespace
