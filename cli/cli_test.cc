// The headless command, run as a real program against a scratch copy of the
// stand-in installation.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/english_texts.h"
#include "cli/cli_build.h"
#include "cli/cli_options.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/build_settings.h"
#include "core/build.h"
#include "pipeline/pipeline.h"
#include "preferences/text_convert.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using qtest::WriteFile;

// Sorted, so that two trees compare whatever the directory order.
std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names = qtest::ListDir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

using Outcome = RunResult;

// Runs a program with `args` in `dir`, capturing both outputs.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir) {
  RunOptions options;
  options.dir = dir;
  return RunCapture(args, options);
}

std::string Examples() { return std::string(QUILLON_SOURCE_DIR) + "/examples/"; }

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    pb_ = dir_ + "purebasic/";
    const RunResult made = LayStandinInstallation(pb_, QUILLON_STANDIN_DIR);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    mkdir((dir_ + "Prefs").c_str(), 0700);
  }

  // quillon-build with the scratch installation and the test's Prefs/.
  Outcome RunQuillonBuild(std::vector<std::string> args) {
    std::vector<std::string> full = {QUILLON_BUILD_EXE, "--prefs", dir_};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full, dir_);
  }
  std::vector<std::string> WithInstallation(std::vector<std::string> args) {
    args.push_back("--purebasic");
    args.push_back(pb_);
    return args;
  }
  qtest::ScratchDir scratch_{"quillon_cli"};
  std::string dir_, pb_;
};

TEST_F(CliTest, CompleteBuildInstallsTheLibraryAndExitsZero) {
  Outcome r = RunQuillonBuild(
      WithInstallation({"userlib", Examples() + "mathtools/MathTools.pb", "--project-dir", dir_ + "proj"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(pb_ + "purelibraries/userlibraries/mathtools"));
  EXPECT_NE(r.err.find("[1/7] Step 0: preparation\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[7/7] Step 6: clean-up\n"), std::string::npos);
  EXPECT_TRUE(Exists(dir_ + "proj/LIB/MathTools.desc"));  // a "/" was added to the folder
  EXPECT_TRUE(Exists(dir_ + "proj/ASM/Add.asm"));
}

// With French chosen, every message of the run is French, and its accents
// reach the terminal in the locale's character set: UTF-8 in a UTF-8
// terminal, never a Latin-1 byte; plain ASCII in the "C" locale.
TEST_F(CliTest, MessagesSpeakTheChosenLanguageInTheTerminalsCharacterSet) {
  WriteFile(dir_ + "Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  auto run = [this](std::vector<std::string> args, const char* locale) {
    std::vector<std::string> full = {QUILLON_BUILD_EXE, "--prefs", dir_};
    full.insert(full.end(), args.begin(), args.end());
    RunOptions options;
    options.dir = dir_;
    options.env = {{"LC_ALL", locale}};
    return RunCapture(full, options);
  };
  Outcome built = run(
      WithInstallation({"userlib", Examples() + "mathtools/MathTools.pb", "--project-dir", dir_ + "proj/"}),
      "C.UTF-8");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("[1/7] \xC3\x89tape 0 : pr\xC3\xA9paration\n"), std::string::npos) << built.err;
  EXPECT_NE(built.err.find("[3/7] \xC3\x89tape 2 : analyse de l'assembleur\n"), std::string::npos);
  EXPECT_EQ(built.err.find("Step "), std::string::npos) << built.err;
  EXPECT_NE(built.out.find("La biblioth\xC3\xA8que utilisateur a \xC3\xA9t\xC3\xA9 cr\xC3\xA9\xC3\xA9"
                           "e"),
            std::string::npos)
      << built.out;
  std::string latin1;
  EXPECT_TRUE(Utf8ToLatin1(built.out + built.err, &latin1)) << "not UTF-8: " << built.out << built.err;

  // Refused before the build: the check's messages are French as well.
  const std::vector<std::string> refused_args = {
      "userlib", Examples() + "mathtools", "--purebasic", dir_ + "nowhere", "--name", "a/b"};
  Outcome utf8 = run(refused_args, "C.UTF-8");
  EXPECT_EQ(utf8.status, kExitUsage);
  EXPECT_NE(
      utf8.err.find("Le dossier PureBasic " + dir_ + "nowhere/ n'existe pas. Indiquez le dossier o\xC3\xB9"),
      std::string::npos)
      << utf8.err;
  EXPECT_NE(utf8.err.find("est un dossier, pas un fichier"), std::string::npos) << utf8.err;
  EXPECT_NE(utf8.err.find("Le nom de la biblioth\xC3\xA8que ne peut pas \xC3\xAAtre utilis\xC3\xA9 : le nom "
                          "\xC2\xAB a/b \xC2\xBB contient \xC2\xAB / \xC2\xBB."),
            std::string::npos)
      << utf8.err;
  EXPECT_TRUE(Utf8ToLatin1(utf8.err, &latin1)) << "not UTF-8: " << utf8.err;
  Outcome ascii = run(refused_args, "C");
  EXPECT_EQ(ascii.status, kExitUsage);
  EXPECT_NE(ascii.err.find("Le dossier PureBasic"), std::string::npos) << ascii.err;
  EXPECT_TRUE(std::all_of(ascii.err.begin(), ascii.err.end(), [](char c) { return (c & 0x80) == 0; }))
      << ascii.err;

  // Usage errors and options that do not apply are French too, whole lines
  // of them, in UTF-8 in a UTF-8 terminal and in ASCII in the "C" locale;
  // what the user typed comes back as typed.
  const std::string try_help = "Essayez \xC2\xAB quillon-build --help \xC2\xBB pour plus d'informations.\n";
  const struct {
    std::vector<std::string> args;
    std::string utf8;
  } usage[] = {
      {{"userlib", "x.pb", "--b\xC3\xA9"}, "quillon-build: option inconnue --b\xC3\xA9\n" + try_help},
      {{"userlib"}, "quillon-build: fichier source manquant\n" + try_help},
      {{"userlib", "x.pb", "--jobs", "0"},
       "quillon-build: --jobs demande un nombre entier de 1 \xC3\xA0 1024, pas \xC2\xAB 0 \xC2\xBB\n" +
           try_help},
      {{"resident", "x.pb", "--jobs", "2"},
       "quillon-build: --jobs ne s'applique qu'\xC3\xA0 une biblioth\xC3\xA8que utilisateur : un "
       "r\xC3\xA9sident "
       "n'a rien \xC3\xA0 assembler\n"},
  };
  for (const auto& c : usage) {
    Outcome french = run(c.args, "C.UTF-8");
    EXPECT_EQ(french.status, kExitUsage) << c.utf8;
    EXPECT_EQ(french.err, c.utf8);
    Outcome plain = run(c.args, "C");
    EXPECT_EQ(plain.status, kExitUsage) << c.utf8;
    std::string said = plain.err;
    if (const size_t typed = said.find(c.args.back()); typed != std::string::npos)
      said.erase(typed, c.args.back().size());
    EXPECT_EQ(said.rfind("quillon-build: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), std::count(c.utf8.begin(), c.utf8.end(), '\n'))
        << said;
    EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](char ch) { return (ch & 0x80) == 0; })) << said;
  }
}

