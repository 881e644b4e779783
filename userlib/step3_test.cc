#include "userlib/step3.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/held_folder.h"
#include "core/process_spawn.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/text_util.h"
#include "testing/recording_observer.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "testing/logged_texts.h"
#include "testing/files.h"
#include "testing/wait_until.h"
#include "testing/sentence_print.h"
#include "core/process_test_support.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using qtest::WriteFile;
using step_test::Logged;
using step_test::LoggedFrom;
using step_test::TestdataPath;

const char kValidAsm[] = "format ELF\npublic PB_Add\nPB_Add:\nmov eax,[esp+4]\nadd eax,[esp+8]\nret 8\n";

class Step3Test : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
    build.settings.tools.fasm = FindProgram("fasm", getenv("PATH") ? getenv("PATH") : "");
    ASSERT_FALSE(build.settings.tools.fasm.empty()) << "fasm is part of the tool set";
  }
  void AddEntry(const std::string& name, const char* asm_text) {
    Analysis(build).functions.AddLast().name = name;
    if (asm_text != nullptr) WriteFile(build.settings.asm_dir + name + ".asm", asm_text);
  }
  // A stand-in assembler written as a shell script into the scratch folder;
  // it receives the assembly file as $1 and the object file as $2.
  std::string FakeFasm(const std::string& name, const std::string& body) {
    const std::string path = dir_.path() + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::vector<std::string> ObjectFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(build.settings.obj_dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> ScriptLines() {
    std::vector<std::string> lines;
    std::string text = step_test::ScriptSoFar(build);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  qtest::ScratchDir dir_;
};

// Every file assembles, but one uses a name that no file defines: the step
// fails once all are assembled, naming the file and the name, and keeps the
// objects for a look.
TEST_F(Step3Test, AnUndefinedSymbolOfTheObjectsTogetherFailsTheStep) {
  AddEntry("Add", kValidAsm);
  AddEntry("Twice",
           "format ELF\npublic PB_Twice\nextrn PB_Add\nextrn Math_Tools.v_gone\nPB_Twice:\n"
           "call PB_Add\nmov eax,[Math_Tools.v_gone]\nret\n");
  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultSymbolUndefined);
  EXPECT_NE(build.error_detail.find("  Twice.o uses Math_Tools.v_gone\n"), std::string::npos)
      << build.error_detail;
  EXPECT_EQ(build.error_detail.find("PB_Add"), std::string::npos) << build.error_detail;
  EXPECT_EQ(ObjectFiles(), (std::vector<std::string>{"Add.o", "Twice.o"}));
}

TEST_F(Step3Test, EmptyFunctionTableAssemblesNothing) {
  build.settings.tools.fasm = dir_.path() + "no-such-fasm";
  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultStepDone);
  EXPECT_TRUE(ScriptLines().empty());
}

TEST_F(Step3Test, AssemblesEveryEntryIntoItsObject) {
  AddEntry("Add", kValidAsm);
  AddEntry("Math_Tools_Init", "format ELF\npublic PB_Math_Tools_Init\nPB_Math_Tools_Init:\nret\n");
  build.error_detail = "left from before";

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultStepDone);

  EXPECT_GT(ReadFile(build.settings.obj_dir + "Add.o").size(), 0u);
  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Math_Tools_Init.o").substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(build.error_detail, "");
  // The assembler's banner comes out as an output block; no error block.
  EXPECT_TRUE(Logged(build, "  FASM String"));
  EXPECT_FALSE(Logged(build, "  FASM Error"));
  std::vector<std::string> script = ScriptLines();
  ASSERT_EQ(script.size(), 2u);
  EXPECT_EQ(script[0], ShellQuote(build.settings.tools.fasm) + " " +
                           ShellQuote(build.settings.asm_dir + "Add.asm") + " " +
                           ShellQuote(build.settings.obj_dir + "Add.o"));
  // The log shows the command as the runner receives it: quoted paths.
  EXPECT_TRUE(Logged(build, "  \"" + build.settings.tools.fasm + "\" \"" + build.settings.asm_dir +
                                "Add.asm\" \"" + build.settings.obj_dir + "Add.o\""));
}

