#include "userlib/step4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build_log.h"
#include "core/held_folder.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/text_util.h"
#include "testing/run_capture.h"
#include "userlib/analysis_test_support.h"
#include "userlib/library_analysis.h"
#include "userlib/link_check.h"
#include "userlib/step2_data.h"
#include "testing/full_disk.h"
#include "userlib/step_test_support.h"
#include "testing/logged_texts.h"
#include "testing/files.h"
#include "testing/sentence_print.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using qtest::WriteFile;
using step_test::Logged;
using step_test::LoggedFrom;
using step_test::TestdataPath;
using ::testing::HasSubstr;

DLLFunction Function(const std::string& name, int8_t is_dll, int8_t in_desc, const std::string& params_ret_type,
                     const std::string& params_clean, const std::string& desc, const std::string& ret_type,
                     const std::string& convention, const std::string& flags = "") {
  DLLFunction f;
  f.name = name;
  f.is_dll = is_dll;
  f.in_descriptor = in_desc;
  f.param_types = params_ret_type;
  f.params_clean = params_clean;
  f.description = desc;
  f.return_type = ret_type;
  f.calling_convention = convention;
  f.flags = flags;
  return f;
}

// The lines every descriptor starts with, up to its function list, for a
// library without system libraries.
std::string DescriptorHead(const std::string& libraries_block, const std::string& help) {
  // libraries_block is the count line followed by one name per line, with a newline after the
  // last, so the "\n" added behind it becomes the blank line before the help section.
  return "; Langage used to code the library\nASM\n\n; Number of Libraries than the library need\n0\n\n"
         "; Library Type\nLIB\n\n; PureBasic library needed by the library\n" +
         libraries_block + "\n; Help directory name\n" + help + "\n\n; Library functions\n";
}

// The member names of an archive as "ar t" lists them.
std::vector<std::string> ArchiveMembers(const std::string& archive) {
  std::vector<std::string> members;
  // Only standard output is read. If ar prints no listing there, the vector stays empty and a
  // comparison with named members fails.
  std::istringstream listing(RunCapture({"ar", "t", archive}).out);
  for (std::string name; std::getline(listing, name);) members.push_back(name);
  return members;
}

class Step4Test : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
  }
  // The project folder held, with the entry Add whose object Step 3 made.
  void HoldWithTheObjectMade() {
    Sentence problem;
    ASSERT_EQ(HoldProjectFolder(build.settings.project_dir, &build.project_folder, &problem), 0) << problem;
    Analysis(build).functions.AddLast(Function("Add", 1, 1, "", "", "", "", ""));
    WriteFile(build.settings.obj_dir + "Add.o", "add object");
    ASSERT_TRUE(build.project_folder.Note("OBJ/Add.o"));
  }

  qtest::ScratchDir dir_;
};

TEST_F(Step4Test, WorkedExampleDescriptorByteForByte) {
  build.settings.help_file = "Math Tools";
  Analysis(build).libs_used = {"glibc", "string"};
  Analysis(build).functions.AddLast(
      Function("Add", 1, 1, ", Long, Long", "a, b", " Adds two numbers", "Long", "StdCall"));
  Analysis(build).functions.AddLast(Function("Clamp", 0, 1, ", Long", "x", "", "Long", "StdCall"));
  Analysis(build).functions.AddLast(Function("Math_Tools_Init", 1, 1, "", "", "", "InitFunction", "StdCall"));
  Analysis(build).functions.AddLast(Function("Math_Tools_Shared", 0, 0, "", "", "", "SharedCode", ""));
  WriteFile(build.settings.obj_dir + "Add.o", "add object");

  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);

  const std::string expected =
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
      "1\n"
      "string\n"
      "\n"
      "; Help directory name\n"
      "Math Tools\n"
      "\n"
      "; Library functions\n"
      "Add, Long, Long, (a, b) -  Adds two numbers\n"
      "Long | StdCall\n"
      "Math_Tools_Init, ()\n"
      "InitFunction | StdCall\n";
  // The descriptor keeps the blank of the library name; the archive has "_".
  EXPECT_EQ(build.settings.descriptor_file, build.settings.lib_dir + "Math Tools.desc");
  EXPECT_EQ(ReadFile(build.settings.descriptor_file), expected);
  EXPECT_EQ(Analysis(build).libs_used, std::vector<std::string>{"string"});
  EXPECT_EQ(ArchiveMembers(build.settings.lib_dir + "Math_Tools.a"), std::vector<std::string>{"Add.o"});
  EXPECT_FALSE(Exists(build.settings.lib_dir + "Math Tools.a"));
  EXPECT_TRUE(Logged(build, "  Creating descriptor file"));
  EXPECT_TRUE(Logged(build, "  " + expected));
}

