// Whole user-library builds through Quillon_Build: the example libraries are
// compiled by the stand-in pbcompiler, assembled, archived and installed by
// the stand-in library maker into a scratch installation, 32-bit and 64-bit;
// the archives are then linked with the runtime into C programs of the same
// target (gcc -m32 or -m64) that call every exported function.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/build_settings.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_thread.h"
#include "testing/files.h"
#include "testing/recording_observer.h"
#include "testing/run_capture.h"
#include "userlib/function_catalogue.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "testing/logged_texts.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;

const std::string kSourceDir = QUILLON_SOURCE_DIR;
const std::string kStandinDir = QUILLON_STANDIN_DIR;
const std::string kStandin64Dir = QUILLON_STANDIN64_DIR;
const std::string kChecksDir = kSourceDir + "/userlib/testdata/steps/e2e/";

// The stand-in compiler's layouts of its commented assembly: procedures in
// macro blocks inside the main code, listed after the data in a code
// section opened again, or right after the main program's end.
const char* const kLayouts[] = {"older", "later", "later-joined"};

// The two kinds of stand-in installation and the C compiler's option for
// programs that link their libraries.
struct Target {
  const char* name;
  const std::string* standin;
  const char* gcc_option;
};
const Target kX86{"x86", &kStandinDir, "-m32"};
const Target kX86_64{"x86-64", &kStandin64Dir, "-m64"};
const Target* const kTargets[] = {&kX86, &kX86_64};

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line (built from ShellQuote'd parts) with its
// standard error joined to its output.
CommandResult RunShell(const std::string& command) {
  const RunResult run = RunCapture({"/bin/sh", "-c", command + " 2>&1"});
  CommandResult result;
  result.status = run.status >= 128 ? -1 : run.status;
  result.output = run.out + run.err;
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a finished build left, for the checks and for failure messages.
struct BuildOutcome {
  int32_t result = -1;
  std::vector<std::string> steps;  // the steps reported, "1/7" ...
  std::vector<std::string> ends;   // the end reported, "end 33"
  std::string detail;
  std::string log;
  std::vector<std::string> entries;  // name of every function-table entry
  std::vector<std::string> lib_used;
};

class PipelineEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Target* target : kTargets) {
      for (const char* need : {"compilers/pbcompiler", "compilers/pblibrarymaker", "compilers/fasm",
                               "runtime/libpbruntime.a"}) {
        if (!Exists(*target->standin + "/" + need)) {
          GTEST_SKIP() << "the " << target->name << " stand-in installation lacks " << need
                       << " (build the targets standin_installation and standin_installation64)";
        }
      }
    }
    ASSERT_FALSE(dir_.path().empty());
    UseTarget(kX86);
  }

  // Builds from now on with a scratch copy of the installation of `target`
  // (laid once) and link with its C compiler option.
  void UseTarget(const Target& target) {
    target_ = &target;
    install_ = InstallationOf(target);
    if (Exists(install_)) return;
    const RunResult made = LayStandinInstallation(install_, *target.standin, {"--target", target.name});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }

  std::string InstallationOf(const Target& target) const {
    return dir_.path() +
           (&target == &kX86 ? std::string("purebasic/") : std::string("purebasic-") + target.name + "/");
  }

  // Fills the settings as the window's start button does and runs the build
  // of `source` (in examples/ unless absolute), the stand-in compiler
  // writing `layout` (its default when empty).
  // `on_build_thread`: on the window's build thread, waited for.
  // `compiler`: another compiler than the installation's (empty for its own).
  BuildOutcome RunBuild(const std::string& source, const std::string& lib_name, bool keep_work_files = true,
                        bool on_build_thread = false, const std::string& layout = "", bool inline_asm = false,
                        const std::string& compiler = "") {
    BuildSettings request;
    request.kind = BuildKind::kUserLibrary;
    request.source_file = source[0] == '/' ? source : kSourceDir + "/examples/" + source;
    request.library_name = lib_name;
    request.project_dir = dir_.path() + "projects/" + lib_name +
                          (target_ == &kX86 ? "" : std::string("_") + target_->name) +
                          (layout.empty() ? "" : "_" + layout) + "/";
    request.inline_asm = inline_asm;
    request.write_log = true;
    request.write_script = true;
    request.keep_work_folders = keep_work_files;
    request.tools.purebasic_dir = install_;
    request.tools.compiler = compiler.empty() ? install_ + "compilers/pbcompiler" : compiler;
    request.tools.fasm = install_ + "compilers/fasm";
    request.tools.archiver = "/usr/bin/ar";
    request.tools.library_maker = install_ + "compilers/pblibrarymaker";
    CompleteBuildSettings(request, time(nullptr));
    built_.emplace(request);
    qtest::RecordingObserver observer;
    built_->observer = &observer;

    if (layout.empty()) {
      unsetenv("PBSTANDIN_LAYOUT");
    } else {
      setenv("PBSTANDIN_LAYOUT", layout.c_str(), 1);
    }
    if (on_build_thread) {
      StartPipelineBuild(*built_);
      WaitForPipelineBuild();
    } else {
      Quillon_Build(*built_);
    }
    unsetenv("PBSTANDIN_LAYOUT");

    BuildOutcome outcome;
    outcome.result = built_->result;
    built_->observer = nullptr;
    outcome.steps = observer.Steps();
    for (const std::string& event : observer.Events()) {
      if (event.compare(0, 4, "end ") == 0) outcome.ends.push_back(event);
    }
    outcome.detail = built_->error_detail;
    outcome.log = Joined(built_->log.lines().ToVector());
    for (const DLLFunction& f : Analysis(*built_).functions) outcome.entries.push_back(f.name);
    outcome.lib_used = Analysis(*built_).libs_used;
    return outcome;
  }

  std::string Archive() const { return built_->settings.lib_dir + LibraryPrefix(built_->settings) + ".a"; }

  // Compiles `check` for the target in use with the archives and (unless
  // `with_runtime` is false) the runtime, and runs it.
  CommandResult LinkAndRun(const std::string& check, const std::vector<std::string>& archives,
                           bool with_runtime = true) {
    const std::string program = dir_.path() + check + "." + target_->name + ".run";
    std::string command = std::string("gcc ") + target_->gcc_option + " -O0 -fno-pie -no-pie -I " +
                          ShellQuote(kChecksDir) + " -o " + ShellQuote(program) + " " + ShellQuote(kChecksDir + check);
    for (const std::string& archive : archives) command += " " + ShellQuote(archive);
    if (with_runtime) command += " " + ShellQuote(install_ + "runtime/libpbruntime.a");
    CommandResult linked = RunShell(command);
    if (linked.status != 0) return linked;
    return RunShell(ShellQuote(program));
  }

  // Links `check` with the archives and runs it: it must print `passed`
  // alone and exit with 0 (its number of failed checks).
  void ExpectChecksPass(const std::string& check, const std::vector<std::string>& archives, const std::string& passed,
                        bool with_runtime = true) {
    CommandResult run = LinkAndRun(check, archives, with_runtime);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, passed);
  }

  // Every entry of the function table has its object in the archive, and
  // nothing else is there (no imports in these examples).
  void ExpectOneMemberPerEntry(const BuildOutcome& outcome) {
    std::vector<std::string> expected;
    for (const std::string& name : outcome.entries) expected.push_back(name + ".o");
    std::sort(expected.begin(), expected.end());
    CommandResult members = RunShell("ar t " + ShellQuote(Archive()));
    ASSERT_EQ(members.status, 0) << members.output;
    EXPECT_EQ(Lines(members.output), expected);
  }

  void ExpectInstalledAs(const std::string& lower_name, const std::string& declared_name) {
    const std::string dir = install_ + "purelibraries/userlibraries/";
    struct stat info;
    ASSERT_EQ(stat((dir + lower_name).c_str(), &info), 0) << dir + lower_name;
    EXPECT_GT(info.st_size, 0);
    EXPECT_FALSE(Exists(dir + declared_name)) << "only the lower-case name is installed";
  }

  qtest::ScratchDir dir_{"quillon-e2e"};
  // The build that ran last.
  std::optional<Build> built_;
  const Target* target_ = &kX86;
  std::string install_;
};