TEST_F(Step3Test, WhatStandsAtAnObjectPathGoesFirstAndAFolderThereFails) {
  // fasm would write through a link into the file it names.
  const std::string victim = dir_.path() + "victim";
  WriteFile(victim, "keep");
  AddEntry("Add", kValidAsm);
  std::filesystem::create_symlink(victim, build.settings.obj_dir + "Add.o");
  AddEntry("Math_Tools_Init", "format ELF\npublic PB_Math_Tools_Init\nPB_Math_Tools_Init:\nret\n");
  WriteFile(build.settings.obj_dir + "Math_Tools_Init.o", "old object");

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultStepDone);
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(build.settings.obj_dir + "Add.o"));
  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Add.o").substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Math_Tools_Init.o").substr(0, 4),
            "\x7f"
            "ELF");

  // A folder in the way cannot be cleared: the entry fails without a run.
  ResetAnalysis(build);
  AddEntry("Sub", kValidAsm);
  std::filesystem::create_directories(build.settings.obj_dir + "Sub.o/inside");
  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError);
  EXPECT_EQ(build.error_detail,
            "  The object file cannot be replaced: " + build.settings.obj_dir + "Sub.o\n");
}

TEST_F(Step3Test, MissingAssemblyFileStopsWithTheAssemblersError) {
  AddEntry("Missing", nullptr);
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError);

  EXPECT_EQ(build.error_detail, "  error: source file not found.\n");
  EXPECT_TRUE(Logged(build, "  FASM Error"));
  EXPECT_TRUE(Logged(build, "  error: source file not found.\n"));
  // The failing entry still has its script line; the next one never ran.
  EXPECT_EQ(ScriptLines().size(), 1u);
  EXPECT_FALSE(Exists(build.settings.obj_dir + "Add.o"));
}

TEST_F(Step3Test, AssemblerSyntaxErrorIsAnAssemblerErrorWithEveryErrorLine) {
  AddEntry("Broken", "format ELF\nfoo bar\n");
  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError);
  EXPECT_NE(build.error_detail.find("  error: illegal instruction.\n"), std::string::npos);
  EXPECT_NE(build.error_detail.find("  foo bar\n"), std::string::npos);
}

TEST_F(Step3Test, ErrorLinesAfterTheOutputEndedStillCount) {
  build.settings.tools.fasm = TestdataPath("fasm_late_errors.sh");
  AddEntry("Late", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError);

  // Trimmed, blank lines dropped, inner spacing kept.
  EXPECT_EQ(build.error_detail, "  late error one\n  late error two\n");
  const std::string output = "  flat assembler stand-in\n  two  inner  blanks\n";
  std::vector<std::string> block = LoggedFrom(build, "  FASM String");
  ASSERT_GE(block.size(), 5u);
  EXPECT_EQ(block[1], output);
  EXPECT_EQ(block[2], "  FASM Error");
  EXPECT_EQ(block[3], build.error_detail);
  EXPECT_EQ(block[4], "  ");  // the separator: time and indentation only
}

TEST_F(Step3Test, BothPipesFullNeverStall) {
  build.settings.tools.fasm = TestdataPath("fasm_flood.sh");
  AddEntry("Flood", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError);

  EXPECT_EQ(std::count(build.error_detail.begin(), build.error_detail.end(), '\n'), 4000);
  EXPECT_NE(build.error_detail.find("  error line 3999 "), std::string::npos);
  std::vector<std::string> block = LoggedFrom(build, "  FASM String");
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[1].rfind("  begun and ended\n  output line 0 ", 0), 0u);
  EXPECT_EQ(std::count(block[1].begin(), block[1].end(), '\n'), 4001);
}

TEST_F(Step3Test, PathsWithBlanksReachTheAssemblerWhole) {
  step_test::StartProject(build, dir_.path() + "with blank $(x)/", "Lib");
  step_test::OpenLogAndScript(build);
  build.settings.tools.fasm = TestdataPath("fasm_args.sh");
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultStepDone);

  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Add.o"), "object");
  std::vector<std::string> block = LoggedFrom(build, "  FASM String");
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[1],
            "  arg [" + build.settings.asm_dir + "Add.asm]\n  arg [" + build.settings.obj_dir + "Add.o]\n");
  // Replayed by a shell, the script passes the same two arguments: the
  // "$(x)" in the folder name stays a name.
  ASSERT_EQ(ScriptLines().size(), 1u);
  std::filesystem::remove(build.settings.obj_dir + "Add.o");
  ASSERT_EQ(
      std::system(("sh " + ShellQuote(build.settings.script_dir + "Script.sh") + " >/dev/null").c_str()), 0);
  EXPECT_EQ(ReadFile(build.settings.obj_dir + "Add.o"), "object");
}

