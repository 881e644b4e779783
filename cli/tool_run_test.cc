// The headless command and the tools it starts: an interruption stops the
// running tool with everything it started, a tool's output too large for
// memory is a clean failure, and the library maker gets the compiler's
// environment.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "core/result_codes.h"
#include "core/process_test_support.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;

// The temporary stream is destroyed at the end of its statement, so the script is complete and
// closed before chmod makes it executable and before a test starts it.
void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    inst_ = dir_ + "inst/";
    const RunResult laid = LayStandinInstallation(inst_, QUILLON_STANDIN_DIR);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    fs::create_directories(dir_ + "tools");
    fs::create_directories(dir_ + "prefs/Prefs");
    const std::string testdata = std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/bad_input/";
    fs::copy_file(testdata + "fixture.asm", dir_ + "tools/fixture.asm");
    source_ = dir_ + "Tool.pb";
    std::ofstream(source_) << "ProcedureDLL Add(a, b)\n  ProcedureReturn a + b\nEndProcedure\n";
  }

  // quillon-build userlib with `compiler` and `libmaker` (defaults: the
  // stand-in's), HOME in the scratch folder; `prefix` goes in front of the
  // command (a shell that limits it, say).
  std::vector<std::string> Command(const std::string& compiler, std::string libmaker = "",
                                   std::vector<std::string> prefix = {}) const {
    if (libmaker.empty()) libmaker = inst_ + "compilers/pblibrarymaker";
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {QUILLON_BUILD_EXE, "userlib", source_, "--purebasic", inst_, "--compiler", compiler,
                             "--fasm", inst_ + "compilers/fasm", "--ar", "/usr/bin/ar", "--libmaker", libmaker,
                             "--project-dir", dir_ + "proj/", "--prefs", dir_ + "prefs", "-q"});
    return args;
  }
  RunOptions Options() const {
    RunOptions options;
    options.env = {{"HOME", dir_}};
    return options;
  }

  qtest::ScratchDir scratch_{"quillon-tool-run"};
  // dir_ and inst_ end with a slash, so paths are built by plain appending.
  std::string dir_, inst_, source_;
};

TEST_F(ToolRunTest, InterruptionStopsTheCompilerAndWhatItStartedAndSaysSo) {
  // The compiler leaves a child that would sleep for ten minutes and then
  // waits for it; both must be gone when quillon-build has ended. What it
  // wrote before (its banner) is no failure detail of a cancelled build.
  const std::string compiler = dir_ + "tools/pbcompiler";
  WriteScript(compiler,
              "echo 'PureBasic test compiler (Linux - x86)'\n"
              "here=$(/usr/bin/dirname \"$0\")\n"
              "sleep 600 &\n"
              "echo $! > \"$here/child.pid\"\n"
              "echo $$ > \"$here/compiler.pid\"\n"
              "wait");
  struct Case {
    int signal;
    int status;
  } const cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::error_code ignored;
    fs::remove(dir_ + "tools/child.pid", ignored);
    fs::remove(dir_ + "tools/compiler.pid", ignored);
    RunningProgram build(Command(compiler), Options());
    ASSERT_TRUE(build.started());
    const pid_t compiler_pid = PidFromFile(dir_ + "tools/compiler.pid");
    ASSERT_GT(compiler_pid, 0);
    const pid_t child_pid = PidFromFile(dir_ + "tools/child.pid");
    ASSERT_GT(child_pid, 0);
    ASSERT_EQ(kill(build.pid(), c.signal), 0);
    const RunResult run = build.Finish();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind("quillon-build: The build was cancelled.", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(StopsRunning(compiler_pid));
    EXPECT_TRUE(StopsRunning(child_pid));
    EXPECT_FALSE(fs::exists(inst_ + "purelibraries/userlibraries/tool"));
  }
}

TEST_F(ToolRunTest, AHugeCompilerLineUnderAMemoryLimitIsAnOutOfMemoryFailure) {
  if (kSanitized) GTEST_SKIP() << "address-space limit and sanitizer shadow memory do not mix";
  // One 700 MB line where quillon-build may use 600 MB of address space.
  const std::string compiler = dir_ + "tools/pbcompiler";
  WriteScript(compiler, "head -c 700000000 /dev/zero | tr '\\0' x; echo; echo \"- Feel the ..PuRe.. Power -\"");
  const RunResult run = RunCapture(
      Command(compiler, "", {"/bin/sh", "-c", "ulimit -v 600000 && exec \"$0\" \"$@\""}), Options());
  EXPECT_EQ(run.status, kResultOutOfMemory) << run.err;
  EXPECT_NE(run.err.find("did not fit in memory"), std::string::npos) << run.err;
}

TEST_F(ToolRunTest, TheLibraryMakerGetsTheCompilersEnvironment) {
  const std::string compiler = dir_ + "tools/pbcompiler";
  fs::copy_file(std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/bad_input/pbcompiler.sh", compiler);
  fs::permissions(compiler, fs::perms::owner_all);
  const std::string libmaker = dir_ + "tools/pblibrarymaker";
  // Records the two variables on one line each, next to the script. dirname has an absolute path
  // because PATH is itself under test.
  WriteScript(libmaker, "printf '%s\\n%s\\n' \"$PUREBASIC_HOME\" \"$PATH\" > \"$(/usr/bin/dirname \"$0\")/env.txt\"");
  RunOptions options = Options();
  // A different value in the caller's environment: if it were merely inherited, the comparison
  // with inst_ would fail.
  options.env.push_back({"PUREBASIC_HOME", "/elsewhere/"});
  // The result is not checked, since this library maker only records its environment and makes no
  // library.
  RunCapture(Command(compiler, libmaker), options);
  std::istringstream env(ReadFile(dir_ + "tools/env.txt"));
  std::string home, path;
  std::getline(env, home);
  std::getline(env, path);
  EXPECT_EQ(home, inst_);
  // Takes the last PATH entry, or the whole text when there is no colon, as npos + 1 is 0. inst_
  // already ends with a slash, so the expected text contains "//compilers".
  EXPECT_EQ(path.substr(path.rfind(':') + 1), inst_ + "/compilers");
}

}  // namespace
