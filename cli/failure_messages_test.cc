// How quillon-build meets the failures a user hits in a normal week: each
// case provokes one with a small fake tool or a prepared project folder and
// checks the exit status, what the command says and what is left on disk
// (the installed library, objects, archive, log file, replay script).
//
// The cases run the real quillon-build against a scratch copy of the
// stand-in installation, with the shipped English texts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "cli/cli_build.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;
using qtest::WriteFile;

void WriteTool(const std::string& path, const std::string& script) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// One failure as a user meets it. In every text "$D" stands for the scratch
// folder; "$PB" for the installation, "$P" for the case's project folder,
// "$T" for the folder of fake tools, "$EX" for the examples and "$TD" for
// this folder's test data, each of these ending in "/"; "$U" for the user
// running the test as a refusal names an owner ("root (uid 0)").
struct Case {
  const char* what;
  std::vector<std::string> args;                              // after "quillon-build"
  std::vector<std::pair<std::string, std::string>> env = {};  // set for the command
  int status = 0;
  std::vector<std::string> says = {};        // on standard output or standard error
  std::vector<std::string> never_says = {};  // on either
  int lines = -1;                            // the exact number of lines said, when not -1
  bool installed = false;                    // the user library (or resident) is in the installation
  std::vector<std::string> present = {}, absent = {};  // below the project folder
  std::vector<std::string> log_says = {};              // the one log file in LOGS/ holds these
  bool no_log_file = false;                            // LOGS/ is empty or missing
};

class FailureMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    pb_ = dir_ + "pb/";
    const RunResult laid = LayQuillonBuildScratch(dir_, QUILLON_STANDIN_DIR);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    MakeFakeTools();
  }

  void MakeFakeTools() {
    const std::string t = dir_ + "tools/";
    // A library maker that explains on both streams why it installs nothing.
    WriteTool(t + "refusing/pblibrarymaker",
              "#!/bin/sh\necho 'libmaker: reading the descriptor'\n"
              "echo 'libmaker: refused, the descriptor lists no function' >&2\nexit 1\n");
    // A compiler script whose interpreter line names a program that is not there.
    WriteTool(t + "badinterp/pbcompiler", "#!/nonexistent/interpreter\necho never\n");
    // The stand-in compiler, but its assembly lists an imported library
    // that is gone by the time the archive is made.
    const std::string list_gone_import =
        "/bin/sed -i 's|^; :Import$|&\\n; " + dir_ + "gone/libfoo.a|' purebasic.asm";
    WriteTool(t + "importgone/pbcompiler", "#!/bin/sh\n\"" + pb_ +
                                               "compilers/pbcompiler\" \"$@\" || exit $?\n" +
                                               "[ \"$1\" = -sb ] || " + list_gone_import + "\n");
    WriteFile(dir_ + "blocker", "a file where a folder should be");
    WriteFile(dir_ + "Real.txt", "ProcedureDLL Demo()\nEndProcedure\n");
  }

  std::string Expand(const std::string& text, const std::string& project) const {
    std::string s = Replace(text, "$PB", pb_);
    s = Replace(s, "$P", project);
    s = Replace(s, "$TD", std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/");
    s = Replace(s, "$T", dir_ + "tools/");
    s = Replace(s, "$EX", std::string(QUILLON_SOURCE_DIR) + "/examples/");
    s = Replace(s, "$U", InEnglish(OwnerText(geteuid())));
    return Replace(s, "$D", dir_.substr(0, dir_.size() - 1));
  }

  // quillon-build with `args`, its Prefs/ in the scratch folder, HOME there
  // too, PATH without any pbcompiler and PUREBASIC_HOME empty, then `env`.
  RunResult Run(const std::vector<std::string>& args, const EnvironmentOverrides& env) {
    std::vector<std::string> argv = {QUILLON_BUILD_EXE, "--prefs", dir_ + "prefs"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.dir = dir_;
    options.env = {{"HOME", dir_ + "home"}, {"PATH", "/usr/bin:/bin"}, {"PUREBASIC_HOME", ""}};
    for (const auto& [name, value] : env) {
      std::erase_if(options.env, [&name](const auto& v) { return v.first == name; });
      options.env.emplace_back(name, value);
    }
    return RunCapture(argv, options);
  }

  void Check(const Case& c, int number) {
    SCOPED_TRACE(c.what);
    const std::string project = dir_ + "p" + std::to_string(number) + "/";
    // Each case starts from an installation without the library.
    std::error_code ignored;
    fs::remove(pb_ + "purelibraries/userlibraries/mathtools", ignored);
    fs::remove(pb_ + "residents/Consts", ignored);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, project));
    EnvironmentOverrides env;
    for (const auto& [name, value] : c.env) env.emplace_back(name, Expand(value, project));

    const RunResult r = Run(args, env);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string said = r.out + r.err;
    for (const std::string& s : c.says) EXPECT_NE(said.find(Expand(s, project)), std::string::npos) << said;
    for (const std::string& s : c.never_says) {
      EXPECT_EQ(r.out.find(Expand(s, project)), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(Expand(s, project)), std::string::npos) << r.err;
    }
    if (c.lines >= 0) {
      EXPECT_EQ(Lines(r.out) + Lines(r.err), static_cast<size_t>(c.lines)) << r.out << r.err;
    }
    const bool resident = !c.args.empty() && c.args[0] == "resident";
    const std::string installed =
        resident ? pb_ + "residents/Consts" : pb_ + "purelibraries/userlibraries/mathtools";
    EXPECT_EQ(fs::exists(installed), c.installed) << installed;
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(project + p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(project + p)) << p;
    const std::vector<std::string> logs = qtest::ListDir(project + "LOGS");
    if (c.no_log_file) {
      EXPECT_TRUE(logs.empty());
    }
    if (!c.log_says.empty()) {
      ASSERT_EQ(logs.size(), 1u);
      const std::string log_path = project + "LOGS/" + logs[0];
      const std::string log = ReadFile(log_path);
      for (const std::string& s : c.log_says) {
        EXPECT_NE(log.find(Expand(s, project)), std::string::npos) << log;
      }
      // The message names the log file, after a failure (which points to
      // it) and after a success alike; -q prints no success message.
      if (c.status != 0 || c.lines != 0) {
        EXPECT_NE(said.find("Build log file: " + log_path), std::string::npos) << said;
      }
    }
  }

  qtest::ScratchDir scratch_{"quillon-failures"};
  std::string dir_, pb_;
};