TEST_F(Step3Test, AssemblerThatCannotStartIsReportedAsNotStarted) {
  build.settings.tools.fasm = dir_.path() + "no-such-fasm";
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerNotStarted);

  EXPECT_TRUE(Logged(build, "  Error in RunProgram FASM"));
  EXPECT_EQ(ScriptLines().size(), 1u);
}

TEST_F(Step3Test, PathWithDoubleQuoteIsNotHandedToTheRunner) {
  step_test::StartProject(build, dir_.path() + "quote\"d/", "Lib");
  step_test::OpenLogAndScript(build);
  build.settings.tools.fasm = TestdataPath("fasm_args.sh");
  AddEntry("Add", kValidAsm);

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerNotStarted);
  EXPECT_FALSE(Exists(build.settings.obj_dir + "Add.o"));
}

// A run that wrote no error line still fails when fasm did not end normally
// with status 0 or left no usable object; the detail says which, and no
// object of that entry is left (a killed fasm may have begun one).
TEST_F(Step3Test, SilentAssemblerFailuresAreAssemblerErrorsWithTheReason) {
  struct Case {
    const char* what;
    const char* body;
    const char* reason;  // expected start of the detail
  };
  const Case cases[] = {
      {"killed by a signal", "printf 'partial' > \"$2\"\nkill -9 $$\n", "  fasm was ended by signal 9 while assembling "},
      {"exit status 1, silent", "printf 'object' > \"$2\"\nexit 1\n",
       "  fasm ended with exit status 1 without an error message while assembling "},
      {"exit 0, no object", "echo 'flat assembler stand-in'\nexit 0\n",
       "  fasm reported no error but made no object file "},
      {"exit 0, empty object", ": > \"$2\"\nexit 0\n", "  fasm made an empty object file "},
  };
  const std::string real_fasm = build.settings.tools.fasm;
  int round = 0;
  for (const Case& c : cases) {
    step_test::StartProject(build, dir_.path() + "proj" + std::to_string(++round) + "/", "Math Tools");
    step_test::OpenLogAndScript(build);
    AddEntry("Good", kValidAsm);
    AddEntry("Bad", kValidAsm);
    AddEntry("Later", kValidAsm);
    // Only "Bad" goes through the stand-in; the others get the real fasm.
    const std::string fake = FakeFasm("fasm_case", c.body);
    build.settings.tools.fasm =
        FakeFasm("fasm_pick", "case \"$1\" in *Bad.asm) exec " + ShellQuote(fake) + " \"$@\";; esac\nexec " +
                                  ShellQuote(real_fasm) + " \"$@\"\n");
    build.settings.jobs = 3;

    EXPECT_EQ(Quillon_Userlib_Step3(build), kResultAssemblerError) << c.what;

    EXPECT_EQ(build.error_detail.rfind(c.reason, 0), 0u) << c.what << ": " << build.error_detail;
    EXPECT_EQ(build.error_detail.back(), '\n') << c.what;
    EXPECT_TRUE(Logged(build, "  FASM Error")) << c.what;
    EXPECT_EQ(ObjectFiles(), std::vector<std::string>{"Good.o"}) << c.what;
    EXPECT_GT(ReadFile(build.settings.obj_dir + "Good.o").size(), 0u) << c.what;
    EXPECT_EQ(ScriptLines().size(), 2u) << c.what;
  }
}

// The same entries assembled one after another and eight at a time leave
// the same objects byte for byte, the same log lines (time aside), the same
// script, result and detail, also when an entry in the middle fails.
TEST_F(Step3Test, SideBySideRunsLeaveWhatOneAfterAnotherLeaves) {
  struct Outcome {
    int32_t result;
    std::string detail;
    std::vector<std::string> log;
    std::string script;
    std::vector<std::string> objects;
    std::vector<std::string> contents;
  };
  const std::string real_fasm = build.settings.tools.fasm;
  auto run = [&](int jobs, int failing) {
    // The same folder each time, emptied, so that the texts can be compared.
    std::filesystem::remove_all(dir_.path() + "proj/");
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
    build.settings.tools.fasm = real_fasm;
    build.settings.jobs = jobs;
    for (int k = 0; k < 40; ++k) {
      const std::string name = "F" + std::to_string(k);
      std::string text = "format ELF\npublic PB_" + name + "\nPB_" + name + ":\nmov eax," + std::to_string(k) + "\nret\n";
      if (k == failing) text += "no such instruction\n";
      AddEntry(name, text.c_str());
    }
    Outcome got;
    got.result = Quillon_Userlib_Step3(build);
    got.detail = build.error_detail;
    got.log = qtest::LoggedTexts(build);
    got.script = step_test::ScriptSoFar(build);
    got.objects = ObjectFiles();
    for (const std::string& name : got.objects)
      got.contents.push_back(ReadFile(build.settings.obj_dir + name));
    return got;
  };
  for (int failing : {-1, 17, 0, 39}) {
    Outcome one = run(1, failing);
    Outcome many = run(8, failing);
    EXPECT_EQ(one.result, failing < 0 ? 0 : 18) << failing;
    EXPECT_EQ(many.result, one.result) << failing;
    EXPECT_EQ(many.detail, one.detail) << failing;
    EXPECT_EQ(many.log, one.log) << failing;
    EXPECT_EQ(many.script, one.script) << failing;
    EXPECT_EQ(many.objects, one.objects) << failing;
    EXPECT_EQ(many.contents, one.contents) << failing;
    EXPECT_EQ(one.objects.size(), failing < 0 ? 40u : static_cast<size_t>(failing)) << failing;
  }
}