const char kMathToolsDescriptor[] =
    "; Langage used to code the library\n"
    "ASM\n"
    "\n"
    "; Number of Libraries than the library need\n"
    "0\n"
    "\n"
    "; Library Type\n"
    "LIB\n"
    "\n"
    "; PureBasic library needed by the library\n"
    "0\n"
    "\n"
    "; Help directory name\n"
    "MathTools\n"
    "\n"
    "; Library functions\n"
    "MathTools_Init, () -  Resets the call counter\n"
    "InitFunction | StdCall\n"
    "Add, Long, Long, (a.l, b.l) -  Returns a + b\n"
    "Long | StdCall\n"
    "Multiply, Long, Long, (a.l, b.l) -  Returns a * b\n"
    "Long | CDecl\n"
    "Clamped, Long, Long, Long, (value.l, low.l, high.l) -  Returns value limited to low..high\n"
    "Long | StdCall\n"
    "SumArray, Array, Long, (values.l(1), count.l) -  Returns the sum of the first count elements\n"
    "Long | StdCall\n"
    "Factorial, Long, (n.l) -  Returns n!(recursive)\n"
    "Long | StdCall\n"
    "Power, Long, Long, (base.l, exponent.l = 2) -  Returns base raised to exponent(default 2)\n"
    "Long | StdCall\n"
    "Max3, Long, Long, Long, (a.l, b.l, c.l) -  Returns the largest of three numbers\n"
    "Long | CDecl\n"
    "AddCalls, () -  Returns how often Add() was called\n"
    "Long | StdCall\n";

