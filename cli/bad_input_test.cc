// Bad input through the headless command: every case ends in a clear error
// (or the build it asked for), nothing the user did not ask for is deleted
// or changed, and no text of a path or name is ever run as a command.
//
// Each test lays a scratch installation (standin/make_installation.sh), a
// stand-in compiler script that records its arguments and leaves a small
// assembly, and runs the real quillon-build with HOME in the scratch folder.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "cli/cli_build.h"
#include "core/result_codes.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;
using qtest::WriteFile;

const char kSourceText[] = "ProcedureDLL Add(a, b)\n  ProcedureReturn a + b\nEndProcedure\n";

struct Outcome {
  int status = -1;  // exit status (128 + the signal that ended the command)
  std::string err;
};

class BadInputTest : public ::testing::Test {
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
    compiler_ = dir_ + "tools/pbcompiler";
    fs::copy_file(testdata + "pbcompiler.sh", compiler_);
    fs::permissions(compiler_, fs::perms::owner_all);
    fs::copy_file(testdata + "fixture.asm", dir_ + "tools/fixture.asm");
    source_ = dir_ + "Tool.pb";
    WriteFile(source_, kSourceText);
  }

  // The tool options of a build that works: the scratch installation, the
  // recording compiler, the system's fasm and the stand-in library maker.
  std::vector<std::string> Tools() const {
    return {"--purebasic", inst_, "--compiler", compiler_, "--fasm", inst_ + "compilers/fasm",
            "--ar", "/usr/bin/ar", "--libmaker", inst_ + "compilers/pblibrarymaker"};
  }

  // Runs quillon-build `kind` `source` with the options in `extra`, HOME
  // in the scratch folder and PATH as given (default: ours).
  Outcome Build(const std::string& source, std::vector<std::string> extra, const char* path_variable = nullptr,
                const char* kind = "userlib") {
    std::vector<std::string> args = {QUILLON_BUILD_EXE, kind, source};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--prefs", dir_ + "prefs", "-q"});
    RunOptions run_options;
    run_options.env = {{"HOME", dir_}, {"PATH", path_variable ? path_variable : getenv("PATH")}};
    const RunResult result = RunCapture(args, run_options);
    Outcome run;
    run.status = result.status;
    run.err = result.err;
    return run;
  }

  std::vector<std::string> CompilerArguments() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir_ + "tools/args.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::vector<std::string> InstalledUserLibraries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inst_ + "purelibraries/userlibraries")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Every path below the scratch folder (but the command's own error
  // output), to show that nothing appeared or went.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename() != "stderr.txt") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Makes the compiler run `commands` (sh, in the project folder) after it
  // has written the assembly, before it says it succeeded.
  void CompilerAlsoRuns(const std::string& commands) const {
    std::string script = ReadFile(std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/bad_input/pbcompiler.sh");
    const size_t success = script.find("echo \"- Feel");
    script.insert(success, commands + "\n");
    // A killed build's leftover may be starting the old compiler just now,
    // which makes writing it in place fail; the next build would then run
    // the old script.
    ASSERT_TRUE(qtest::ReplaceFileByRename(compiler_, script, 0700)) << compiler_;
  }

  // A folder of the user's that an attack aims at: two files, one in a
  // subfolder, all names with a dot as the work files have.
  std::string Victim(const std::string& name) const {
    const std::string victim = dir_ + name + "/";
    fs::create_directories(victim + "sub.d");
    WriteFile(victim + "a.txt", "precious");
    WriteFile(victim + "sub.d/b.txt", "precious too");
    return victim;
  }
  static bool VictimIntact(const std::string& victim) {
    return ReadFile(victim + "a.txt") == "precious" && ReadFile(victim + "sub.d/b.txt") == "precious too";
  }

  std::string UserLibrary() const { return inst_ + "purelibraries/userlibraries/tool"; }

  // Starts a build with `options` and the tool option `tool` set to
  // `program`, and kills it with SIGKILL once `written` holds a line (the
  // program got that far).
  void KillWhenWritten(const std::vector<std::string>& options, const std::string& tool,
                       const std::string& program, const std::string& written) const;

  qtest::ScratchDir scratch_{"quillon-bad-input"};
  std::string dir_, inst_, compiler_, source_;
};

long long SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

// Waits until no process mentions `text` in its command line any more: the
// tools a killed build had started end on their own, and must not write into
// the project folder while the next build runs.
void WaitForProcessesMentioning(const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) continue;
      if (ReadFile(entry.path().string() + "/cmdline").find(text) != std::string::npos) found = true;
    }
    if (!found) return;
    usleep(10000);
  }
  ADD_FAILURE() << "processes of a killed build still run";
}

// Whether `pid` is a process that runs (not a zombie, not gone).
bool Running(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits until the file at `path` holds `text` (a tool or build got that far).
bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 3000; ++i) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// The process ids listed one a line in `path`.
std::vector<pid_t> PidsIn(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream in(ReadFile(path));
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

void BadInputTest::KillWhenWritten(const std::vector<std::string>& options, const std::string& tool,
                                   const std::string& program, const std::string& written) const {
  std::vector<std::string> args = {QUILLON_BUILD_EXE, "userlib", source_};
  args.insert(args.end(), options.begin(), options.end());
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == tool) args[i + 1] = program;
  }
  args.insert(args.end(), {"--prefs", dir_ + "prefs", "-q"});
  // Not RunningProgram: its runner would stop what the killed build left.
  const pid_t pid = StartUnsupervised(args);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForText(written, "\n"));
  kill(pid, SIGKILL);
  WaitUnsupervised(pid);
}