// One row of the table: the global lists to load and the exact text they must give.
struct DescriptorCase {
  const char* what;
  // Goes to LL_DLLUsed, the source of the system library section, where the count is followed by
  // the names in list order.
  std::vector<std::string> dll_used;
  // Goes to LL_LibUsed, the source of the PureBasic library section. The count is taken after
  // glibc is dropped: window, glibc, gadget gives 2.
  std::vector<std::string> lib_used;
  std::vector<DLLFunction> functions;
  std::string expected;
};

TEST(BuildDescriptorTextTest, ListsTheNeededLibrariesAndTheExportedFunctionsInTheDescriptorLayout) {
  Build build;
  const std::string no_libs = "0\n";
  const DescriptorCase cases[] = {
      {"CDecl with flags and optional parameters",
       {},
       {},
       {Function("Foo", 1, 1, ", String, [Long]", "text$, [n]", "", "String", "CDecl", " | Unicode | Thread")},
       DescriptorHead(no_libs, "Help") + "Foo, String, [Long], (text$, [n])\nString | CDecl | Unicode | Thread\n"},
      {"no parameters",
       {},
       {},
       {Function("Beep", 1, 1, "", "", "", "Long", "StdCall")},
       DescriptorHead(no_libs, "Help") + "Beep, ()\nLong | StdCall\n"},
      {"no listed function: private, folded and shared entries only",
       {},
       {"glibc", "glibc"},
       {Function("Inner", 0, 1, ", Long", "x", "", "Long", "StdCall"),
        Function("Foo2", 1, 0, ", Long", "a", "", "Long", "StdCall"),
        Function("Help_Shared", 0, 0, "", "", "", "SharedCode", "")},
       DescriptorHead(no_libs, "Help")},
      {"system libraries and several PureBasic libraries in list order",
       {"libm", "libGL"},
       {"window", "glibc", "gadget"},
       {},
       "; Langage used to code the library\nASM\n\n; Number of Libraries than the library need\n2\nlibm\nlibGL\n\n"
       "; Library Type\nLIB\n\n; PureBasic library needed by the library\n2\nwindow\ngadget\n\n"
       "; Help directory name\nHelp\n\n; Library functions\n"},
      {"only the exact lower-case glibc is dropped",
       {},
       {"Glibc", "glibc2"},
       {},
       DescriptorHead("2\nGlibc\nglibc2\n", "Help")},
  };
  for (const DescriptorCase& c : cases) {
    ResetAnalysis(build);
    build.settings.help_file = "Help";
    Analysis(build).dlls_used = c.dll_used;
    Analysis(build).libs_used = c.lib_used;
    for (const DLLFunction& f : c.functions) Analysis(build).functions.AddLast(f);
    EXPECT_EQ(BuildDescriptorText(build), c.expected) << c.what;
  }
}