TEST_F(PipelineEndToEndTest, MathToolsBuildsInstallsAndRunsOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    UseTarget(target);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(target.name) + " " + layout);
      BuildOutcome built = RunBuild("mathtools/MathTools.pb", "MathTools", true, false, layout);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
      EXPECT_EQ(built.steps.back(), "7/7");
      EXPECT_EQ(built.ends, std::vector<std::string>{"end 33"});

      ExpectInstalledAs("mathtools", "MathTools");
      ExpectOneMemberPerEntry(built);
      EXPECT_EQ(ReadFile(built_->settings.descriptor_file), kMathToolsDescriptor);

      ExpectChecksPass("mathtools_check.c", {Archive()}, "all MathTools checks passed\n");
    }
  }
}

// Every file under `dir` but the time-stamped logs, by path, with its bytes.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/LOGS/") != std::string::npos) continue;
    files.emplace_back(path.substr(dir.size()), ReadFile(path));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The window runs both kinds on its build thread: what a build leaves on
// disk is the same, byte for byte, as on the calling thread.
TEST_F(PipelineEndToEndTest, BuildOnTheBuildThreadLeavesTheSameFiles) {
  std::vector<std::pair<std::string, std::string>> left[2];
  for (bool on_thread : {false, true}) {
    BuildOutcome built = RunBuild("mathtools/MathTools.pb", "MathTools", true, on_thread);
    ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
    ASSERT_EQ(built.steps.back(), "7/7");
    ASSERT_EQ(built.ends, std::vector<std::string>{"end 33"});
    left[on_thread] = FilesBelow(dir_.path());
  }
  ASSERT_GT(left[0].size(), 20u);
  ASSERT_EQ(left[0].size(), left[1].size());
  for (size_t i = 0; i < left[0].size(); ++i) {
    EXPECT_EQ(left[0][i].first, left[1][i].first);
    EXPECT_TRUE(left[0][i].second == left[1][i].second) << left[0][i].first << " differs";
  }
}