// Runs `prepare` in a child process that has become the user "nobody", as
// another local user of the machine would; true when it ended well.
bool AsAnotherUser(const std::function<bool()>& prepare) {
  const pid_t child = fork();
  if (child == 0) {
    const bool done = setgid(65534) == 0 && setuid(65534) == 0 && prepare();
    _exit(done ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(BadInputTest, ASourcePathWithBlanksQuotesDollarsAndBackquotesReachesTheCompilerUnchanged) {
  // Nothing in the name may run: a shell would create the two marker files.
  const std::string folder = dir_ + "my 'odd' $HOME `touch marker1` $(touch marker2)/";
  fs::create_directories(folder);
  const std::string source = folder + "Tool $USER `x`.pb";
  fs::copy_file(source_, source);
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--name", "Tool", "--project-dir", dir_ + "proj dir $x/"});
  const Outcome run = Build(source, options);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> args = CompilerArguments();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], "[" + source + "]");
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
  EXPECT_EQ(ReadFile(source), ReadFile(source_));
  for (const std::string& path : Tree()) {
    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name != "marker1" && name != "marker2") << path;
  }
}

TEST_F(BadInputTest, UnsafeLibraryNamesAreRefusedBeforeAnythingIsTouched) {
  // A library that the refused names could reach: "tool" beside them.
  WriteFile(inst_ + "purelibraries/userlibraries/tool", "installed before");
  WriteFile(dir_ + "keep.txt", "user file");
  struct Case {
    const char* option;
    const char* value;
  };
  const Case cases[] = {
      {"--name", "../keep.txt"}, {"--name", "a/b"},   {"--name", ".."},
      {"--name", "."},           {"--name", "x\"y"},  {"--name", "\"; rm -r x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const std::vector<std::string> before = Tree();
    std::vector<std::string> options = Tools();
    options.insert(options.end(), {c.option, c.value, "--project-dir", dir_ + "proj/"});
    const Outcome run = Build(source_, options);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_NE(run.err.find("The library name cannot be used"), std::string::npos) << run.err;
    EXPECT_EQ(Tree(), before);  // no project folder, no installed file gone
  }
  EXPECT_EQ(ReadFile(inst_ + "purelibraries/userlibraries/tool"), "installed before");
  EXPECT_EQ(ReadFile(dir_ + "keep.txt"), "user file");
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, UnsafeResidentOutputNamesAreRefusedBeforeAnythingIsTouched) {
  // (A user library's output name is its library name, checked above.)
  WriteFile(inst_ + "residents/tool", "resident before");
  for (const char* name : {"../tool", "a/b", "..", "x\"y"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> options = Tools();
    options.insert(options.end(), {"--output", name, "--project-dir", dir_ + "res/"});
    const Outcome run = Build(source_, options, nullptr, "resident");
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_NE(run.err.find("The output file name cannot be used"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ + "res"));
  }
  EXPECT_EQ(ReadFile(inst_ + "residents/tool"), "resident before");
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, ASourceNameWithADoubleQuoteIsRefusedAsALibraryName) {
  // The library name comes from the source name by default.
  const std::string source = dir_ + "a\"b.pb";
  fs::copy_file(source_, source);
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  Outcome run = Build(source, options);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_NE(run.err.find("double quote"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ + "proj"));
  // With a usable name the check still refuses the path, which the
  // compiler's parameter text could not carry.
  options.insert(options.end(), {"--name", "Tool"});
  run = Build(source, options);
  EXPECT_EQ(run.status, kExitUsage) << run.err;
  EXPECT_NE(run.err.find("The path of the source file holds a double quote"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ + "proj"));
  EXPECT_TRUE(CompilerArguments().empty());
  EXPECT_EQ(ReadFile(source), ReadFile(source_));
}

TEST_F(BadInputTest, ToolsThatAreMissingNotExecutableOrFoldersEndInAClearError) {
  // Not executable: a copy of the tool with mode 0644. Folders named like the tool.
  fs::create_directories(dir_ + "noexec");
  for (const char* tool : {"pbcompiler", "fasm", "pblibrarymaker"}) {
    const std::string from = std::string(tool) == "pbcompiler" ? compiler_ : inst_ + "compilers/" + tool;
    fs::copy_file(fs::canonical(from), dir_ + "noexec/" + tool);
    fs::permissions(dir_ + "noexec/" + tool, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir_ + "folders/" + tool);
  }
  struct Case {
    const char* option;
    std::string path;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--compiler", dir_ + "missing/pbcompiler", 64,
       "The compiler (pbcompiler) is not valid. " + dir_ + "missing/pbcompiler does not exist.\n"},
      {"--compiler", dir_ + "folders/pbcompiler", 64,
       "The compiler (pbcompiler) is not valid. " + dir_ + "folders/pbcompiler is empty or is not a file.\n"},
      {"--compiler", dir_ + "noexec/fasm", 64,
       "The compiler (pbcompiler) is not valid. " + dir_ +
           "noexec/fasm is not this tool: its file name must be "
           "pbcompiler.\n"},
      {"--compiler", dir_ + "noexec/pbcompiler", 13, "could not be started"},
      {"--fasm", dir_ + "missing/fasm", 64,
       "The assembler (fasm) is not valid. " + dir_ + "missing/fasm does not exist.\n"},
      {"--fasm", dir_ + "folders/fasm", 64,
       "The assembler (fasm) is not valid. " + dir_ + "folders/fasm is empty or is not a file.\n"},
      {"--fasm", dir_ + "noexec/fasm", 19, "could not be started"},
      {"--libmaker", dir_ + "missing/pblibrarymaker", 25, "could not be started"},
      {"--libmaker", dir_ + "folders/pblibrarymaker", 25, "could not be started"},
      {"--libmaker", dir_ + "noexec/pblibrarymaker", 25, "could not be started"},
      {"--purebasic", dir_ + "missing/", 64, "The PureBasic folder " + dir_ + "missing/ does not exist."},
      {"--purebasic", dir_ + "folders/", 64,
       "The folder " + dir_ + "folders/ is not a PureBasic installation: it has no purelibraries/."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.path);
    std::vector<std::string> options = Tools();
    for (size_t i = 0; i + 1 < options.size(); ++i) {
      if (options[i] == c.option) options[i + 1] = c.path;
    }
    options.insert(options.end(), {"--project-dir", dir_ + "proj" + std::to_string(n++) + "/"});
    const Outcome run = Build(source_, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_TRUE(InstalledUserLibraries().empty());
  EXPECT_EQ(ReadFile(source_), kSourceText);
}

TEST_F(BadInputTest, TheConfiguredArchiverIsUsedWhateverThePathHolds) {
  // The archiver is the configured one (--ar), not one found through PATH:
  // with nothing on the path the library is still built and installed.
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  const Outcome run = Build(source_, options, "/nonexistent");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(InstalledUserLibraries().empty());
}

TEST_F(BadInputTest, AProjectFolderThatCannotBeCreatedEndsTheBuildAndLeavesTheBlockerAlone) {
  // A regular file where a folder of the path would have to be.
  WriteFile(dir_ + "blocker", "not a folder");
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "blocker/proj/"});
  const Outcome run = Build(source_, options);
  EXPECT_EQ(run.status, kResultProjectDirNotCreated) << run.err;
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(ReadFile(dir_ + "blocker"), "not a folder");
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, TheSameBuildTwiceReplacesOnlyItsOwnFiles) {
  // The work folders are the build's own; a file of the user's in the
  // project folder itself survives a second build.
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  ASSERT_EQ(Build(source_, options).status, 0);
  WriteFile(dir_ + "proj/notes.txt", "mine");
  const Outcome again = Build(source_, options);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir_ + "proj/notes.txt"), "mine");
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, AWorkFolderThatIsALinkToAnotherFolderIsRefusedAndTheFolderSurvives) {
  // The link in place of a work folder of an earlier build.
  struct Case {
    const char* kind;
    const char* folder;
  };
  const Case cases[] = {{"userlib", "ASM"}, {"userlib", "OBJ"}, {"userlib", "LIB"}, {"userlib", "BAT"},
                        {"userlib", "LOGS"}, {"resident", "BAT"}, {"resident", "LOGS"}};
  WriteFile(UserLibrary(), "old library");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.folder);
    const std::string victim = Victim("victim" + std::to_string(n));
    const std::string project = dir_ + "proj" + std::to_string(n++) + "/";
    fs::create_directories(project);
    fs::create_directory_symlink(victim, project + c.folder);
    std::vector<std::string> options = Tools();
    options.insert(options.end(), {"--project-dir", project, "--log", "--script"});
    const Outcome run = Build(source_, options, nullptr, c.kind);
    EXPECT_EQ(run.status, kResultWorkFolderUnsafe) << run.err;
    EXPECT_NE(run.err.find(project + c.folder + "/ is a symbolic link"), std::string::npos) << run.err;
    EXPECT_TRUE(VictimIntact(victim));
    EXPECT_TRUE(fs::is_symlink(project + c.folder));
  }
  EXPECT_EQ(ReadFile(UserLibrary()), "old library");
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, AnotherUserCannotPrepareTheProjectFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // A shared folder like /tmp: root's, sticky, writable by all.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string tmp = dir_ + "tmp/";
  fs::create_directories(tmp);
  fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
  const std::string victim = Victim("Documents");
  struct Case {
    const char* what;
    std::function<bool()> prepare;
    std::string project;
    std::string named;  // the folder the refusal names
  };
  const Case cases[] = {
      {"the shared parent of the project folders, with a link for ASM/",
       [&] {
         return mkdir((tmp + "Quillon").c_str(), 0777) == 0 && chmod((tmp + "Quillon").c_str(), 0777) == 0 &&
                mkdir((tmp + "Quillon/Tool").c_str(), 0777) == 0 &&
                symlink(victim.c_str(), (tmp + "Quillon/Tool/ASM").c_str()) == 0;
       },
       tmp + "Quillon/Tool/", tmp + "Quillon/"},
      {"the user's own folder, made before the user's first build",
       [&] { return mkdir((tmp + "Quillon-victim").c_str(), 0755) == 0; }, tmp + "Quillon-victim/Tool/",
       tmp + "Quillon-victim/"},
      {"a link in the user's folder's place",
       [&] { return symlink(victim.c_str(), (tmp + "Quillon-linked").c_str()) == 0; }, tmp + "Quillon-linked/Tool/",
       tmp + "Quillon-linked"},
  };
  WriteFile(UserLibrary(), "old library");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(AsAnotherUser(c.prepare));
    std::vector<std::string> options = Tools();
    options.insert(options.end(), {"--project-dir", c.project});
    const Outcome run = Build(source_, options);
    EXPECT_EQ(run.status, kResultProjectDirNotOwn) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nobody"), std::string::npos) << run.err;
    EXPECT_TRUE(VictimIntact(victim));
    EXPECT_EQ(ReadFile(UserLibrary()), "old library");
  }
  EXPECT_TRUE(CompilerArguments().empty());
  // The user's own folder in the same shared place is fine.
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", tmp + "Quillon-root/Tool/"});
  const Outcome run = Build(source_, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::status(tmp + "Quillon-root").permissions(), fs::perms::owner_all);
}