// A static library's members become members of the library's archive (the
// linker does not search an archive inside an archive): two members of one
// name and a member named like one of Step 3's objects get a number; an
// object goes in as it is.
TEST_F(Step4Test, ImportedStaticLibrariesArePackedAsTheirMembers) {
  const std::string usr = dir_.path() + "usr/lib/";
  std::filesystem::create_directories(usr + "one");
  std::filesystem::create_directories(usr + "two");
  WriteFile(usr + "one/foo.o", "first foo");
  WriteFile(usr + "two/foo.o", "second foo");
  WriteFile(usr + "a_rather_long_member_name.o", "long");
  ASSERT_EQ(RunCapture({"ar", "qc", usr + "libfoo.a", usr + "one/foo.o", usr + "two/foo.o",
                        usr + "a_rather_long_member_name.o"})
                .status,
            0);
  // The extension comes from the file name only, not from a dotted folder.
  const std::string dotted = dir_.path() + "v1.2/";
  std::filesystem::create_directories(dotted);
  ASSERT_EQ(RunCapture({"gcc", "-c", "-x", "c", "-o", dotted + "plain.o", "/dev/null"}).status, 0);
  Analysis(build).imports_used = {usr + "libfoo.a", dotted + "plain.o"};
  WriteFile(build.settings.obj_dir + "Add.o", "add object");
  WriteFile(build.settings.obj_dir + "ImportedLib_0_a_rather_long_member_name.o", "a procedure's object");

  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);

  const std::string obj = build.settings.obj_dir;
  EXPECT_EQ(ReadFile(obj + "ImportedLib_0_foo.o"), "first foo");
  EXPECT_EQ(ReadFile(obj + "ImportedLib_0_2_foo.o"), "second foo");
  EXPECT_EQ(ReadFile(obj + "ImportedLib_0_2_a_rather_long_member_name.o"), "long");
  EXPECT_EQ(ReadFile(obj + "ImportedLib_1.o"), ReadFile(dotted + "plain.o"));
  EXPECT_EQ(Analysis(build).imports_used,
            (std::vector<std::string>{obj + "ImportedLib_0_foo.o", obj + "ImportedLib_1.o"}));
  std::vector<std::string> in = LoggedFrom(build, "    IN  > " + usr + "libfoo.a");
  ASSERT_GE(in.size(), 6u);
  EXPECT_EQ(in[1], "    OUT > " + obj + "ImportedLib_0_foo.o");
  EXPECT_EQ(in[3], "    OUT > " + obj + "ImportedLib_0_2_a_rather_long_member_name.o");
  EXPECT_EQ(in[4], "    IN  > " + dotted + "plain.o");
  EXPECT_EQ(in[5], "    OUT > " + obj + "ImportedLib_1.o");
  EXPECT_EQ(ArchiveMembers(build.settings.lib_dir + "Math_Tools.a"),
            (std::vector<std::string>{"Add.o", "ImportedLib_0_2_a_rather_long_member_name.o",
                                      "ImportedLib_0_2_foo.o", "ImportedLib_0_a_rather_long_member_name.o",
                                      "ImportedLib_0_foo.o", "ImportedLib_1.o"}));
}

// What cannot be a member fails the step with its own result and no
// archive: a shared library, a file that is neither archive nor object, a
// thin archive.
TEST_F(Step4Test, AnImportThatCannotBePackedIsRefusedAndLeavesNoArchive) {
  const struct {
    const char* file;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"libbar.so",
       std::string("\x7f"
                   "ELF\x01\x01\x01",
                   7) +
           std::string(9, '\0') + std::string("\x03\x00", 2),
       "libbar.so is a shared library: a user library's archive can only carry static code"},
      {"libplain", "plain text", "libplain is neither a static library (ar archive) nor an object file"},
      {"libthin.a", "!<thin>\n", "libthin.a cannot be unpacked: it is a thin archive"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.path() + c.file, c.bytes);
    Analysis(build).imports_used = {dir_.path() + c.file};
    build.error_detail.clear();
    EXPECT_EQ(Quillon_Userlib_Step4(build), kResultImportNotPackable) << c.file;
    EXPECT_NE(build.error_detail.find(c.says), std::string::npos) << build.error_detail;
    EXPECT_FALSE(Exists(build.settings.lib_dir + "Math_Tools.a")) << c.file;
  }
}