TEST_F(PipelineEndToEndTest, StringToolsBuildsWithItsRuntimeLibrariesOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    UseTarget(target);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(target.name) + " " + layout);
      BuildOutcome built = RunBuild("strings/StringTools.pb", "StringTools", true, false, layout);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;

      ExpectInstalledAs("stringtools", "StringTools");
      ExpectOneMemberPerEntry(built);
      // The runtime's libraries as the compiler's header names them; the init
      // function is the generated one, listed last.
      EXPECT_EQ(
          ReadFile(built_->settings.descriptor_file),
          "; Langage used to code the library\nASM\n\n; Number of Libraries than the library need\n0\n\n"
          "; Library Type\nLIB\n\n; PureBasic library needed by the library\n2\nstring\nmemory\n\n"
          "; Help directory name\nStringTools\n\n; Library functions\n"
          "TextLength, String, (text$) -  Returns the length of text$(runtime Len)\n"
          "Long | StdCall\n"
          "Greeting, () -  Returns a fixed greeting text\n"
          "String | StdCall\n"
          "Pick, String, String, Long, (first$, second$, which.l) -  Returns first$ when which is 0,else "
          "second$\n"
          "String | StdCall\n"
          "FirstCode, String, (text$) -  Returns the code of the first character(runtime Asc)\n"
          "Long | StdCall\n"
          "CountCode, String, Long, (text$, code.l) -  Counts the characters equal to code\n"
          "Long | CDecl\n"
          "LastTextLength, () -  Returns the length measured by the last TextLength() call\n"
          "Long | StdCall\n"
          "StringTools_Init, ()\n"
          "InitFunction | StdCall\n");

      ExpectChecksPass("stringtools_check.c", {Archive()}, "all StringTools checks passed\n");
    }
  }
}

TEST_F(PipelineEndToEndTest, GeometryFindsMathToolsThroughTheInstalledLibraryOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    UseTarget(target);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(target.name) + " " + layout);
      BuildOutcome math = RunBuild("mathtools/MathTools.pb", "MathTools", true, false, layout);
      ASSERT_EQ(math.result, kResultUserlibBuilt) << math.detail << "\n" << math.log;
      const std::string math_archive = Archive();

      BuildOutcome built = RunBuild("geometry/Geometry.pb", "Geometry", true, false, layout);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;

      ExpectInstalledAs("geometry", "Geometry");
      ExpectOneMemberPerEntry(built);
      // The catalogue of this build read MathTools' functions from the file the
      // first build installed.
      EXPECT_EQ(FindFunctionLibrary(Analysis(*built_).catalogue, "Multiply"), "mathtools");
      EXPECT_EQ(FindFunctionLibrary(Analysis(*built_).catalogue, "Power"), "mathtools");
      EXPECT_EQ(
          ReadFile(built_->settings.descriptor_file),
          "; Langage used to code the library\nASM\n\n; Number of Libraries than the library need\n0\n\n"
          "; Library Type\nLIB\n\n; PureBasic library needed by the library\n1\nmathtools\n\n"
          "; Help directory name\nGeometry\n\n; Library functions\n"
          "RectangleArea, Long, Long, (width.l, height.l) -  Returns width * height(MathTools Multiply)\n"
          "Long | StdCall\n"
          "RectanglePerimeter, Long, Long, (width.l, height.l) -  Returns 2 *(width + height)(MathTools "
          "Add)\n"
          "Long | StdCall\n"
          "SquareArea, Long, (side.l) -  Returns side * side(MathTools Power)\n"
          "Long | StdCall\n"
          "Geometry_Init, ()\n"
          "InitFunction | StdCall\n");

      ExpectChecksPass("geometry_check.c", {Archive(), math_archive}, "all Geometry checks passed\n");
    }
  }
}

TEST_F(PipelineEndToEndTest, TwoLibrariesWithTheSameDataNamesKeepTheirOwnDataOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    UseTarget(target);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(target.name) + " " + layout);
      BuildOutcome alpha = RunBuild(kChecksDir + "AlphaLib.pb", "AlphaLib", true, false, layout);
      ASSERT_EQ(alpha.result, kResultUserlibBuilt) << alpha.detail << "\n" << alpha.log;
      const std::string alpha_archive = Archive();
      const std::string alpha_shared = ReadFile(built_->settings.asm_dir + "AlphaLib_Shared.asm");
      BuildOutcome beta = RunBuild(kChecksDir + "BetaLib.pb", "BetaLib", true, false, layout);
      ASSERT_EQ(beta.result, kResultUserlibBuilt) << beta.detail << "\n" << beta.log;
      // The same compiler names, under each library's own.
      EXPECT_NE(alpha_shared.find("public AlphaLib._S1\n"), std::string::npos) << alpha_shared;
      EXPECT_NE(alpha_shared.find("public AlphaLib.v_count\n"), std::string::npos) << alpha_shared;
      const std::string beta_shared = ReadFile(built_->settings.asm_dir + "BetaLib_Shared.asm");
      EXPECT_NE(beta_shared.find("public BetaLib._S1\n"), std::string::npos) << beta_shared;
      EXPECT_NE(beta_shared.find("public BetaLib.v_count\n"), std::string::npos) << beta_shared;

      ExpectChecksPass("two_libraries_check.c", {alpha_archive, Archive()},
                       "all two-library checks passed\n");
    }
  }
}