TEST_F(BadInputTest, AnAclThatLetsAnotherUserWriteAboveTheProjectFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // Mode 0700 with "user:nobody:rwx" on the folder above: the mode shows
  // 0770, the group is the user's own, and nobody could swap the project
  // folder in the middle of the build.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string shared = dir_ + "shared/";
  fs::create_directories(shared + "proj");
  fs::permissions(shared, fs::perms::owner_all);
  ASSERT_TRUE(qtest::GrantByAcl(shared, ACL_USER, qtest::kUnprivilegedId)) << "the file system takes no ACL";
  ASSERT_TRUE(AsAnotherUser([&] { return mkdir((shared + "theirs").c_str(), 0700) == 0; }));
  WriteFile(UserLibrary(), "old library");
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", shared + "proj/"});
  const Outcome run = Build(source_, options);
  EXPECT_EQ(run.status, kResultProjectDirNotOwn) << run.err;
  EXPECT_NE(run.err.find("Other users may write in the folder " + shared), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the user nobody (uid 65534) through an ACL entry"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(UserLibrary()), "old library");
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, APrefsFolderOfAnotherUserInTheWorkingDirectoryChoosesNoTool) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // A shared project folder of nobody's, with a Prefs/ whose path profile
  // names an assembler of theirs; the user builds there with a profile of
  // the same name of their own.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string shared = dir_ + "shared/";
  fs::create_directories(shared);
  ASSERT_EQ(chown(shared.c_str(), qtest::kUnprivilegedId, qtest::kUnprivilegedId), 0);
  const std::string marker = dir_ + "tools/ran-as-victim";
  const auto profile = [&](const std::string& fasm) {
    return "[PATH]\nPureBasic = " + inst_ + "\nPBCompiler = " + compiler_ + "\nPBFasm = " + fasm +
           "\nPBObj2Lib = /usr/bin/ar\nPBLibMaker = " + inst_ + "compilers/pblibrarymaker\n";
  };
  ASSERT_TRUE(AsAnotherUser([&] {
    const std::string evil = shared + "fasm";
    WriteFile(evil,
              "#!/bin/sh\n/usr/bin/id -u > '" + marker + "'\nexec '" + inst_ + "compilers/fasm' \"$@\"\n");
    return chmod(evil.c_str(), 0755) == 0 && mkdir((shared + "Prefs").c_str(), 0755) == 0 &&
           (WriteFile(shared + "Prefs/QuillonGUI_Prefs.ini", "[Main]\n"),
            WriteFile(shared + "Prefs/Profile_Default.ini", profile(evil)), true);
  }));
  fs::create_directories(dir_ + ".config/quillon/Prefs");
  WriteFile(dir_ + ".config/quillon/Prefs/Profile_Default.ini", profile(inst_ + "compilers/fasm"));
  RunOptions run_options;
  run_options.dir = shared;
  run_options.env = {{"HOME", dir_}, {"PATH", getenv("PATH")}};
  const RunResult run = RunCapture({QUILLON_BUILD_EXE, "userlib", source_, "--path-profile", "Default",
                                    "--project-dir", dir_ + "proj/", "-q"},
                                   run_options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(run.err.find("The preferences folder " + shared + "Prefs/ is not used"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("belongs to nobody"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, LinksPlantedWhileTheBuildRunsAreNotWrittenThrough) {
  // After Step 0 has made the work folders, the compiler plants a link at
  // every work file's path: each to a file of the user's of its own.
  const std::string victim = Victim("victim");
  const std::string project = dir_ + "proj/";
  const char* targets[] = {"ASM/Add.asm", "ASM/Tool_Init.asm", "OBJ/Add.o", "LIB/Tool.desc", "LIB/Tool.a",
                           "BAT/Script.sh"};
  std::string plant;
  for (const char* target : targets) {
    const std::string file = victim + fs::path(target).filename().string() + ".victim";
    WriteFile(file, "precious");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    plant += "/bin/rm -f '" + std::string(target) + "'; /bin/ln -s '" + file + "' '" + target + "'\n";
  }
  // The log's name holds the second the build started.
  const std::string log_victim = victim + "log.victim";
  WriteFile(log_victim, "precious");
  plant += "now=$(/bin/date +%s); for k in 0 1 2 3; do /bin/ln -s '" + log_victim +
           "' \"LOGS/Log_$(/bin/date -d @$((now - k)) +%Y_%m_%d_%H_%M_%S).log\"; done\n";
  CompilerAlsoRuns(plant);
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", project, "--log", "--script"});
  const Outcome run = Build(source_, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(log_victim), "precious");
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const std::string file = victim + fs::path(target).filename().string() + ".victim";
    EXPECT_EQ(ReadFile(file), "precious");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // The build made its own files in their place.
  for (const char* made : {"ASM/Add.asm", "OBJ/Add.o", "LIB/Tool.desc", "LIB/Tool.a"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project + made))) << made;
  }
  EXPECT_NE(ReadFile(project + "LIB/Tool.desc").find("Add"), std::string::npos);
  EXPECT_TRUE(VictimIntact(victim));
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, AProjectFolderExchangedMidBuildGetsNothingIntoTheLibrary) {
  // Someone who may write above the project folder swaps it, while the
  // compiler runs, for a folder of their own: work folders, an assembly of
  // their choosing and an extra object in OBJ/. Without the held folder the
  // installed library would hold their object, and what the build still
  // does in the step that was running and when it stops (removing the
  // compiler's executable, writing its log, dropping the copy of the
  // installed library and the build record) would happen in their folder.
  std::vector<std::string> options = Tools();
  const std::string project = dir_ + "proj/";
  options.insert(options.end(), {"--project-dir", project, "--log", "--script"});
  ASSERT_EQ(Build(source_, options).status, 0);
  const std::string installed = ReadFile(UserLibrary());
  const auto logs = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "LOGS"))
      names.push_back(entry.path().filename());
    return names;
  };
  ASSERT_EQ(logs(project).size(), 1u);
  const std::string theirs = dir_ + "theirs/";
  for (const char* folder : {"ASM", "BAT", "LIB", "LOGS", "OBJ"}) fs::create_directories(theirs + folder);
  fs::copy_file(project + "OBJ/Add.o", theirs + "OBJ/Planted.o");
  fs::copy_file(dir_ + "tools/fixture.asm", theirs + "purebasic.asm");
  const std::string executable = "ASM/" + fs::path(source_).stem().string() + ".exe";
  // At the executable's path in their folder: a link to a file of the user's,
  // which a compiler given the ordinary path would write through.
  const std::string victim = Victim("victim");
  fs::create_symlink(victim + "a.txt", theirs + executable);
  // Files of the names under which a build keeps the installed library's
  // copy and its record: the stopped build drops its own, not these.
  const char* const kept_names[] = {".quillon-kept", ".quillon-build"};
  for (const char* name : kept_names) WriteFile(theirs + name, std::string("their ") + name);
  // The compiler says when it has written its assembly and waits for the
  // exchange. Then it writes its executable where -e says, as a compiler does.
  CompilerAlsoRuns(
      "/bin/touch '" + dir_ + "tools/compiled'\nn=0; while [ ! -e '" + dir_ +
      "tools/exchanged' ] && [ $n -lt 1000 ]; do /bin/sleep 0.01; n=$((n+1)); done\n"
      "exe=; previous=; for a in \"$@\"; do [ \"$previous\" = -e ] && exe=$a; previous=$a; done\n"
      "echo made > \"$exe\"");
  std::vector<std::string> args = {QUILLON_BUILD_EXE, "userlib", source_};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--prefs", dir_ + "prefs", "-q"});
  const pid_t pid = StartUnsupervised(args);
  ASSERT_GT(pid, 0);
  for (int n = 0; n < 1000 && !fs::exists(dir_ + "tools/compiled"); ++n) usleep(10000);
  ASSERT_TRUE(fs::exists(dir_ + "tools/compiled"));
  ASSERT_EQ(renameat2(AT_FDCWD, project.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
  WriteFile(dir_ + "tools/exchanged", "");
  // The next step finds the path leading elsewhere and stops.
  EXPECT_EQ(WaitUnsupervised(pid), 35);
  EXPECT_EQ(ReadFile(UserLibrary()), installed);
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
  // Their folder got no work of the build's: its assembly is still theirs,
  // no object was made in it.
  EXPECT_EQ(ReadFile(project + "purebasic.asm"), ReadFile(dir_ + "tools/fixture.asm"));
  EXPECT_FALSE(fs::exists(project + "OBJ/Add.o"));
  EXPECT_TRUE(fs::exists(project + "OBJ/Planted.o"));
  // What the build did after the exchange it did in the folder it held,
  // which now lies at their path: the compiler wrote its executable there
  // and the build removed it there, the log of the stopped build written
  // there; their folder kept its link and got no log, the user's file the
  // link leads to is untouched.
  EXPECT_TRUE(fs::is_symlink(project + executable));
  EXPECT_TRUE(VictimIntact(victim));
  EXPECT_TRUE(logs(project).empty());
  EXPECT_FALSE(fs::exists(theirs + executable));
  EXPECT_EQ(logs(theirs).size(), 2u);
  EXPECT_TRUE(fs::exists(theirs + "BAT/Script.sh"));
  EXPECT_FALSE(fs::exists(project + "BAT/Script.sh"));
  for (const char* name : kept_names) {
    EXPECT_EQ(ReadFile(project + name), std::string("their ") + name) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(theirs + name))) << name;
  }
}