TEST_F(Step4Test, ImportThatCannotBeCopiedIsReportedAndLeavesNoArchive) {
  WriteFile(dir_.path() + "ok.o", "ok");
  ASSERT_EQ(RunCapture({"ar", "qc", dir_.path() + "libok.a", dir_.path() + "ok.o"}).status, 0);
  Analysis(build).imports_used = {dir_.path() + "libok.a", dir_.path() + "missing.a",
                                  dir_.path() + "libok.a"};

  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultImportNotCopied);

  EXPECT_EQ(build.error_detail,
            dir_.path() + "missing.a could not be copied to " + build.settings.obj_dir + "ImportedLib_1.a");
  EXPECT_TRUE(Exists(build.settings.obj_dir + "ImportedLib_0_ok.o"));
  EXPECT_FALSE(Exists(build.settings.obj_dir + "ImportedLib_2_ok.o"));
  EXPECT_FALSE(Exists(build.settings.lib_dir + "Math_Tools.a"));
  EXPECT_TRUE(Exists(build.settings.descriptor_file));
}

// A copy that does not fit on the disk is said as such, with the result of
// a full disk: the imported file is not at fault.
TEST_F(Step4Test, AnImportCopyOnAFullDiskGivesFiftyNamingTheDisk) {
  WriteFile(dir_.path() + "ok.o", "ok");
  ASSERT_EQ(RunCapture({"ar", "qc", dir_.path() + "libok.a", dir_.path() + "ok.o"}).status, 0);
  WriteFile(dir_.path() + "plain.o",
            "\x7f"
            "ELF" +
                std::string(12, '\0') + "\x01" + std::string(40, '\0'));
  for (const std::string& import : {dir_.path() + "libok.a", dir_.path() + "plain.o"}) {
    Analysis(build).imports_used = {import};
    const qtest::SmallDiskRun run = qtest::RunOnSmallDisk({build.settings.obj_dir}, [this] {
      return std::to_string(Quillon_Userlib_Step4(build)) + "|" + build.error_detail;
    });
    if (!run.ran) GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.said, import == dir_.path() + "libok.a"
                            ? "50|the member ok.o of " + import + " could not be written to " +
                                  build.settings.obj_dir + "ImportedLib_0_ok.o: the disk is full"
                            : "50|" + import + " could not be copied to " + build.settings.obj_dir +
                                  "ImportedLib_0.o: the disk is full");
  }
}

TEST_F(Step4Test, DescriptorThatCannotBeCreatedIsReportedAsNotWritten) {
  WriteFile(dir_.path() + "libok.a", "ok");
  Analysis(build).imports_used = {dir_.path() + "libok.a"};
  build.settings.descriptor_file = dir_.path() + "no-such-folder/Math Tools.desc";

  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultDescriptorNotWritten);

  EXPECT_FALSE(Exists(build.settings.obj_dir + "ImportedLib_0.a"));
  EXPECT_FALSE(Exists(build.settings.lib_dir + "Math_Tools.a"));
}

TEST_F(Step4Test, MembersInByteOrderWithoutDotFiles) {
  for (const char* name : {"b.o", "a.o", "B.o", "_x.o", ".hidden.o", "Z\xe9.o"}) {
    WriteFile(build.settings.obj_dir + name, name);
  }
  std::filesystem::create_directories(build.settings.obj_dir + "sub.d");

  EXPECT_EQ(ArchiveMemberNames(build.settings.obj_dir),
            (std::vector<std::string>{"B.o", "Z\xe9.o", "_x.o", "a.o", "b.o"}));
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);
  EXPECT_EQ(ArchiveMembers(build.settings.lib_dir + "Math_Tools.a"),
            (std::vector<std::string>{"B.o", "Z\xe9.o", "_x.o", "a.o", "b.o"}));
}