// Proof that the runs overlap without measuring time: each stand-in waits
// until four runs have begun, which only happens when four run at once.
TEST_F(Step3Test, RunsGoSideBySideUpToTheJobCount) {
  const std::string marks = dir_.path() + "marks/";
  std::filesystem::create_directories(marks);
  build.settings.tools.fasm =
      FakeFasm("fasm_meet", "touch " + ShellQuote(marks) +
                                "$$\n"
                                "i=0\n"
                                "while [ $(ls " +
                                ShellQuote(marks) +
                                " | wc -l) -lt 4 ]; do\n"
                                "  i=$((i + 1)); [ $i -gt 200 ] && { echo 'ran alone' >&2; exit 1; }\n"
                                "  sleep 0.05\n"
                                "done\n"
                                "printf 'object' > \"$2\"\n");
  for (const char* name : {"A", "B", "C", "D"}) AddEntry(name, kValidAsm);
  build.settings.jobs = 4;

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultStepDone) << build.error_detail;
  EXPECT_EQ(ObjectFiles(), (std::vector<std::string>{"A.o", "B.o", "C.o", "D.o"}));
}

// After a failure no later run starts and the runs already going are
// stopped (none of them gets to its end); the build's own thread can be any
// thread.
TEST_F(Step3Test, FailureStopsLaterRunsAndRemovesTheirObjectsFromAWorkerThread) {
  const std::string started = dir_.path() + "started";
  const std::string finished = dir_.path() + "finished";
  const std::string pids = dir_.path() + "pids";
  build.settings.tools.fasm = FakeFasm(
      "fasm_fail_first", "echo $$ >> " + ShellQuote(pids) + "\necho \"$2\" >> " + ShellQuote(started) +
                             "\n"
                             "case \"$1\" in *First.asm) echo 'error: first' >&2; exit 1;; esac\n"
                             "sleep 1\necho \"$2\" >> " +
                             ShellQuote(finished) +
                             "\n"
                             "printf 'object' > \"$2\"\n");
  AddEntry("First", kValidAsm);
  for (int k = 0; k < 30; ++k) AddEntry("Later" + std::to_string(k), kValidAsm);
  build.settings.jobs = 4;

  int32_t result = -1;
  std::thread runner([this, &result] { result = Quillon_Userlib_Step3(build); });
  runner.join();

  EXPECT_EQ(result, kResultAssemblerError);
  EXPECT_EQ(build.error_detail, "  error: first\n");
  EXPECT_TRUE(ObjectFiles().empty());
  EXPECT_EQ(ScriptLines().size(), 1u);
  // At most the runs that began beside the failing one ever started: the
  // lane that ran it starts nothing more until its failure is known.
  const std::string lines = ReadFile(started);
  EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 4);
  // A run left going would get to its end later (a second after its start)
  // and write its line: once every run that started is over, none did.
  std::istringstream started_pids(ReadFile(pids));
  for (pid_t pid; started_pids >> pid;) EXPECT_TRUE(StopsRunning(pid)) << pid;
  EXPECT_FALSE(std::filesystem::exists(finished));
  EXPECT_TRUE(ObjectFiles().empty());
}