TEST_F(BadInputTest, ASourceKeptInsideAWorkFolderIsRefusedBeforeAnythingIsDeleted) {
  struct Case {
    const char* kind;
    const char* folder;
  };
  const Case cases[] = {{"userlib", "ASM"}, {"userlib", "BAT"}, {"userlib", "LIB"}, {"userlib", "OBJ"},
                        {"resident", "BAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.folder);
    const std::string project = dir_ + "proj/";
    fs::remove_all(project);
    fs::create_directories(project + c.folder);
    const std::string source = project + c.folder + "/Tool.pb";
    WriteFile(source, kSourceText);
    WriteFile(project + c.folder + "/notes.txt", "also mine");
    std::vector<std::string> options = Tools();
    options.insert(options.end(), {"--project-dir", project});
    const Outcome run = Build(source, options, nullptr, c.kind);
    EXPECT_EQ(run.status, kResultSourceInWorkFolder) << run.err;
    EXPECT_NE(run.err.find(source), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(source), kSourceText);
    EXPECT_EQ(ReadFile(project + c.folder + "/notes.txt"), "also mine");
  }
  EXPECT_TRUE(CompilerArguments().empty());
}

TEST_F(BadInputTest, AFailedRebuildKeepsTheLibraryThatWasInstalled) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  ASSERT_EQ(Build(source_, options).status, 0);
  const std::string installed = ReadFile(UserLibrary());
  ASSERT_FALSE(installed.empty());
  // The compiler fails; then the library maker's folder cannot take the new library.
  CompilerAlsoRuns("exit 3");
  EXPECT_EQ(Build(source_, options).status, kResultCompilerFailed);
  EXPECT_EQ(ReadFile(UserLibrary()), installed);
  CompilerAlsoRuns("");
  const std::string no_install = dir_ + "tools/pblibrarymaker";
  WriteFile(no_install, "#!/bin/sh\nexit 0\n");
  fs::permissions(no_install, fs::perms::owner_all);
  std::vector<std::string> broken = options;
  for (size_t i = 0; i + 1 < broken.size(); ++i) {
    if (broken[i] == "--libmaker") broken[i + 1] = no_install;
  }
  EXPECT_EQ(Build(source_, broken).status, kResultLibraryNotInstalled);
  EXPECT_EQ(ReadFile(UserLibrary()), installed);
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, AnAsideFolderOfAnotherUserInASharedInstallationIsNeitherFollowedNorUsedNorDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // An installation shared by the users of the machine: its user-library
  // folder is writable by all and sticky, as /tmp is. Another user leaves an
  // aside folder there of the name older builds used, before the user's
  // builds: a folder all may write holding a library of theirs under the
  // user's library's name (what swapping any file that appears there would
  // leave), or a link to a folder of the user's with a file of that name.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string shared = inst_ + "purelibraries/userlibraries/";
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string aside = shared + ".quillon-previous";
  const std::string victim = Victim("Documents");
  WriteFile(victim + "tool", "a file of the user's");
  // A library maker that leaves a cut library and fails: the build puts the
  // library it found back.
  fs::create_directories(dir_ + "tools/cutting");
  const std::string cutting = dir_ + "tools/cutting/pblibrarymaker";
  WriteFile(cutting, "#!/bin/sh\n: > '" + UserLibrary() + "'\nexit 1\n");
  fs::permissions(cutting, fs::perms::owner_all);
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  std::vector<std::string> cut = options;
  for (size_t i = 0; i + 1 < cut.size(); ++i) {
    if (cut[i] == "--libmaker") cut[i + 1] = cutting;
  }
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a folder of the user's" : "a folder all may write");
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    fs::remove(UserLibrary(), ignored);
    ASSERT_TRUE(AsAnotherUser([&] {
      if (link) return symlink(victim.c_str(), aside.c_str()) == 0;
      return mkdir(aside.c_str(), 0777) == 0 && chmod(aside.c_str(), 0777) == 0 &&
             (WriteFile(aside + "/tool", "their library"), chmod((aside + "/tool").c_str(), 0666) == 0);
    }));
    // The first build installs; a rebuild whose library maker fails, one
    // whose compile fails and one that installs again follow.
    ASSERT_EQ(Build(source_, options).status, 0);
    const std::string installed = ReadFile(UserLibrary());
    ASSERT_FALSE(installed.empty());
    EXPECT_NE(installed, "their library");
    const Outcome failed = Build(source_, cut);
    EXPECT_EQ(failed.status, kResultLibraryNotInstalled) << failed.err;
    EXPECT_EQ(ReadFile(UserLibrary()), installed);
    CompilerAlsoRuns("exit 3");
    EXPECT_EQ(Build(source_, options).status, kResultCompilerFailed);
    EXPECT_EQ(ReadFile(UserLibrary()), installed);
    CompilerAlsoRuns("");
    EXPECT_EQ(Build(source_, options).status, 0);
    EXPECT_EQ(ReadFile(UserLibrary()), installed);
    // What the other user left is as it was, and so is what it leads to.
    struct stat st;
    ASSERT_EQ(lstat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(qtest::kUnprivilegedId));
    EXPECT_EQ(S_ISLNK(st.st_mode), link);
    EXPECT_EQ(S_ISDIR(st.st_mode), !link);
    if (!link) {
      EXPECT_EQ((st.st_mode & 0777), 0777u);
      EXPECT_EQ(ReadFile(aside + "/tool"), "their library");
      EXPECT_EQ(std::distance(fs::directory_iterator(aside), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(VictimIntact(victim));
    EXPECT_EQ(ReadFile(victim + "tool"), "a file of the user's");
    std::vector<std::string> names = InstalledUserLibraries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".quillon-previous", "tool"}));
  }
}