TEST_F(FailureMessagesTest, EveryCaseEndsWithItsStatusItsMessageAndWhatItLeaves) {
  const std::string math = "$EXmathtools/MathTools.pb";
  const std::string consts = "$TDConsts.pb";
  const Case cases[] = {
      {.what = "--dont-build-lib says where the library was left and installs nothing",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--dont-build-lib"},
       .says = {"has been built but not installed", "are in $PLIB/."},
       .never_says = {"has been built and installed"},
       .present = {"LIB/MathTools.a", "LIB/MathTools.desc", "OBJ/Add.o"}},
      {.what = "a failed compile keeps its log, and the message names it",
       .args = {"userlib", "$TDBroken.pb", "--purebasic", "$PB", "--project-dir", "$P", "--log", "-q"},
       .status = kResultCompilerFailed,
       .says = {"The compiler ended with an error", "Line 2"},
       .never_says = {"No build log was kept"},
       .log_says = {"Erreur de compilation", "Step1 > Error > 15", "TIME > Duration > "}},
      {.what = "without --log a failure says how to keep the log",
       .args = {"userlib", "$TDBroken.pb", "--purebasic", "$PB", "--project-dir", "$P", "-q"},
       .status = kResultCompilerFailed,
       .says = {"No build log was kept. Run the build again with --log"},
       .no_log_file = true},
      {.what = "a library maker that installs nothing: its messages are the detail and in the log",
       .args = {"userlib", math, "--purebasic", "$PB", "--libmaker", "$Trefusing/pblibrarymaker",
                "--project-dir", "$P", "--log", "-q"},
       .status = kResultLibraryNotInstalled,
       .says = {"did not install the library", "libmaker: refused, the descriptor lists no function"},
       .present = {"LIB/MathTools.a"},
       .log_says = {"libmaker: reading the descriptor", "libmaker: refused", "Step5 > Error > 26"}},
      {.what = "-q prints nothing after a complete build; the library maker's lines go to the log",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--log", "-q"},
       .lines = 0,
       .installed = true,
       .log_says = {"Installed user library \"MathTools\""}},
      {.what = "a complete build with --log names its log file, as --help promises",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--log"},
       .says = {"The user library has been built and installed.", "Build log file: $PLOGS/Log_"},
       .installed = true,
       .log_says = {"Quillon_Userlib_Step6()"}},
      {.what = "globals the main program sets: the build succeeds and says they start empty",
       .args = {"userlib", "$TDKit.pb", "--purebasic", "$PB", "--project-dir", "$P", "--log"},
       .says = {"The user library has been built and installed.\nInit function: Kit_Init\nWarning: a user "
                "library never runs the code of the main program",
                "so Version$, Count will start empty or zero", "ProcedureDLL Kit_Init()"},
       .never_says = {"Other"},
       .log_says = {"Warning > the main program's code (from line 3) never runs in a user library: Version$, "
                    "Count will start empty or zero"}},
      {.what = "-v shows the library maker's lines",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "-v"},
       .says = {"Installed user library \"MathTools\""},
       .installed = true},
      {.what = "a failed resident build shows the compiler's output",
       .args = {"resident", math, "--purebasic", "$PB", "--project-dir", "$P", "--output", "Consts"},
       .status = kResultCompilerFailed,
       .says = {"Details:", "Line 5: A resident source may hold only constants and structures"}},
      {.what = "no installation anywhere: one message that says how to name one",
       .args = {"userlib", math, "--project-dir", "$P"},
       .status = kExitUsage,
       .says = {"No PureBasic installation was found.", "--purebasic DIR", "PUREBASIC_HOME"},
       .never_says = {"is not valid", "()"},
       .lines = 1,
       .absent = {""}},
      {.what = "an installation named by PUREBASIC_HOME that is not there: the message shows it",
       .args = {"userlib", math, "--project-dir", "$P"},
       .env = {{"PUREBASIC_HOME", "$D/nowhere"}},
       .status = kExitUsage,
       .says = {"The PureBasic folder $D/nowhere/ does not exist."},
       .never_says = {"No PureBasic installation was found"},
       .lines = 1,
       .absent = {""}},
      {.what = "a folder that is not an installation: the message names what it lacks",
       .args = {"userlib", math, "--purebasic", "$D/tools", "--project-dir", "$P"},
       .status = kExitUsage,
       .says = {"The folder $D/tools/ is not a PureBasic installation: it has no compilers/pbcompiler, "
                "purelibraries/."},
       .never_says = {"is not valid"},
       .lines = 1,
       .absent = {""}},
      {.what = "a folder as the source is a folder, not a missing file",
       .args = {"userlib", "$EXmathtools", "--purebasic", "$PB", "--project-dir", "$P"},
       .status = kExitUsage,
       .says = {"is a folder, not a file"},
       .never_says = {"does not exist"},
       .lines = 1,
       .absent = {""}},
      {.what = "a source without .pb or .pbi is refused before anything is made",
       .args = {"userlib", "$D/Real.txt", "--purebasic", "$PB", "--project-dir", "$P"},
       .status = kExitUsage,
       .says = {"The source file must have the extension", "($D/Real.txt)"},
       .lines = 1,
       .absent = {""}},
      {.what = "a file where the project folder should go: the detail names it and says why",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$D/blocker/proj"},
       .status = kResultProjectDirNotCreated,
       .says = {"The project directory could not be created", "$D/blocker is a file, not a folder"},
       .never_says = {"disk is full"}},
      {.what = "a project folder with a double quote is refused before anything runs",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$D/a\"b"},
       .status = kExitUsage,
       .says = {"The project directory holds a double quote"},
       .never_says = {"compiler path"},
       .lines = 1},
      {.what = "a compiler that cannot be executed says so, not \"correct the source\"",
       .args = {"userlib", math, "--purebasic", "$PB", "--compiler", "$Tbadinterp/pbcompiler",
                "--project-dir", "$P", "-q"},
       .status = kResultCompilerNotStarted,
       .says = {"could not be started", "names the interpreter /nonexistent/interpreter"},
       .never_says = {"Correct the source"}},
      {.what = "an import that cannot be copied is named",
       .args = {"userlib", math, "--purebasic", "$PB", "--compiler", "$Timportgone/pbcompiler",
                "--project-dir", "$P", "-q"},
       .status = kResultImportNotCopied,
       .says = {"could not be copied", "$D/gone/libfoo.a could not be copied to $POBJ/ImportedLib_0.a"}},
      {.what = "a subsystem the installation has",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--subsystem", "gtk2", "-q"},
       .installed = true},
      {.what = "a subsystem the installation lacks",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--subsystem", "qt5"},
       .status = kExitUsage,
       .says = {"no subsystem \"qt5\" ($PBsubsystems/ holds gtk2, qt)"},
       .lines = 1,
       .absent = {""}},
      {.what = "--output does not apply to a user library",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--output", "x"},
       .status = kExitUsage,
       .says = {"--output applies to a resident only"},
       .lines = 1,
       .absent = {""}},
      {.what = "--clean and --dont-build-lib do not apply to a resident",
       .args = {"resident", consts, "--purebasic", "$PB", "--project-dir", "$P", "--clean",
                "--dont-build-lib"},
       .status = kExitUsage,
       .says = {"--clean applies to a user library only", "--dont-build-lib applies to a user library only"},
       .lines = 2,
       .absent = {""}},
      {.what = "--dont-build-lib with --clean leaves the archive and descriptor in LIB/ and removes the rest",
       .args = {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--dont-build-lib", "--clean"},
       .says = {"its archive and descriptor are in $PLIB/."},
       .present = {"LIB/MathTools.a", "LIB/MathTools.desc"},
       .absent = {"ASM", "OBJ", "BAT"}},
      {.what = "a resident build with --script keeps its replay script",
       .args = {"resident", consts, "--purebasic", "$PB", "--project-dir", "$P", "--script", "-q"},
       .installed = true,
       .present = {"BAT/Script.sh"}},
      {.what = "a resident build without --script removes BAT/",
       .args = {"resident", consts, "--purebasic", "$PB", "--project-dir", "$P", "-q"},
       .installed = true,
       .present = {"LOGS"},
       .absent = {"BAT"}},
  };
  int number = 0;
  for (const Case& c : cases) Check(c, number++);
}