TEST_F(Step4Test, ArchiveCommandIsLoggedAndReplayable) {
  step_test::StartProject(build, dir_.path() + "it's a $(dir) \"x\"/", "My Lib");
  step_test::OpenLogAndScript(build);
  WriteFile(build.settings.obj_dir + "Add.o", "add object");
  const std::string archive = build.settings.lib_dir + "My_Lib.a";

  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);

  // The default archiver, with every argument quoted for a shell.
  const std::string command = ShellQuote("/usr/bin/ar") + " " + ShellQuote("rcsD") + " " +
                              ShellQuote(archive) + " " + ShellQuote(build.settings.obj_dir + "Add.o");
  std::vector<std::string> line = LoggedFrom(build, "    " + command);
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line[1], "    0");  // ar's exit status
  EXPECT_EQ(ArchiveMembers(archive), std::vector<std::string>{"Add.o"});
  // Running the replay script rebuilds the archive at the same odd path.
  std::filesystem::remove(archive);
  ASSERT_NE(step_test::ScriptSoFar(build), "");  // also flushes the open script
  ASSERT_EQ(
      std::system(("sh " + ShellQuote(build.settings.script_dir + "Script.sh") + " >/dev/null 2>&1").c_str()),
      0);
  EXPECT_EQ(ArchiveMembers(archive), std::vector<std::string>{"Add.o"});
}