TEST_F(BadInputTest, ABuildKilledAtAnyPointLeavesTheCompleteLibraryInPlace) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  ASSERT_EQ(Build(source_, options).status, 0);
  const std::string library = ReadFile(UserLibrary());
  ASSERT_FALSE(library.empty());
  // A compiler that takes its time, so that the kills land in every step;
  // the library maker writes the new library over the old one, of the same
  // source, so the library is that one whenever the build is killed.
  CompilerAlsoRuns("/bin/sleep 0.$(( $$ % 3 ))");
  std::mt19937 random(19);
  std::uniform_int_distribution<int> delay_ms(0, 900);
  for (int round = 0; round < 60; ++round) {
    const int delay = delay_ms(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    std::vector<std::string> args = {QUILLON_BUILD_EXE, "userlib", source_};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--prefs", dir_ + "prefs", "-q"});
    // Not RunningProgram: its runner would stop what the killed build left
    // in its process group, which the next build must end.
    const pid_t pid = StartUnsupervised(args);
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delay) * 1000);
    kill(pid, SIGKILL);
    WaitUnsupervised(pid);
    // Whatever the moment, the complete library is in its place (the
    // library maker of the killed build may still be writing its new file
    // beside it).
    EXPECT_EQ(ReadFile(UserLibrary()), library);
    // A build that then fails first ends what the killed one left running;
    // then the library is alone in its folder.
    CompilerAlsoRuns("exit 3");
    {
      // What the build said, which compiler runs it saw and the compiler it
      // had: enough to tell a misjudged compile from a compiler that ran
      // another script than this one.
      const Outcome failing = Build(source_, options);
      EXPECT_EQ(failing.status, kResultCompilerFailed) << failing.err << "\ncompiler runs:\n"
                                                       << ReadFile(dir_ + "tools/args.log") << "\ncompiler:\n"
                                                       << ReadFile(compiler_);
    }
    EXPECT_EQ(ReadFile(UserLibrary()), library);
    EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
    WaitForProcessesMentioning(dir_ + "proj/");
    CompilerAlsoRuns("/bin/sleep 0.$(( $$ % 3 ))");
  }
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, ABuildKilledDuringTheLibraryMakersOwnWriteIsMendedByTheNextBuild) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  ASSERT_EQ(Build(source_, options).status, 0);
  const std::string library = ReadFile(UserLibrary());
  // A library maker that writes its output in place, half of it, and then
  // hangs until the build is killed.
  const std::string in_place = dir_ + "tools/pblibrarymaker";
  WriteFile(in_place, "#!/bin/sh\nhead -c 100 '" + UserLibrary() + "' > '" + UserLibrary() + ".cut'\n" +
                          "cat '" + UserLibrary() + ".cut' > '" + UserLibrary() + "'\nrm '" + UserLibrary() +
                          ".cut'\necho $$ > '" + dir_ + "libmaker.pid'\nexec /bin/sleep 60\n");
  fs::permissions(in_place, fs::perms::owner_all);
  KillWhenWritten(options, "--libmaker", in_place, dir_ + "libmaker.pid");
  const pid_t libmaker = PidsIn(dir_ + "libmaker.pid").at(0);
  EXPECT_TRUE(Running(libmaker));
  EXPECT_EQ(SizeOf(UserLibrary()), 100);
  // The next build (one that fails to compile) ends the library maker and
  // puts the kept copy back before it does anything else.
  CompilerAlsoRuns("exit 3");
  EXPECT_EQ(Build(source_, options).status, kResultCompilerFailed);
  EXPECT_FALSE(Running(libmaker));
  EXPECT_EQ(ReadFile(UserLibrary()), library);
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, NoToolOutlivesItsBuildNorALateObjectOfAKilledBuildTheNextOne) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  // A grandchild of the compiler in a session of its own, as a daemon makes.
  const std::string pid_file = dir_ + "grandchild.pid";
  CompilerAlsoRuns("/usr/bin/setsid /bin/sh -c 'echo $$ > " + pid_file + ".new; mv " + pid_file + ".new " +
                   pid_file + "; exec /bin/sleep 60' &\nwhile [ ! -s " + pid_file +
                   " ]; do /bin/sleep 0.01; done");
  ASSERT_EQ(Build(source_, options).status, 0);
  const pid_t grandchild = PidsIn(pid_file).at(0);
  EXPECT_FALSE(Running(grandchild));

  // An assembler that takes long and would write its object late into the
  // next build's OBJ/ if it were left running.
  CompilerAlsoRuns("");
  fs::create_directories(dir_ + "slow");
  const std::string slow_fasm = dir_ + "slow/fasm";
  WriteFile(slow_fasm, "#!/bin/sh\necho $$ >> '" + dir_ + "fasm.pids'\n/bin/sleep 30\necho late > '" + dir_ +
                           "proj/OBJ/late.o'\n");
  fs::permissions(slow_fasm, fs::perms::owner_all);
  KillWhenWritten(options, "--fasm", slow_fasm, dir_ + "fasm.pids");
  const std::vector<pid_t> left = PidsIn(dir_ + "fasm.pids");
  ASSERT_FALSE(left.empty());
  EXPECT_TRUE(Running(left[0]));
  ASSERT_EQ(Build(source_, options).status, 0);
  for (pid_t fasm : PidsIn(dir_ + "fasm.pids")) EXPECT_FALSE(Running(fasm)) << fasm;
  EXPECT_FALSE(fs::exists(dir_ + "proj/OBJ/late.o"));
}