TEST_F(PipelineEndToEndTest,
       ProceduresReachTheDataThroughBareAddressesAndADataDirectiveOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    UseTarget(target);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(target.name) + " " + layout);
      // The procedures' inline assembly is written for each target.
      const std::string source = &target == &kX86 ? "DataUse.pb" : "DataUse64.pb";
      BuildOutcome built = RunBuild(kChecksDir + source, "DataUse", true, false, layout, /*inline_asm=*/true);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
      ExpectOneMemberPerEntry(built);
      ExpectChecksPass("datause_check.c", {Archive()}, "all DataUse checks passed\n");
    }
  }
}

// Statics, a pointer global, recursion and End in an exported procedure:
// the library links and each function works from C, on both targets in
// every layout; its objects pass the link check.
TEST_F(PipelineEndToEndTest, StaticsPointerGlobalsAndRecursionWorkOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    UseTarget(*each);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(each->name) + " " + layout);
      BuildOutcome built = RunBuild(kChecksDir + "RealProg.pb", "RealProg", true, false, layout);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
      ExpectOneMemberPerEntry(built);
      const std::string shared = ReadFile(built_->settings.asm_dir + "RealProg_Shared.asm");
      for (const char* global :
           {"RealProg.p_active", "RealProg.so_tick.v_ticks", "RealProg.so_nextid.v_id"}) {
        EXPECT_NE(shared.find(std::string("public ") + global + "\n"), std::string::npos) << global << "\n"
                                                                                          << shared;
      }
      CommandResult run = LinkAndRun("realprog_check.c", {Archive()});
      EXPECT_EQ(run.status, 7) << run.output;
      EXPECT_EQ(run.output, "all RealProg checks passed\n");
    }
  }
}

// Procedures of one name in two modules and outside them are three
// functions of their own; two exported procedures of one name are refused
// before anything is assembled.
TEST_F(PipelineEndToEndTest, ModulesKeepTheirProceduresApartOnBothTargetsInEveryLayout) {
  for (const Target* each : kTargets) {
    UseTarget(*each);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(each->name) + " " + layout);
      BuildOutcome built = RunBuild(kChecksDir + "Modules.pb", "Modules", true, false, layout);
      ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
      ExpectOneMemberPerEntry(built);
      for (const char* entry : {"first_Copy", "second_Copy", "Copy"}) {
        EXPECT_NE(std::find(built.entries.begin(), built.entries.end(), entry), built.entries.end()) << entry;
      }
      ExpectChecksPass("modules_check.c", {Archive()}, "all Modules checks passed\n");
    }
    const std::string twice = dir_.path() + "Twice.pb";
    qtest::WriteFile(twice,
                     "Module a\n  ProcedureDLL.l Same()\n  EndProcedure\nEndModule\n"
                     "Module b\n  ProcedureDLL.l Same()\n  EndProcedure\nEndModule\n");
    BuildOutcome refused = RunBuild(twice, "Twice");
    EXPECT_EQ(refused.result, kResultCommandTwice) << refused.log;
    EXPECT_NE(
        refused.detail.find("Two exported procedures are named Same: one in the module a, the other in the "
                            "module b."),
        std::string::npos)
        << refused.detail;
    EXPECT_FALSE(Exists(built_->settings.obj_dir + "Same.o"));
  }
}