// A stand-in archiver written into the scratch folder; $2 is the archive.
std::string FakeArchiver(const std::string& dir, const std::string& body) {
  // The name is fixed, so a later call in the same test replaces the earlier script.
  const std::string path = dir + "fake_ar";
  WriteFile(path, "#!/bin/sh\n" + body);
  // The owner needs the execute bit for the script to be started directly through its first line.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// No archive made is a failure of its own (22) with the reason in the
// detail; an empty one stays 24. An old archive never stands in for a new one.
TEST_F(Step4Test, ArchiverThatMakesNoArchiveIsReportedAsArchiveNotMade) {
  struct Case {
    const char* what;
    const char* body;  // nullptr: no archiver at the configured path
    int32_t result;
    const char* detail;  // expected part of build.error_detail
  };
  const Case cases[] = {
      {"archiver missing", nullptr, 22, " could not be started.\n"},
      {"silent failure", "exit 3\n", 22, " ended with exit status 3\n"},
      {"failure with a message", "echo 'ar: cannot do it' >&2\nexit 1\n", 22,
       " ended with exit status 1\n  ar: cannot do it\n"},
      {"success without an archive", "exit 0\n", 22, " made no archive "},
      {"empty archive", ": > \"$2\"\nexit 0\n", 24, ""},
      {"killed", "kill -9 $$\n", 22, " ended with exit status 1\n"},
  };
  for (const Case& c : cases) {
    step_test::StartProject(build, dir_.path() + "proj/", "Math Tools");
    step_test::OpenLogAndScript(build);
    build.settings.tools.archiver = c.body ? FakeArchiver(dir_.path(), c.body) : dir_.path() + "no-such-ar";
    WriteFile(build.settings.obj_dir + "Add.o", "add object");
    WriteFile(build.settings.lib_dir + "Math_Tools.a", "!<arch>\nold archive left from before");

    EXPECT_EQ(Quillon_Userlib_Step4(build), c.result) << c.what;

    if (c.result == 22) {
      EXPECT_EQ(build.error_detail.rfind("  ", 0), 0u) << c.what;
      EXPECT_NE(build.error_detail.find(c.detail), std::string::npos) << c.what << ": " << build.error_detail;
      EXPECT_NE(build.error_detail.find(build.settings.tools.archiver), std::string::npos) << c.what;
    }
    EXPECT_NE(ReadFile(build.settings.lib_dir + "Math_Tools.a"), "!<arch>\nold archive left from before")
        << c.what;
  }
}

TEST_F(Step4Test, AnArchiverTheSystemRefusesToStartIsNamedWithTheLimit) {
  // As for the library maker: the descriptor and the checks still get their
  // descriptors, the archiver's pipes do not.
  build.settings.tools.archiver = FakeArchiver(dir_.path(), "exec /usr/bin/ar \"$@\"\n");
  WriteFile(build.settings.obj_dir + "Add.o", "add object");
  const std::string said = build.settings.tools.archiver + " could not start: too many open files";
  const std::vector<int> results = step_test::ResultsWithFewDescriptorsLeft(
      build, [&] { return Quillon_Userlib_Step4(build); },
      [&](const std::string& detail) { return detail.rfind(said, 0) == 0; });
  EXPECT_EQ(results.back(), kResultToolRefusedBySystem) << ::testing::PrintToString(results);
  // Never the "not started" of a bad path, nor a 49 with another detail.
  EXPECT_EQ(std::count(results.begin(), results.end(), 22), 0) << ::testing::PrintToString(results);
  EXPECT_EQ(std::count(results.begin(), results.end(), 100), 0) << ::testing::PrintToString(results);
}

// The configured archiver runs, not the one PATH finds; it inherits no
// descriptor of Quillon's (the open replay script, the log) and gets the
// default action for SIGPIPE.
TEST_F(Step4Test, TheConfiguredArchiverRunsWithACleanStart) {
  const std::string seen = dir_.path() + "seen";
  build.settings.tools.archiver =
      FakeArchiver(dir_.path(), "for fd in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && echo \"fd $fd\" >> " +
                                    ShellQuote(seen) +
                                    "; done\n"
                                    "grep '^SigIgn:' /proc/$$/status >> " +
                                    ShellQuote(seen) +
                                    "\n"
                                    "echo \"$@\" >> " +
                                    ShellQuote(seen) +
                                    "\n"
                                    "exec /usr/bin/ar \"$@\"\n");
  WriteFile(build.settings.obj_dir + "Add.o", "add object");

  {
    step_test::ScopedPath path_ar(TestdataPath("silent_ar"), false);
    EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);
  }

  const std::string report = ReadFile(seen);
  EXPECT_EQ(report.find("fd "), std::string::npos) << report;
  const size_t ignored = report.find("SigIgn:");
  ASSERT_NE(ignored, std::string::npos);
  const unsigned long long mask = std::stoull(report.substr(ignored + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (13 - 1)), 0u) << "SIGPIPE ignored: " << report;
  EXPECT_NE(
      report.find("rcsD " + build.settings.lib_dir + "Math_Tools.a " + build.settings.obj_dir + "Add.o"),
      std::string::npos);
  EXPECT_EQ(ArchiveMembers(build.settings.lib_dir + "Math_Tools.a"), std::vector<std::string>{"Add.o"});
  EXPECT_TRUE(Logged(build, "    " + ShellQuote(build.settings.tools.archiver) + " 'rcsD' " +
                                ShellQuote(build.settings.lib_dir + "Math_Tools.a") + " " +
                                ShellQuote(build.settings.obj_dir + "Add.o")));
}