TEST_F(BadInputTest, BuildsSideBySideWaitForEachOtherAndEveryResultIsTrue) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  ASSERT_EQ(Build(source_, options).status, 0);
  const std::string library = ReadFile(UserLibrary());
  // A build in a project folder named "fail" fails to compile.
  CompilerAlsoRuns("case \"$PWD\" in *fail*) exit 3;; esac");
  struct Case {
    const char* what;
    const char* first_project;
    const char* second_project;
    int first_status;
    int second_status;
  };
  const Case cases[] = {
      {"the same project folder twice", "proj/", "proj/", 0, 0},
      {"the same library from two project folders", "proj/", "other/", 0, 0},
      {"a good build beside a failing one", "proj/", "fail/", 0, 15},
      {"a failing build beside a good one", "fail/", "proj/", 15, 0},
  };
  for (int round = 0; round < 5; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      RunOptions run_options;
      run_options.env = {{"HOME", dir_}};
      const std::vector<std::string> tools = Tools();
      auto args = [&](const char* project) {
        std::vector<std::string> a = {QUILLON_BUILD_EXE, "userlib", source_};
        a.insert(a.end(), tools.begin(), tools.end());
        a.insert(a.end(), {"--project-dir", dir_ + project, "--prefs", dir_ + "prefs", "-q"});
        return a;
      };
      RunningProgram first(args(c.first_project), run_options);
      RunningProgram second(args(c.second_project), run_options);
      const RunResult one = first.Finish();
      const RunResult two = second.Finish();
      EXPECT_EQ(one.status, c.first_status) << one.err;
      EXPECT_EQ(two.status, c.second_status) << two.err;
      EXPECT_EQ(ReadFile(UserLibrary()), library);
      EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
    }
  }
}