// Array arguments in registers and on the stack (x86-64), and at every
// stack offset (x86): each procedure finds its arrays through its own cells.
TEST_F(PipelineEndToEndTest, ArraysInEveryPlaceOfTheArgumentsOnBothTargets) {
  for (const Target* each : kTargets) {
    UseTarget(*each);
    SCOPED_TRACE(each->name);
    BuildOutcome built = RunBuild(kChecksDir + "ArrayArgs.pb", "ArrayArgs");
    ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
    ExpectOneMemberPerEntry(built);
    ExpectChecksPass("array_args_check.c", {Archive()}, "all ArrayArgs checks passed\n");
  }
}

// x86-64: the library's own init function and the generated one call the
// runtime's SYS_InitString on a 16-byte aligned stack.
TEST_F(PipelineEndToEndTest, InitFunctionsCallTheRuntimeOnAnAlignedStackOnX86_64) {
  UseTarget(kX86_64);
  BuildOutcome math = RunBuild("mathtools/MathTools.pb", "MathTools");
  ASSERT_EQ(math.result, kResultUserlibBuilt) << math.detail << "\n" << math.log;
  const std::string math_archive = Archive();
  BuildOutcome strings = RunBuild("strings/StringTools.pb", "StringTools");
  ASSERT_EQ(strings.result, kResultUserlibBuilt) << strings.detail << "\n" << strings.log;
  ExpectChecksPass("init_alignment_check.c", {math_archive, Archive()}, "all init alignment checks passed\n",
                   /*with_runtime=*/false);
}

// The compiler of one installation with the other installation: Step 2
// stops on the assembly's format line, before any file is made, and says
// which is which; nothing is installed.
TEST_F(PipelineEndToEndTest, OutputOfTheOtherTargetThanTheInstallationIsAClearError) {
  const struct {
    const Target& installation;
    const Target& compiler;
    const char* detail;
  } cases[] = {
      {kX86, kX86_64, "The compiler wrote x86-64 (64-bit) assembly (\"format ELF64\"), but the PureBasic installation "},
      {kX86_64, kX86, "The compiler wrote x86 (32-bit) assembly (\"format ELF\"), but the PureBasic installation "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installation.name);
    UseTarget(c.compiler);
    const std::string compiler = install_ + "compilers/pbcompiler";
    UseTarget(c.installation);
    BuildOutcome built = RunBuild("mathtools/MathTools.pb", "MathTools", true, false, "", false, compiler);
    EXPECT_EQ(built.result, kResultTargetMismatch) << built.log;
    EXPECT_EQ(built.detail.rfind(c.detail, 0), 0u) << built.detail;
    EXPECT_NE(built.detail.find(install_ + "compilers/target"), std::string::npos) << built.detail;
    EXPECT_FALSE(Exists(built_->settings.asm_dir + "Add.asm"));
    EXPECT_FALSE(Exists(install_ + "purelibraries/userlibraries/mathtools"));
    EXPECT_NE(built.log.find("Step2 > Error > 40"), std::string::npos) << built.log;
  }
}

TEST_F(PipelineEndToEndTest, BuildWithoutKeptWorkFilesLeavesProjectAssemblyArchiveAndLog) {
  BuildOutcome built = RunBuild("mathtools/MathTools.pb", "MathTools", /*keep_work_files=*/false);
  ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;

  ExpectInstalledAs("mathtools", "MathTools");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(built_->settings.project_dir)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LIB", "LOGS", "purebasic.asm"}));
  // LIB/ stays with the archive a C program links against.
  EXPECT_TRUE(std::filesystem::is_regular_file(built_->settings.lib_dir + "MathTools.a"));
  // The log was finished: written by the last step with its TIME lines.
  const std::string log = ReadFile(built_->settings.log_file);
  EXPECT_NE(log.find("Quillon_Userlib_Step6()"), std::string::npos);
  EXPECT_NE(log.find("TIME > Duration > "), std::string::npos);
}