// Failures of a French run: the detail below "Détails" is French as well,
// in the terminal's character set; the paths in it come back as given, and
// the build log keeps its English lines.
TEST_F(FailureMessagesTest, TheDetailsOfAFailureSpeakTheRunsLanguage) {
  fs::copy_file(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini",
                dir_ + "prefs/Prefs/Lng_French.ini");
  WriteFile(dir_ + "prefs/Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  const std::string math = "$EXmathtools/MathTools.pb";
  const bool root = geteuid() == 0;
  // Prepared in the case's project folder `p` (ending in "/") before the run.
  const auto open_to_all = [](const char* folder) {
    return [folder](const std::string& p) {
      fs::create_directories(p + folder);
      return chmod(p.c_str(), 0700) == 0 && chmod((p + folder).c_str(), 0777) == 0;
    };
  };
  const auto users_file = [](const char* file) {
    return [file](const std::string& p) {
      fs::create_directories(fs::path(p + file).parent_path());
      WriteFile(p + file, "mine\n");
      return chmod(p.c_str(), 0700) == 0;
    };
  };
  const auto given_to_nobody = [](const char* entry) {
    return [entry](const std::string& p) {
      fs::create_directories(p);
      return lchown((p + entry).c_str(), qtest::kUnprivilegedId, qtest::kUnprivilegedId) == 0;
    };
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string french, english;  // the detail in the run's language, and the English one it replaces
    std::string log = {};         // in the build log, in English
    std::function<bool(const std::string&)> prepare = nullptr;
    const char* ascii_words = " pas ";  // of the French detail, as the "C" locale shows them
    bool needs_root = false;            // to give an entry to another user
  } cases[] = {
      {"a file where the project folder should go",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$D/blocker/proj"},
       6,
       "D\xC3\xA9tails\xC2\xA0:\n$D/blocker est un fichier, pas un dossier : d\xC3\xA9placez-le ou "
       "renommez-le, ou choisissez un autre r\xC3\xA9pertoire de projet.",
       "is a file, not a folder"},
      {"a compiler script whose interpreter is missing",
       {"userlib", math, "--purebasic", "$PB", "--compiler", "$Tbadinterp/pbcompiler", "--project-dir", "$P",
        "--log"},
       13,
       "$Tbadinterp/pbcompiler est un script dont la premi\xC3\xA8re ligne indique l'interpr\xC3\xA9teur "
       "/nonexistent/interpreter, qui n'existe pas ou ne peut pas \xC3\xAAtre ex\xC3\xA9"
       "cut\xC3\xA9.",
       "names the interpreter",
       "The compiler could not be executed > $Tbadinterp/pbcompiler is a script whose first line names the "
       "interpreter /nonexistent/interpreter, which does not exist or cannot be executed\n"},
      {"an import that cannot be copied",
       {"userlib", math, "--purebasic", "$PB", "--compiler", "$Timportgone/pbcompiler", "--project-dir",
        "$P"},
       21,
       "$D/gone/libfoo.a n'a pas pu \xC3\xAAtre copi\xC3\xA9 vers $POBJ/ImportedLib_0.a",
       "could not be copied"},
      // Refused before the build log is made: no log line to look at.
      {"a work folder that other users may write in",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--log"},
       kResultProjectDirNotOwn,
       "D'autres utilisateurs peuvent \xC3\xA9"
       "crire dans le dossier de travail $POBJ/ : tous les utilisateurs.",
       "Other users may write",
       "",
       open_to_all("OBJ"),
       "dossier de travail"},
      {"a work folder holding a file that Quillon did not make",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P", "--log"},
       kResultWorkFolderNotQuillons,
       "Le dossier $PASM/ contient des fichiers que Quillon n'a pas cr\xC3\xA9\xC3\xA9s (notes.txt), et la "
       "construction le viderait.",
       "did not make",
       "",
       users_file("ASM/notes.txt")},
      {"a file where a work folder should be",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P"},
       kResultWorkFolderUnsafe,
       "Le dossier de travail $PASM/ est un fichier.",
       "is a file",
       "",
       users_file("ASM"),
       "dossier de travail"},
      {"a project folder that all users may write in",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P"},
       kResultProjectDirNotOwn,
       "D'autres utilisateurs peuvent \xC3\xA9"
       "crire dans le dossier du projet $P (mode 0777, propri\xC3\xA9taire $U ; peuvent aussi y \xC3\xA9"
       "crire : tous les utilisateurs).",
       "may write in it",
       "",
       [](const std::string& p) { return fs::create_directories(p) && chmod(p.c_str(), 0777) == 0; },
       "dossier du projet"},
      {"a folder above the project folder that all users may write in",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$Popen/proj"},
       kResultProjectDirNotOwn,
       "D'autres utilisateurs peuvent \xC3\xA9"
       "crire dans le dossier $Popen/ (mode 0777, propri\xC3\xA9taire $U ; peuvent aussi y \xC3\xA9"
       "crire : tous les utilisateurs) et son bit sticky n'est pas mis.",
       "sticky bit is not set",
       "",
       open_to_all("open"),
       "bit sticky"},
      {"a project folder of another user",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$P"},
       kResultProjectDirNotOwn,
       "Le dossier du projet $P appartient \xC3\xA0 nobody (uid 65534).",
       "belongs to",
       "",
       given_to_nobody(""),
       "appartient",
       true},
      {"a link on the way that another user made",
       {"userlib", math, "--purebasic", "$PB", "--project-dir", "$Pplanted/proj"},
       kResultProjectDirNotOwn,
       "Le chemin du dossier du projet passe par le lien symbolique $Pplanted, cr\xC3\xA9\xC3\xA9 par nobody "
       "(uid 65534).",
       "symbolic link",
       "",
       [](const std::string& p) {
         fs::create_directories(p + "mine");
         return symlink((p + "mine").c_str(), (p + "planted").c_str()) == 0 &&
                lchown((p + "planted").c_str(), qtest::kUnprivilegedId, qtest::kUnprivilegedId) == 0;
       },
       "lien symbolique",
       true},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string project = dir_ + "fr" + std::to_string(number++) + "/";
    if (c.needs_root && !root) continue;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, project));
    if (c.prepare) {
      ASSERT_TRUE(c.prepare(project));
    }
    const RunResult r = Run(args, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(Expand(c.french, project)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.english), std::string::npos) << r.err;
    if (!c.log.empty()) {
      const std::vector<std::string> logs = qtest::ListDir(project + "LOGS");
      ASSERT_EQ(logs.size(), 1u);
      const std::string log = ReadFile(project + "LOGS/" + logs[0]);
      EXPECT_NE(log.find(Expand(c.log, project)), std::string::npos) << log;
    }
    // In the "C" locale the same French words reach the terminal in ASCII.
    const RunResult ascii = Run(args, {{"LC_ALL", "C"}});
    EXPECT_EQ(ascii.status, c.status) << ascii.err;
    EXPECT_NE(ascii.err.find(c.ascii_words), std::string::npos) << ascii.err;
    EXPECT_TRUE(std::all_of(ascii.err.begin(), ascii.err.end(), [](char ch) { return (ch & 0x80) == 0; }))
        << ascii.err;
  }
}