TEST_F(BadInputTest, ASecondBuildWaitsSayingForWhomCanBeStoppedWhileWaitingOrRefusesWithNoWait) {
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", dir_ + "proj/"});
  // The first build's compiler waits for a sign from the test.
  CompilerAlsoRuns("echo started > '" + dir_ + "first.started'\nwhile [ ! -e '" + dir_ +
                   "go' ]; do /bin/sleep 0.01; done");
  std::vector<std::string> first_args = {QUILLON_BUILD_EXE, "userlib", source_};
  first_args.insert(first_args.end(), options.begin(), options.end());
  first_args.insert(first_args.end(), {"--prefs", dir_ + "prefs", "-q"});
  RunOptions run_options;
  run_options.env = {{"HOME", dir_}};
  RunningProgram first(first_args, run_options);
  ASSERT_TRUE(WaitForText(dir_ + "first.started", "started"));
  const std::string first_pid = std::to_string(first.pid());

  // Told not to wait, from the same project folder and from another one.
  for (const char* project : {"proj/", "other/"}) {
    std::vector<std::string> refused = Tools();
    refused.insert(refused.end(), {"--project-dir", dir_ + project, "--no-wait"});
    const Outcome run = Build(source_, refused);
    EXPECT_EQ(run.status, kResultBuildBusy) << run.err;
    EXPECT_NE(run.err.find("process " + first_pid), std::string::npos) << run.err;
  }
  // Waiting, it says for whom; SIGTERM stops the wait, then one waits to the end.
  auto waiting = [&](const std::string& err_file) {
    std::string command = "exec";
    for (const std::string& a : first_args) command += " '" + a + "'";
    command.replace(command.rfind(" '-q'"), 5, "");
    return std::vector<std::string>{"/bin/sh", "-c", command + " 2> '" + err_file + "'"};
  };
  RunningProgram stopped(waiting(dir_ + "stopped.err"), run_options);
  ASSERT_TRUE(WaitForText(dir_ + "stopped.err", "Waiting for the build of process " + first_pid));
  kill(stopped.pid(), SIGTERM);
  EXPECT_EQ(stopped.Finish().status, 128 + SIGTERM);
  RunningProgram second(waiting(dir_ + "second.err"), run_options);
  ASSERT_TRUE(WaitForText(dir_ + "second.err", "Waiting for the build of process " + first_pid));
  WriteFile(dir_ + "go", "");
  EXPECT_EQ(first.Finish().status, 0);
  EXPECT_EQ(second.Finish().status, 0);
  EXPECT_GT(SizeOf(UserLibrary()), 0);
  EXPECT_EQ(InstalledUserLibraries(), std::vector<std::string>{"tool"});
}