TEST_F(PipelineEndToEndTest, KeptWorkFilesEndWithAReplayScriptThatRebuildsTheArchive) {
  BuildOutcome built = RunBuild("strings/StringTools.pb", "StringTools");
  ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;

  const std::string script = built_->settings.script_dir + "Script.sh";
  const std::vector<std::string> lines = Lines(ReadFile(script));
  // One fasm line per function file, then ar, then the library maker.
  ASSERT_EQ(lines.size(), built.entries.size() + 2);
  EXPECT_EQ(lines[0].rfind(ShellQuote(built_->settings.tools.fasm) + " ", 0), 0u);
  EXPECT_EQ(lines[built.entries.size()].rfind(ShellQuote(built_->settings.tools.archiver) + " 'rcsD' ", 0),
            0u);
  EXPECT_EQ(lines.back().rfind(ShellQuote(built_->settings.tools.library_maker) + " '/To' ", 0), 0u);
  bool executable = false;
  for (int i = 0; i < 200 && !executable; ++i) {
    struct stat info;
    executable = stat(script.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
    if (!executable) usleep(50 * 1000);
  }
  EXPECT_TRUE(executable) << "chmod +x runs detached after the build";

  // Replaying the script remakes the objects, the archive and the library.
  std::filesystem::remove_all(built_->settings.obj_dir);
  std::filesystem::create_directories(built_->settings.obj_dir);
  std::filesystem::remove(Archive());
  CommandResult replay = RunShell("sh " + ShellQuote(script));
  ASSERT_EQ(replay.status, 0) << replay.output;
  ExpectOneMemberPerEntry(built);
  CommandResult run = LinkAndRun("stringtools_check.c", {Archive()});
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(PipelineEndToEndTest, FailingStepEndsTheSequenceWithItsCode) {
  // A source that is not ".pb" or ".pbi" fails Step 1 before anything runs.
  qtest::WriteFile(dir_.path() + "Notes.txt", "ProcedureDLL Foo()\nEndProcedure\n");
  BuildSettings request;
  request.source_file = dir_.path() + "Notes.txt";
  request.library_name = "Notes";
  request.project_dir = dir_.path() + "projects/Notes/";
  request.write_log = true;
  request.keep_work_folders = true;
  request.tools.purebasic_dir = install_;
  request.tools.compiler = install_ + "compilers/pbcompiler";
  CompleteBuildSettings(request, time(nullptr));
  built_.emplace(request);
  qtest::RecordingObserver observer;
  built_->observer = &observer;

  Quillon_Build(*built_);

  built_->observer = nullptr;
  EXPECT_EQ(built_->result, kResultBadSourceExtension);
  EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"1/7", "2/7"}));
  std::vector<std::string> texts = qtest::LoggedTexts(*built_);
  EXPECT_EQ(texts, (std::vector<std::string>{"Quillon_Userlib_Step1()", "Step1 > Error > 12"}));
}