TEST_F(CliTest, WithoutAnyLanguageFileTheBuiltInEnglishNamesStepsAndLines) {
  // A copy of the program away from the shipped Prefs/, and a Prefs/
  // without language files: only the built-in wording is left.
  const std::string program = dir_ + "bin/quillon-build";
  mkdir((dir_ + "bin").c_str(), 0700);
  WriteFile(program, ReadFile(QUILLON_BUILD_EXE));
  chmod(program.c_str(), 0755);
  Outcome r = RunProgram({program, "--prefs", dir_, "userlib", Examples() + "mathtools/MathTools.pb",
                          "--purebasic", pb_, "--project-dir", dir_ + "proj"},
                         dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[1/7] Step 0: preparation\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("The user library has been built and installed.\nInit function: MathTools_Init\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ((r.out + r.err).find("result code"), std::string::npos) << r.out << r.err;
  // A failure is told in the English file's own words (the built-in table
  // is that file, see preferences/english_texts_test.cc), not as a bare result code.
  WriteFile(dir_ + "Broken.pb", ReadFile(std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/Broken.pb"));
  Outcome broken = RunProgram({program, "--prefs", dir_, "userlib", dir_ + "Broken.pb", "--purebasic", pb_,
                               "--project-dir", dir_ + "proj2"},
                              dir_);
  EXPECT_EQ(broken.status, kResultCompilerFailed) << broken.err;
  const std::string english(BuiltinEnglishText(ResultText(kResultCompilerFailed)));
  ASSERT_FALSE(english.empty());
  EXPECT_NE((broken.out + broken.err).find(english), std::string::npos) << broken.out << broken.err;
}

TEST_F(CliTest, QuietPrintsNothingOnSuccess) {
  Outcome r = RunQuillonBuild(WithInstallation({"userlib", Examples() + "mathtools/MathTools.pb", "-q",
                                                "--project-dir", dir_ + "proj/", "--dont-build-lib"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("[1/7]"), std::string::npos);
  EXPECT_FALSE(Exists(pb_ + "purelibraries/userlibraries/mathtools"));
}

TEST_F(CliTest, FailureClassesGiveTheirResultCodes) {
  WriteFile(dir_ + "Demo.pbx", "ProcedureDLL Demo()\nEndProcedure\n");
  WriteFile(dir_ + "Broken.pb", ReadFile(std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/Broken.pb"));
  // An assembler that rejects the first file it is given.
  mkdir((dir_ + "tools").c_str(), 0700);
  WriteFile(dir_ + "tools/fasm", "#!/bin/sh\necho \"flat assembler (test)\"\necho \"error: illegal instruction.\" >&2\nexit 2\n");
  chmod((dir_ + "tools/fasm").c_str(), 0755);
  // A bad extension is refused with the settings, before anything is made.
  Outcome ext =
      RunQuillonBuild(WithInstallation({"userlib", dir_ + "Demo.pbx", "--project-dir", dir_ + "p1/"}));
  EXPECT_EQ(ext.status, kExitUsage) << ext.err;
  EXPECT_NE(ext.err.find("extension"), std::string::npos) << ext.err;
  EXPECT_FALSE(Exists(dir_ + "p1"));
  // A compiler error shows the compiler's lines.
  Outcome compile =
      RunQuillonBuild(WithInstallation({"userlib", dir_ + "Broken.pb", "--project-dir", dir_ + "p2/"}));
  EXPECT_EQ(compile.status, kResultCompilerFailed) << compile.err;
  EXPECT_NE(compile.err.find("Line 2"), std::string::npos) << compile.err;
  // An assembler error.
  Outcome fasm = RunQuillonBuild(WithInstallation({"userlib", Examples() + "mathtools/MathTools.pb", "--fasm",
                                                   dir_ + "tools/fasm", "--project-dir", dir_ + "p3/"}));
  EXPECT_EQ(fasm.status, kResultAssemblerError) << fasm.err;
  EXPECT_NE(fasm.err.find("error: illegal instruction."), std::string::npos) << fasm.err;
  EXPECT_FALSE(Exists(pb_ + "purelibraries/userlibraries/mathtools"));
}

TEST_F(CliTest, UsageErrorsExit64WithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"userlib"}, "missing source file"},
      {{}, "missing command"},
      {{"library", "x.pb"}, "unknown command"},
      {{"userlib", "x.pb", "--bogus"}, "unknown option --bogus"},
      {{"userlib", "x.pb", "--name"}, "needs a value"},
      {{"userlib", "x.pb", "y.pb"}, "unexpected argument"},
      {{"userlib", "x.pb", "--jobs", "0"}, "--jobs needs a whole number from 1 to 1024, not \"0\""},
      {{"userlib", "x.pb", "--jobs", "four"}, "--jobs needs a whole number"},
      {{"userlib", "x.pb", "--jobs", "-2"}, "--jobs needs a whole number"},
      {{"userlib", "x.pb", "--jobs", "99999999999"}, "--jobs needs a whole number"},
      {{"userlib", "x.pb", "--jobs"}, "needs a value"},
  };
  for (const Case& c : cases) {
    Outcome r = RunQuillonBuild(c.args);
    EXPECT_EQ(r.status, kExitUsage) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  Outcome help = RunQuillonBuild({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: quillon-build userlib"), std::string::npos);
  Outcome version = RunQuillonBuild({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quillon-build ", 0), 0u);
}

TEST(CliJobsTest, JobsOptionReachesTheBuildSettings) {
  std::vector<std::string> words = {"quillon-build", "userlib", "x.pb", "--jobs", "3"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  CliOptions options;
  CliMessage error;
  std::string out;
  ASSERT_EQ(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), &options, &error, &out),
            ParseOutcome::kRun)
      << error.text;
  std::vector<std::string> problems;
  const BuildSettings request = ResolveSettings(options, "/nonexistent/", CliTexts(), &problems);
  EXPECT_EQ(request.jobs, 3);
  // Without the option: one run per processor.
  EXPECT_EQ(ResolveSettings(CliOptions{}, "/nonexistent/", CliTexts(), &problems).jobs, 0);
}

TEST_F(CliTest, CheckReportsEveryProblemAtOnceBeforeAnythingRuns) {
  Outcome r =
      RunQuillonBuild({"resident", dir_ + "missing.pb", "--purebasic", dir_ + "nowhere", "--name", "a/b"});
  EXPECT_EQ(r.status, kExitUsage);
  // Installation, source and name, each on a line of its own; the tools
  // inside the missing installation add nothing to the first.
  EXPECT_NE(r.err.find("The PureBasic folder " + dir_ + "nowhere/ does not exist. "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("No PureBasic installation was found"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("is not valid"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("source file"), std::string::npos);
  EXPECT_NE(r.err.find("library name cannot be used"), std::string::npos);
  EXPECT_FALSE(Exists(DefaultProjectDir("a")));
}

// The words of the README's indented command that begins with `start`,
// its lines ended by "\\" joined; each of `paths` (README path, the test's)
// replaced where a word begins with it.
std::vector<std::string> ReadmeCommand(const std::string& start,
                                       const std::vector<std::pair<std::string, std::string>>& paths) {
  std::istringstream readme(ReadFile(std::string(QUILLON_SOURCE_DIR) + "/README.md"));
  std::string line, command;
  bool in_command = false;
  while (std::getline(readme, line)) {
    const size_t text = line.find_first_not_of(' ');
    if (!in_command &&
        (text < 4 || text == std::string::npos || line.compare(text, start.size(), start) != 0))
      continue;
    in_command = !line.empty() && line.back() == '\\';
    command += line.substr(text, in_command ? line.size() - text - 1 : std::string::npos) + " ";
    if (!in_command) break;
  }
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) {
    for (const auto& [from, to] : paths)
      if (word.rfind(from, 0) == 0) word = to + word.substr(from.size());
    words.push_back(word);
  }
  return words;
}

// --clean removes the work folders but LIB/, whose archive a C program
// links against: the README's commands, run from the source tree as
// written, link the example's C program without a warning and it runs; a
// PureBasic program calls the installed library the README's way.
TEST_F(CliTest, CleanKeepsTheArchiveAndTheReadmesProgramsUseTheLibrary) {
  const std::string proj = dir_ + "proj/";
  Outcome r = RunQuillonBuild(WithInstallation({"userlib", Examples() + "mathtools/MathTools.pb", "--clean",
                                                "--log", "--script", "--project-dir", proj}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(List(dir_ + "proj"), (std::vector<std::string>{"LIB", "LOGS", "purebasic.asm"}));
  EXPECT_EQ(List(dir_ + "proj/LOGS").size(), 1u);
  EXPECT_TRUE(Exists(proj + "LIB/MathTools.desc"));
  EXPECT_NE(r.out.find("\nArchive for C programs: " + proj + "LIB/MathTools.a\n"), std::string::npos)
      << r.out;

  const std::vector<std::pair<std::string, std::string>> paths = {{"/tmp/pb-try/", pb_},
                                                                  {"/tmp/mathtools/", proj},
                                                                  {"/tmp/demo", dir_ + "demo"},
                                                                  {"/tmp/sum", dir_ + "sum"}};
  const std::vector<std::string> link = ReadmeCommand("gcc -m32 ", paths);
  ASSERT_GE(link.size(), 5u) << "no gcc command in README.md";
  const Outcome linked = RunProgram(link, QUILLON_SOURCE_DIR);
  ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
  EXPECT_EQ(linked.err, "");  // no linker warning either
  const Outcome demo = RunProgram(ReadmeCommand("/tmp/demo", paths), dir_);
  EXPECT_EQ(demo.status, 0) << demo.out;
  EXPECT_NE(demo.out.find("All results are right."), std::string::npos) << demo.out;

  // "/tmp/pb-try/compilers/pbcompiler Sum.pb -e /tmp/sum && /tmp/sum; echo $?"
  std::vector<std::string> compile = ReadmeCommand("/tmp/pb-try/compilers/pbcompiler ", paths);
  ASSERT_GE(compile.size(), 4u) << "no pbcompiler command in README.md";
  compile.resize(4);
  WriteFile(dir_ + "Sum.pb", "End Add(2, 3)\n");
  const Outcome compiled = RunProgram(compile, dir_);
  ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
  EXPECT_EQ(RunProgram({dir_ + "sum"}, dir_).status, 5);
}

TEST_F(CliTest, ProfilesOfBothKindsAreRead) {
  WriteFile(dir_ + "Prefs/Profile_Scratch.ini",
       "[PATH]\nPureBasic = " + pb_ + "\nPBCompiler = " + pb_ + "compilers/pbcompiler\nPBFasm = " + pb_ +
           "compilers/fasm\nPBObj2Lib = /usr/bin/ar\nPBLibMaker = " + pb_ + "compilers/pblibrarymaker\n");
  WriteFile(dir_ + "Prefs/QuillonGUI_ProfilesUserLib.ini",
       "[Other]\nLibName = Nope\n[Demo]\nLibName = Renamed\nDirProject = " + dir_ +
           "fromprofile/\nBatch = 1\nLog = 1\nDontKeepSrcFiles = 0\n");
  Outcome r = RunQuillonBuild(
      {"userlib", Examples() + "mathtools/MathTools.pb", "--path-profile", "Scratch", "--profile", "Demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(pb_ + "purelibraries/userlibraries/renamed"));
  EXPECT_TRUE(Exists(dir_ + "fromprofile/BAT/Script.sh"));     // "Log" is the script box
  EXPECT_EQ(List(dir_ + "fromprofile/LOGS").size(), 1u);       // "Batch" is the log box
  Outcome unknown =
      RunQuillonBuild({"userlib", Examples() + "mathtools/MathTools.pb", "--path-profile", "Nope"});
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_NE(unknown.err.find("no path profile named \"Nope\""), std::string::npos);

  WriteFile(dir_ + "Prefs/QuillonGUI_ProfilesResident.ini",
       "[Res]\nLibName = Consts\nOutputFile = consts.res\nUnicode = 1\nDirProject = " + dir_ + "res/\n");
  Outcome res = RunQuillonBuild({"resident", std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/Consts.pb",
                                 "--path-profile", "Scratch", "--profile", "Res"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_TRUE(Exists(pb_ + "residents/unicode/consts.res"));
}

TEST_F(CliTest, UnicodeResidentGoesIntoTheUnicodeFolder) {
  Outcome r = RunQuillonBuild(
      WithInstallation({"resident", std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/Consts.pb", "--unicode",
                        "--output", "consts.res", "--project-dir", dir_ + "res/"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[3/3] Step 2: clean-up"), std::string::npos);
  EXPECT_TRUE(Exists(pb_ + "residents/unicode/consts.res"));
  EXPECT_FALSE(Exists(pb_ + "residents/consts.res"));
}

// Every file of a tree with its content, for comparing two builds.
void Collect(const std::string& root, const std::string& rel, std::map<std::string, std::string>* out) {
  // `rel` is empty or ends in "/", and the keys leave out `root`, so trees in different places can
  // be compared. Empty folders leave no entry.
  for (const std::string& n : List(root + rel)) {
    const std::string path = root + rel + n;
    struct stat st;
    // lstat does not follow links, so a link to a folder is not descended into.
    lstat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      // Log files carry the date and time in their names, so two builds would differ there.
      if (n != "LOGS") Collect(root, rel + n + "/", out);
    } else {
      (*out)[rel + n] = ReadFile(path);
    }
  }
}

TEST_F(CliTest, SameFilesAsABuildStartedFromTheWindow) {
  const std::string source = Examples() + "mathtools/MathTools.pb";
  Outcome r =
      RunQuillonBuild(WithInstallation({"userlib", source, "--project-dir", dir_ + "cli/", "--script"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> from_cli;
  Collect(dir_ + "cli/", "", &from_cli);
  const std::string installed_cli = ReadFile(pb_ + "purelibraries/userlibraries/mathtools");

  // What the window's start button hands over for the same fields.
  BuildSettings request;
  request.kind = BuildKind::kUserLibrary;
  request.source_file = source;
  request.library_name = "MathTools";
  request.project_dir = dir_ + "win/";
  request.write_script = true;
  request.keep_work_folders = true;
  request.tools.purebasic_dir = pb_;
  request.tools.compiler = pb_ + "compilers/pbcompiler";
  request.tools.fasm = pb_ + "compilers/fasm";
  request.tools.archiver = "/usr/bin/ar";
  request.tools.library_maker = pb_ + "compilers/pblibrarymaker";
  Build build(request);
  CompleteBuildSettings(build.settings, time(nullptr));
  Quillon_Build(build);
  EXPECT_EQ(build.result, kResultUserlibBuilt) << build.error_detail;
  std::map<std::string, std::string> from_window;
  Collect(dir_ + "win/", "", &from_window);

  ASSERT_EQ(from_cli.size(), from_window.size());
  for (const auto& [name, content] : from_cli) {
    ASSERT_TRUE(from_window.count(name)) << name;
    std::string theirs = from_window[name];
    std::string mine = content;
    if (name == "BAT/Script.sh") {  // holds the project folder's own path
      size_t pos;
      while ((pos = theirs.find(dir_ + "win/")) != std::string::npos) theirs.replace(pos, (dir_ + "win/").size(), dir_ + "cli/");
    }
    EXPECT_EQ(mine, theirs) << name;
  }
  EXPECT_EQ(ReadFile(pb_ + "purelibraries/userlibraries/mathtools"), installed_cli);
}

}  // namespace