// Objects of fasm are archived in-process; the archive is the one the
// archiver makes, and the replay script remakes it byte for byte.
TEST_F(Step4Test, ObjectsAreArchivedInProcessAsTheArchiverWould) {
  for (const char* name : {"Add", "Math_Tools_Init", "Math_Tools_Shared", "A_function_with_a_long_name"}) {
    const std::string source = dir_.path() + name + ".asm";
    WriteFile(source, std::string("format ELF\npublic PB_") + name + "\nPB_" + name + ":\nret\n");
    ASSERT_EQ(std::system(("fasm " + ShellQuote(source) + " " +
                           ShellQuote(build.settings.obj_dir + name + ".o") + " >/dev/null")
                              .c_str()),
              0);
  }
  // A configured archiver always runs, and its failure is the result, even
  // for objects the in-process writer could archive.
  build.settings.tools.archiver = TestdataPath("silent_ar/ar");
  const std::string archive = build.settings.lib_dir + "Math_Tools.a";
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultArchiveNotMade);
  EXPECT_FALSE(Logged(build, "    Written by Quillon, the same bytes as the command above"));
  EXPECT_THAT(build.error_detail, HasSubstr("exit status 3"));

  // The default archiver never runs: the archive is written in-process.
  for (const std::string& archiver : {std::string(), std::string(kDefaultArchiver)}) {
    build.settings.tools.archiver = archiver;
    EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);
  }

  EXPECT_TRUE(Logged(build, "    Written by Quillon, the same bytes as the command above"));
  const std::string written = ReadFile(archive);
  std::string command = "ar rvs " + ShellQuote(dir_.path() + "by-ar.a");
  for (const std::string& name : ArchiveMemberNames(build.settings.obj_dir))
    command += " " + ShellQuote(build.settings.obj_dir + name);
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(written, ReadFile(dir_.path() + "by-ar.a"));
  // The script names the archiver; running it remakes the same bytes.
  std::string script = step_test::ScriptSoFar(build);
  const std::string failing = ShellQuote(TestdataPath("silent_ar/ar"));
  ASSERT_NE(script.find(failing), std::string::npos);
  script.erase(0, script.find('\n', script.find(failing)) + 1);  // from the first good command on
  std::filesystem::remove(archive);
  WriteFile(dir_.path() + "replay.sh", script);
  ASSERT_EQ(std::system(("sh " + ShellQuote(dir_.path() + "replay.sh") + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(ReadFile(archive), written);
}

TEST_F(Step4Test, WithTheProjectFolderHeldOnlyTheObjectsTheBuildMadeAreArchived) {
  ASSERT_NO_FATAL_FAILURE(HoldWithTheObjectMade());
  // Found in the object folder, never made by the build.
  WriteFile(build.settings.obj_dir + "Planted.o", "their object");
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone);
  EXPECT_EQ(ArchiveMembers(build.settings.lib_dir + "Math_Tools.a"), std::vector<std::string>{"Add.o"});
  // Another file in the place of the object the build made.
  std::filesystem::remove(build.settings.obj_dir + "Add.o");
  WriteFile(build.settings.obj_dir + "Add.o", "their add object");
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultArchiveNotMade);
  EXPECT_EQ(build.error_detail,
            "  " + build.settings.obj_dir + "Add.o is not the file the build made there.\n");
  build.project_folder.Release();
}