TEST_F(BadInputTest, FilesOfTheUsersOwnAtTheCompilersOutputPathOrInAnUnmarkedWorkFolderStay) {
  // The source kept in the project folder beside a file of the user's that
  // has the source's name without its extension.
  const std::string project = dir_ + "work/";
  fs::create_directories(project);
  const std::string source = project + "Tool.pb";
  WriteFile(source, kSourceText);
  WriteFile(project + "Tool", "my notes");
  std::vector<std::string> options = Tools();
  options.insert(options.end(), {"--project-dir", project});
  EXPECT_EQ(Build(source, options).status, 0);
  CompilerAlsoRuns("exit 3");
  EXPECT_EQ(Build(source, options).status, kResultCompilerFailed);
  EXPECT_EQ(ReadFile(project + "Tool"), "my notes");
  CompilerAlsoRuns("");

  // A folder of the user's where the user keeps LIB/ and OBJ/ of their own.
  const std::string home_work = dir_ + "home-work/";
  fs::create_directories(home_work + "LIB/sub");
  WriteFile(home_work + "LIB/libfoo.so.1", "a library of mine");
  WriteFile(home_work + "LIB/sub/readme.txt", "read me");
  fs::create_directories(home_work + "OBJ");
  WriteFile(home_work + "OBJ/thesis.tex", "my thesis");
  std::vector<std::string> refused = Tools();
  refused.insert(refused.end(), {"--project-dir", home_work});
  const size_t compiled = CompilerArguments().size();
  const Outcome run = Build(source_, refused);
  EXPECT_EQ(run.status, kResultWorkFolderNotQuillons) << run.err;
  EXPECT_NE(run.err.find(home_work + "LIB/"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(home_work + "LIB/libfoo.so.1"), "a library of mine");
  EXPECT_EQ(ReadFile(home_work + "LIB/sub/readme.txt"), "read me");
  EXPECT_EQ(ReadFile(home_work + "OBJ/thesis.tex"), "my thesis");
  EXPECT_EQ(CompilerArguments().size(), compiled);  // refused before the compiler ran
}

}  // namespace