TEST_F(PipelineEndToEndTest, ResidentBuildRunsTheResidentSequence) {
  BuildSettings request;
  request.kind = BuildKind::kResident;
  request.source_file = kChecksDir + "Constants.pb";
  request.library_name = "Constants";
  request.output_file = "quillon_constants.res";
  request.project_dir = dir_.path() + "projects/Constants/";
  request.write_log = true;
  request.tools.purebasic_dir = install_;
  request.tools.compiler = install_ + "compilers/pbcompiler";
  CompleteBuildSettings(request, time(nullptr));
  built_.emplace(request);
  qtest::RecordingObserver observer;
  built_->observer = &observer;

  Quillon_Build(*built_);

  built_->observer = nullptr;
  EXPECT_EQ(built_->result, kResultResidentBuilt) << built_->error_detail << "\n"
                                                  << Joined(built_->log.lines().ToVector());
  EXPECT_EQ(observer.Steps(), (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  struct stat info;
  ASSERT_EQ(stat((install_ + "residents/quillon_constants.res").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  const std::string log = ReadFile(built_->settings.log_file);
  EXPECT_NE(log.find("Quillon_Resident_Step1()"), std::string::npos);
  EXPECT_NE(log.find("Quillon_Resident_Step2()"), std::string::npos);
}

// Commands with a chain of overloads, a variant adding two parameters, a
// look-alike, defaults holding a comma and a semicolon and an Integer
// result, built into a library and called from a stand-in PureBasic program:
// each call links against the function of its argument count, and on x86-64
// the Integer comes back whole.
TEST_F(PipelineEndToEndTest, OverloadChainsDefaultsAndIntegersWorkFromAPureBasicProgramOnBothTargets) {
  for (const Target* each : kTargets) {
    const Target& target = *each;
    SCOPED_TRACE(target.name);
    UseTarget(target);
    BuildOutcome built = RunBuild(kChecksDir + "Variants.pb", "Variants");
    ASSERT_EQ(built.result, kResultUserlibBuilt) << built.detail << "\n" << built.log;
    const bool x64 = &target == &kX86_64;
    const std::string descriptor = ReadFile(built_->settings.descriptor_file);
    for (const std::string& line : std::vector<std::string>{
             "Box, String, [Long, Long], (t.s, [w.l, h.l]) -  Returns the length of t\nLong | StdCall\n",
             "Pick, Long, [Long], [Long], (a.l, [b.l], [c.l]) -  Returns a\nLong | StdCall\n",
             "Hash, Long, (a.l) -  Returns a + 1\nLong | StdCall\n",
             "Hash32, Long, Long, (a.l, b.l) -  Returns a * b\nLong | StdCall\n",
             "Quote, String, Long, (a.s = \"x, y\", b.l = 1) -  Returns the length of a plus b\nLong | "
             "StdCall\n",
             "Semi, Long, String, (a.l, s.s = \"x;y\") -  Returns a plus the length of s\nLong | StdCall\n",
             x64 ? "Big, Quad, (n.i) -  Returns n * 1000000000\nQuad | StdCall\n"
                 : "Big, Long, (n.i) -  Returns n * 1000000000\nLong | StdCall\n"}) {
      EXPECT_NE(descriptor.find(line), std::string::npos) << line << "\n" << descriptor;
    }
    EXPECT_NE(built.log.find("Overload Box2 folded into Box as place 2 of its chain (adds [Long, Long])"),
              std::string::npos);
    EXPECT_NE(built.log.find("Hash32 is a command of its own: the next place of the chain of Hash is 2"),
              std::string::npos);

    // Each check that holds adds its bit to the exit status.
    const std::string program = dir_.path() + "UseVariants_" + target.name;
    qtest::WriteFile(program + ".pb",
                     "r = 0\n"
                     "If Box(\"abc\") = 3 : r = r + 1 : EndIf\n"
                     "If Box(\"abc\", 6, 7) = 45 : r = r + 2 : EndIf\n"
                     "If Pick(1) = 1 And Pick(1, 2) = 21 And Pick(1, 2, 3) = 321 : r = r + 4 : EndIf\n"
                     "If Hash(4) = 5 And Hash32(6, 7) = 42 : r = r + 8 : EndIf\n"
                     "If Quote(\"abc\", 2) = 5 : r = r + 16 : EndIf\n"
                     "If Semi(2, \"abc\") = 5 : r = r + 32 : EndIf\n"
                     "If Big(2) / 1000 = 2000000 : r = r + 64 : EndIf\n" +
                         std::string(x64 ? "If Big(8) / 1000 = 8000000 : r = r + 128 : EndIf\n" : "") +
                         "End r\n");
    const RunResult compiled =
        RunCapture({install_ + "compilers/pbcompiler", program + ".pb", "-e", program}, {dir_.path(), {}});
    ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    EXPECT_EQ(RunCapture({program}).status, x64 ? 255 : 127);

    // A count that no function of the chain takes is refused.
    qtest::WriteFile(program + "_wrong.pb", "End Box(\"abc\", 6)\n");
    const RunResult refused =
        RunCapture({install_ + "compilers/pbcompiler", program + "_wrong.pb", "-e", program + "_wrong"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.out.find("Incorrect number of parameters for Box(): 1 or 3 expected"),
              std::string::npos)
        << refused.out;
  }
}

TEST_F(PipelineEndToEndTest, UnknownKindRunsNoStep) {
  built_.emplace();
  built_->settings.kind = static_cast<BuildKind>(2);
  built_->result = 99;
  qtest::RecordingObserver observer;
  built_->observer = &observer;

  Quillon_Build(*built_);

  built_->observer = nullptr;
  EXPECT_EQ(built_->result, 0);
  EXPECT_EQ(observer.Events(), std::vector<std::string>{"end 0"});
}

}  // namespace