// The check after assembling reads every object whole, and the archive
// takes those bytes instead of reading the objects again: only in a held
// project folder and only while each object is still the file the build
// made. Without a held folder the objects are archived as they are now.
TEST_F(Step4Test, TheArchiveTakesTheObjectsTheCheckReadOnlyWhileTheyAreTheFilesMade) {
  analysis_test::UseAssembly(build, "format ELF\n");
  const std::string object = build.settings.obj_dir + "Add.o";
  const std::string archive = build.settings.lib_dir + "Math_Tools.a";
  auto assemble = [&](const std::string& code) {
    const std::string source = dir_.path() + "Add.asm";
    WriteFile(source, "format ELF\npublic PB_Add\nPB_Add:\n" + code + "ret\n");
    ASSERT_EQ(std::system(("fasm " + ShellQuote(source) + " " + ShellQuote(object) + " >/dev/null").c_str()),
              0);
  };
  ASSERT_NO_FATAL_FAILURE(assemble(""));
  const std::string made = ReadFile(object);
  Sentence problem;
  ASSERT_EQ(HoldProjectFolder(build.settings.project_dir, &build.project_folder, &problem), 0) << problem;
  Analysis(build).functions.AddLast(Function("Add", 1, 1, "", "", "", "", ""));
  ASSERT_TRUE(build.project_folder.Note("OBJ/Add.o"));
  ASSERT_EQ(Quillon_Userlib_Step3_CheckLinks(build), kResultStepDone) << build.error_detail;
  EXPECT_EQ(build.object_bytes.count(object), 1u);
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone) << build.error_detail;
  EXPECT_THAT(ReadFile(archive), HasSubstr(made));
  EXPECT_TRUE(build.object_bytes.empty());

  // Made again after the check (longer, so that the size tells it even
  // within one tick of the clock): refused, not archived with the bytes read.
  ASSERT_TRUE(build.project_folder.Note("OBJ/Add.o"));
  ASSERT_EQ(Quillon_Userlib_Step3_CheckLinks(build), kResultStepDone) << build.error_detail;
  ASSERT_NO_FATAL_FAILURE(assemble("nop\nnop\n"));
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultArchiveNotMade);
  EXPECT_TRUE(build.object_bytes.empty());
  build.project_folder.Release();

  // Nothing held: the object as the folder holds it now.
  ASSERT_NO_FATAL_FAILURE(assemble(""));
  ASSERT_EQ(Quillon_Userlib_Step3_CheckLinks(build), kResultStepDone) << build.error_detail;
  ASSERT_NO_FATAL_FAILURE(assemble("nop\nnop\n"));
  const std::string now = ReadFile(object);
  ASSERT_NE(now, made);
  EXPECT_EQ(Quillon_Userlib_Step4(build), kResultStepDone) << build.error_detail;
  EXPECT_THAT(ReadFile(archive), HasSubstr(now));
  EXPECT_TRUE(build.object_bytes.empty());
}

// The project folder is exchanged for another after the check that comes
// right before the configured archiver starts. The archiver gets the held
// folder: it packs the object the build made and writes the archive into the
// folder held (now at the other path); the folder at the project path, with
// an object of its own, gets no archive. Its messages show the ordinary paths.
TEST_F(Step4Test, TheConfiguredArchiverWorksInTheFolderHeldWhateverThePathLeadsTo) {
  ASSERT_NO_FATAL_FAILURE(HoldWithTheObjectMade());
  const std::string project = build.settings.project_dir;
  const std::string held = dir_.path() + "held/";
  const std::string started = dir_.path() + "started";
  const std::string exchanged = dir_.path() + "exchanged";
  build.settings.tools.archiver = FakeArchiver(
      dir_.path(), ": > " + ShellQuote(started) + "\nn=0\nwhile [ ! -e " + ShellQuote(exchanged) +
                       " ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
                       "echo \"packing $3\" >&2\nexec /usr/bin/ar \"$@\"\n");
  std::filesystem::create_directories(held + "OBJ");
  std::filesystem::create_directories(held + "LIB");
  WriteFile(held + "OBJ/Add.o", "their object");

  int32_t result = -1;
  std::thread step([&] { result = Quillon_Userlib_Step4(build); });
  for (int n = 0; n < 1000 && !Exists(started); ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool swapped = Exists(started) && renameat2(AT_FDCWD, WithoutTrailingSlash(project).c_str(), AT_FDCWD,
                                                    held.c_str(), RENAME_EXCHANGE) == 0;
  WriteFile(exchanged, "");
  step.join();
  ASSERT_TRUE(swapped);

  EXPECT_EQ(result, 0) << build.error_detail;
  EXPECT_EQ(ArchiveMembers(held + "LIB/Math_Tools.a"), std::vector<std::string>{"Add.o"});
  EXPECT_THAT(ReadFile(held + "LIB/Math_Tools.a"), HasSubstr("add object"));
  EXPECT_FALSE(Exists(project + "LIB/Math_Tools.a"));
  EXPECT_EQ(ReadFile(project + "OBJ/Add.o"), "their object");
  const std::vector<std::string> texts = qtest::LoggedTexts(build);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.find("  packing " + project + "OBJ/Add.o\n") != std::string::npos;
  })) << ::testing::PrintToString(texts);
  build.project_folder.Release();
}

}  // namespace