TEST_F(Step3Test, CancelStopsStartingRunsAndGivesInterrupted) {
  build.settings.tools.fasm = FakeFasm("fasm_slow", "sleep 0.2\nprintf 'object' > \"$2\"\n");
  for (int k = 0; k < 40; ++k) AddEntry("F" + std::to_string(k), kValidAsm);
  build.settings.jobs = 2;
  ResetBuildCancel();
  // The cancel comes while the runs go: once the first object is there.
  std::thread canceller([this] {
    qtest::WaitUntil([this] { return !ObjectFiles().empty(); });
    RequestBuildCancel();
  });

  EXPECT_EQ(Quillon_Userlib_Step3(build), kResultInterrupted);
  canceller.join();
  ResetBuildCancel();

  // The objects left are those of the entries reported, a prefix of the list.
  std::vector<std::string> objects = ObjectFiles();
  EXPECT_LT(objects.size(), 40u);
  EXPECT_EQ(ScriptLines().size(), objects.size());
  EXPECT_TRUE(Logged(build, "  Assembling interrupted"));
}

TEST(Step3JobCountTest, SettingWinsElseOnePerUsableProcessor) {
  Build build;
  build.settings.jobs = 3;
  EXPECT_EQ(Step3JobCount(build), 3);
  build.settings.jobs = 0;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(Step3JobCount(build), CPU_COUNT(&allowed));
  build.settings.jobs = -2;
  EXPECT_EQ(Step3JobCount(build), CPU_COUNT(&allowed));
}

}  // namespace

namespace {

// The window's progress bar counts the files assembled out of the total.
TEST_F(Step3Test, ReportsEachAssembledFileOutOfTheTotal) {
  AddEntry("Add", kValidAsm);
  AddEntry("Math_Tools_Init", "format ELF\npublic PB_Math_Tools_Init\nPB_Math_Tools_Init:\nret\n");
  qtest::RecordingObserver observer;
  build.observer = &observer;
  const int32_t result = Quillon_Userlib_Step3(build);
  build.observer = nullptr;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(observer.Events(), (std::vector<std::string>{"units 1/2", "units 2/2"}));
}

// The project folder is exchanged for another while fasm runs. The runs
// were checked and write into the folder held; what the step then looks at
// (each object's size, the objects' symbols) it finds there too, not in the
// folder now at the path, whose Add.o is empty and whose Sub.o uses a name
// nothing defines.
TEST_F(Step3Test, WhatTheStepLooksAtAfterTheRunsIsInTheFolderHeld) {
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(build.settings.project_dir, &build.project_folder, &problem), 0) << problem;
  const std::string marks = dir_.path() + "marks/";
  std::filesystem::create_directories(marks);
  const std::string exchanged = dir_.path() + "exchanged";
  build.settings.tools.fasm =
      FakeFasm("fasm_wait", "touch " + ShellQuote(marks) + "$(basename \"$2\")\nn=0\nwhile [ ! -e " +
                                ShellQuote(exchanged) +
                                " ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\nexec " +
                                ShellQuote(build.settings.tools.fasm) + " \"$@\"\n");
  AddEntry("Add", kValidAsm);
  AddEntry("Sub", "format ELF\npublic PB_Sub\nPB_Sub:\nret\n");
  build.settings.jobs = 2;
  const std::string project = build.settings.project_dir;
  const std::string other = dir_.path() + "other/";
  std::filesystem::create_directories(other + "OBJ");
  WriteFile(other + "OBJ/Add.o", "");
  WriteFile(other + "Sub.asm",
            "format ELF\npublic PB_Sub\nextrn Planted_gone\nPB_Sub:\ncall Planted_gone\nret\n");
  ASSERT_EQ(std::system(("fasm " + ShellQuote(other + "Sub.asm") + " " + ShellQuote(other + "OBJ/Sub.o") +
                         " >/dev/null")
                            .c_str()),
            0);

  int32_t result = -1;
  std::thread step([&] { result = Quillon_Userlib_Step3(build); });
  for (int n = 0; n < 1000 && !(Exists(marks + "Add.o") && Exists(marks + "Sub.o")); ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool both_started = Exists(marks + "Add.o") && Exists(marks + "Sub.o");
  const bool swapped = renameat2(AT_FDCWD, WithoutTrailingSlash(project).c_str(), AT_FDCWD, other.c_str(),
                                 RENAME_EXCHANGE) == 0;
  WriteFile(exchanged, "");
  step.join();
  ASSERT_TRUE(both_started);
  ASSERT_TRUE(swapped);

  EXPECT_EQ(result, 0) << build.error_detail;
  EXPECT_EQ(build.error_detail, "");
  EXPECT_EQ(ReadFile(other + "OBJ/Add.o").substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(ReadFile(project + "OBJ/Add.o"), "");
  EXPECT_TRUE(build.project_folder.IsAsNoted("OBJ/Sub.o"));
}

}  // namespace