// A Prefs/ folder passed over is named in the language of the one taken
// instead, the reason too.
TEST_F(FailureMessagesTest, APrefsFolderPassedOverIsToldInTheLanguageOfTheOneTaken) {
  const std::string taken = dir_ + "xdg/quillon/Prefs/";
  fs::create_directories(taken);
  fs::copy_file(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini", taken + "Lng_French.ini");
  WriteFile(taken + "QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  const std::string open = dir_ + "work/Prefs/";
  fs::create_directories(open);
  WriteFile(open + "QuillonGUI_Prefs.ini", "[Main]\n");
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  RunOptions options;
  options.dir = dir_ + "work";
  options.env = {{"HOME", dir_ + "home"},
                 {"XDG_CONFIG_HOME", dir_ + "xdg"},
                 {"PATH", "/usr/bin:/bin"},
                 {"PUREBASIC_HOME", ""},
                 {"LC_ALL", "C.UTF-8"}};
  const RunResult r =
      RunCapture({QUILLON_BUILD_EXE, "userlib", dir_ + "missing.pb", "--purebasic", pb_}, options);
  EXPECT_EQ(r.status, kExitUsage) << r.err;
  EXPECT_NE(r.err.find("Le dossier de pr\xC3\xA9"
                       "f\xC3\xA9rences " +
                       open +
                       " n'est pas utilis\xC3\xA9, et le "
                       "suivant est pris : D'autres utilisateurs peuvent \xC3\xA9"
                       "crire dans le dossier de "
                       "pr\xC3\xA9"
                       "f\xC3\xA9rences " +
                       open + " (mode 0777, propri\xC3\xA9taire " + InEnglish(OwnerText(geteuid())) +
                       " ; peuvent aussi y \xC3\xA9"
                       "crire : tous les utilisateurs)."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Other users"), std::string::npos) << r.err;
}

}  // namespace
