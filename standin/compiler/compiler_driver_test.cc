// The compiler as a program: command line, success and failure output, the
// files each mode leaves behind, residents and the standby mode.
#include "standin/compiler/compiler_driver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "standin/compiler/command_line.h"
#include "standin/compiler/compiler_test_support.h"
#include "standin/compiler/resident_writer.h"
#include "standin/compiler/standby.h"
#include "standin/library_file.h"
#include "testing/files.h"

namespace {

using pbc_test::kPbcompiler;

TEST(CommandLineTest, OptionsAndErrors) {
  pbc::Options o;
  std::string error;
  // The quotes are characters of the arguments themselves, and the expected source and executable
  // lack them: the parser has to strip them and keep the spaces inside.
  ASSERT_TRUE(pbc::ParseCommandLine({"\"/p/My Demo.pb\"", "-c", "-u", "-t", "-i", "-s", "gtk2", "-e", "\"/tmp/x y\""}, &o,
                                    &error)) << error;
  EXPECT_EQ(o.mode, pbc::Options::kCompile);
  EXPECT_EQ(o.source, "/p/My Demo.pb");
  EXPECT_TRUE(o.commented && o.unicode && o.thread_safe && o.inline_asm);
  EXPECT_EQ(o.subsystem, "gtk2");
  EXPECT_EQ(o.executable, "/tmp/x y");
  ASSERT_TRUE(pbc::ParseCommandLine({"-r", "out.res", "a.pb"}, &o, &error)) << error;
  EXPECT_EQ(o.resident, "out.res");
  EXPECT_EQ(o.source, "a.pb");
  // The order Quillon's resident build uses: the options, then the path.
  ASSERT_TRUE(pbc::ParseCommandLine({"\"a.pb\"", "-r", "-u", "-i", "\"/r/out.res\""}, &o, &error)) << error;
  // The path belongs to -r although -u and -i stand between them, and both of those still count as
  // options.
  EXPECT_EQ(o.resident, "/r/out.res");
  EXPECT_TRUE(o.unicode && o.inline_asm);
  ASSERT_TRUE(pbc::ParseCommandLine({"-sb"}, &o, &error));
  EXPECT_EQ(o.mode, pbc::Options::kStandby);
  ASSERT_TRUE(pbc::ParseCommandLine({"-h"}, &o, &error));
  EXPECT_EQ(o.mode, pbc::Options::kHelp);

  // In order: no arguments, no source, -e without a path, an unknown option, two sources, -e
  // together with -r, standby with a source, an empty subsystem name, and -r whose path never
  // comes.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"-c"}, {"a.pb", "-e"}, {"a.pb", "-x"}, {"a.pb", "b.pb"}, {"a.pb", "-e", "x", "-r", "y"}, {"-sb", "a.pb"},
      {"a.pb", "-s", ""}, {"a.pb", "-r", "-u"}};
  for (const auto& args : bad) {
    // The label guards against the empty case, where args[0] would not exist.
    EXPECT_FALSE(pbc::ParseCommandLine(args, &o, &error)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CommandLineTest, LayoutFromTheSwitchOrTheEnvironment) {
  pbc::Options o;
  std::string error;
  ASSERT_TRUE(pbc::ParseCommandLine({"a.pb"}, &o, &error)) << error;
  EXPECT_EQ(o.layout, pbc::Layout::kOlder);
  // The fourth argument is the environment's value; an empty one counts as not set.
  ASSERT_TRUE(pbc::ParseCommandLine({"a.pb"}, &o, &error, "")) << error;
  EXPECT_EQ(o.layout, pbc::Layout::kOlder);
  ASSERT_TRUE(pbc::ParseCommandLine({"a.pb", "--layout", "later"}, &o, &error)) << error;
  EXPECT_EQ(o.layout, pbc::Layout::kLater);
  ASSERT_TRUE(pbc::ParseCommandLine({"a.pb"}, &o, &error, "later-joined")) << error;
  EXPECT_EQ(o.layout, pbc::Layout::kLaterJoined);
  // The switch wins over the environment.
  ASSERT_TRUE(pbc::ParseCommandLine({"--layout", "older", "a.pb"}, &o, &error, "later")) << error;
  EXPECT_EQ(o.layout, pbc::Layout::kOlder);

  // Layout names are case-sensitive, and the message lists the accepted ones.
  EXPECT_FALSE(pbc::ParseCommandLine({"a.pb", "--layout", "Later"}, &o, &error));
  EXPECT_EQ(error, "Unknown layout: \"Later\" (older, later or later-joined)");
  EXPECT_FALSE(pbc::ParseCommandLine({"a.pb", "--layout"}, &o, &error));
  EXPECT_NE(error.find("needs a layout name"), std::string::npos) << error;
  // A wrong value from the environment is an error too, and the message names the variable, since
  // nothing on the command line would explain it.
  EXPECT_FALSE(pbc::ParseCommandLine({"a.pb"}, &o, &error, "newest"));
  EXPECT_NE(error.find("PBSTANDIN_LAYOUT names no layout: \"newest\""), std::string::npos) << error;
}

TEST(InstallationTest, ParentOfTheCompilersFolder) {
  // Two cuts give the result: the file name goes first, leaving "/opt/purebasic/compilers", then
  // all after the last slash. "/pbcompiler" has no folder above its own, so it yields an empty
  // string.
  EXPECT_EQ(pbc::InstallationOfExecutable("/opt/purebasic/compilers/pbcompiler"), "/opt/purebasic/");
  EXPECT_EQ(pbc::InstallationOfExecutable("/compilers/pbcompiler"), "/");
  EXPECT_EQ(pbc::InstallationOfExecutable("/pbcompiler"), "");
  EXPECT_EQ(pbc::InstallationOfExecutable("pbcompiler"), "");
  EXPECT_EQ(pbc::FasmProgram(pbc_test::kInstallation), pbc_test::kInstallation + "compilers/fasm");
  // Without an executable fasm in the installation the plain program name is returned.
  EXPECT_EQ(pbc::FasmProgram("/nonexistent/"), "fasm");
}

TEST(CompilerProgramTest, CommentedOutputAndSuccessLine) {
  qtest::ScratchDir dir;
  std::string src = dir.Write("Lib.pb", "ProcedureDLL.l Twice(x.l) ; Doubles\n  ProcedureReturn x * 2\nEndProcedure\n");
  std::string output;
  ASSERT_EQ(RunForTest({kPbcompiler, src, "-c"}, &output, dir.path()), 0) << output;
  EXPECT_NE(output.find("\n- Feel the ..PuRe.. Power -\n"), std::string::npos) << output;
  std::string assembly = qtest::ReadFile(dir.path() + "purebasic.asm");
  EXPECT_NE(assembly.find("; ProcedureDLL.l Twice(x.l) ; Doubles\nmacro MP0{\n_Procedure0:\n"), std::string::npos);
  EXPECT_FALSE(qtest::Exists(dir.path() + "Lib"));

  // Without -c the assembly is not left behind.
  unlink((dir.path() + "purebasic.asm").c_str());
  ASSERT_EQ(RunForTest({kPbcompiler, src}, &output, dir.path()), 0) << output;
  EXPECT_FALSE(qtest::Exists(dir.path() + "purebasic.asm"));
}

TEST(CompilerProgramTest, FailureNamesTheLineAndLeavesNothing) {
  SKIP_WITHOUT_RUNTIME();
  qtest::ScratchDir dir;
  std::string good = dir.Write("Good.pb", "x = 1\n");
  std::string output;
  ASSERT_EQ(RunForTest({kPbcompiler, good, "-c", "-e", dir.path() + "Out"}, &output, dir.path()), 0) << output;
  ASSERT_TRUE(qtest::Exists(dir.path() + "Out"));
  ASSERT_TRUE(qtest::Exists(dir.path() + "purebasic.asm"));

  std::string bad = dir.Write("Bad.pb", "x = 1\n\ny = Unknown(x)\n");
  EXPECT_EQ(RunForTest({kPbcompiler, bad, "-c", "-e", dir.path() + "Out"}, &output, dir.path()), 1);
  EXPECT_NE(output.find("Error in \"" + bad + "\", Line 3: Unknown() is not a function"), std::string::npos) << output;
  EXPECT_EQ(output.find("Feel the"), std::string::npos);
  EXPECT_FALSE(qtest::Exists(dir.path() + "Out"));
  EXPECT_FALSE(qtest::Exists(dir.path() + "purebasic.asm"));

  EXPECT_EQ(RunForTest({kPbcompiler, dir.path() + "Missing.pb", "-c"}, &output, dir.path()), 1);
  EXPECT_NE(output.find("cannot read the source file"), std::string::npos) << output;
}

// Many procedures: the assembler gets memory for the whole program (its
// default area runs out at about 2000 of them), and the result runs.
TEST(CompilerProgramTest, TenThousandProceduresBuildAnExecutable) {
  SKIP_WITHOUT_RUNTIME();
  std::string source = "Global total.l\n";
  const int kCount = 10000;
  for (int i = 0; i < kCount; ++i) {
    std::string n = std::to_string(i);
    source += "ProcedureDLL.l F" + n + "(a.l, b.l) ; Function " + n +
              "\n  Protected t.l\n  If a > b\n    t = a - b\n  Else\n    t = b - a\n  EndIf\n"
              "  total = total + t\n  ProcedureReturn t\nEndProcedure\n";
  }
  source += "F0(1, 5) : F" + std::to_string(kCount - 1) + "(9, 2)\nEnd total\n";
  for (const char* layout : {"older", "later"}) {
    SCOPED_TRACE(layout);
    qtest::ScratchDir dir;
    std::string output;
    EXPECT_EQ(pbc_test::CompileAndRun(dir, source, &output, {"--layout", layout}), 4 + 7) << output.substr(0, 2000);
  }
}

TEST(CompilerProgramTest, SubsystemMustBeAnInstallationFolder) {
  qtest::ScratchDir dir;
  std::string src = dir.Write("S.pb", "x = 1\n");
  std::string output;
  ASSERT_EQ(RunForTest({kPbcompiler, src, "-c", "-t", "-s", "gtk2"}, &output, dir.path()), 0) << output;
  std::string assembly = qtest::ReadFile(dir.path() + "purebasic.asm");
  EXPECT_NE(assembly.find("; Thread-safe mode\n; Subsystem gtk2\n"), std::string::npos) << assembly;
  for (const char* name : {"nosuch", "..", "gtk2/../qt"}) {
    EXPECT_EQ(RunForTest({kPbcompiler, src, "-c", "-s", name}, &output, dir.path()), pbc::kExitUsage) << name;
    EXPECT_NE(output.find("is not a folder of"), std::string::npos) << output;
    EXPECT_FALSE(qtest::Exists(dir.path() + "purebasic.asm"));
  }
}

TEST(CompilerProgramTest, HelpAndUsage) {
  std::string output;
  EXPECT_EQ(RunForTest({kPbcompiler, "-h"}, &output), 0);
  EXPECT_NE(output.find("Usage: pbcompiler"), std::string::npos);
  // No a.pb is created: the unknown option has to be reported before the source is opened, or the
  // exit code would be that of a compile error.
  EXPECT_EQ(RunForTest({kPbcompiler, "a.pb", "--bogus"}, &output), pbc::kExitUsage);
  EXPECT_NE(output.find("Unknown option: --bogus"), std::string::npos) << output;
}

TEST(CompilerProgramTest, ImportedLibraryPathsAreChecked) {
  SKIP_WITHOUT_RUNTIME();
  qtest::ScratchDir dir;
  std::string src = dir.Write("I.pb", "ImportC \"/nonexistent/libx.a\"\n  x()\nEndImport\ny = x()\n");
  std::string output;
  EXPECT_EQ(RunForTest({kPbcompiler, src, "-e", dir.path() + "I"}, &output, dir.path()), 1);
  EXPECT_NE(output.find("Line 1: Imported library not found"), std::string::npos) << output;
  src = dir.Write("J.pb", "ImportC \"-o/tmp/evil\"\n  x()\nEndImport\ny = x()\n");
  EXPECT_EQ(RunForTest({kPbcompiler, src, "-e", dir.path() + "J"}, &output, dir.path()), 1);
  EXPECT_NE(output.find("Not a library path"), std::string::npos) << output;
}

// A program using a user library installed in the installation: the library's
// archive is linked and its init function runs before the main program.
TEST(CompilerProgramTest, ExecutableLinksInstalledUserLibraries) {
  SKIP_WITHOUT_RUNTIME();
  qtest::ScratchDir dir;
  // A private installation: the compiler finds it from its own location.
  for (const char* sub : {"compilers", "purelibraries", "purelibraries/userlibraries", "runtime"})
    ASSERT_EQ(mkdir((dir.path() + sub).c_str(), 0755), 0);
  std::string compiler = dir.path() + "compilers/pbcompiler";
  std::string bytes, error;
  ASSERT_TRUE(standin::ReadWholeFile(kPbcompiler, &bytes, &error)) << error;
  dir.Write("compilers/pbcompiler", bytes, 0755);
  ASSERT_TRUE(standin::ReadWholeFile(pbc_test::kRuntime, &bytes, &error)) << error;
  dir.Write("runtime/libpbruntime.a", bytes);

  // The library's code: PB_Counter_Init sets a value that PB_CounterValue returns.
  std::string lib_src = dir.Write("counter.asm",
                                  "format ELF\npublic PB_Counter_Init\npublic PB_CounterValue\n"
                                  "section '.text' executable\nPB_Counter_Init:\nMOV dword [value],40\nRET\n"
                                  "PB_CounterValue:\nMOV eax,[value]\nADD eax,[esp+4]\nRET 4\n"
                                  "section '.bss' writeable\nvalue rd 1\n");
  std::string output;
  ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, lib_src, dir.path() + "counter.o"}, &output), 0) << output;
  ASSERT_EQ(RunForTest({"ar", "rcs", dir.path() + "counter.a", dir.path() + "counter.o"}, &output), 0) << output;
  standin::LibraryContent lib;
  lib.name = "Counter";
  standin::LibraryFunction init, value;
  init.name = "Counter_Init";
  init.return_type = standin::kTypeInitFunction;
  value.name = "CounterValue";
  value.params = {standin::kTypeLong};
  lib.functions = {init, value};
  ASSERT_TRUE(standin::ReadWholeFile(dir.path() + "counter.a", &bytes, &error)) << error;
  lib.data.push_back({standin::kChunkArchive, bytes});
  ASSERT_TRUE(standin::BuildLibraryFile(lib, &bytes, &error)) << error;
  dir.Write("purelibraries/userlibraries/counter", bytes);

  std::string src = dir.Write("UseCounter.pb", "End CounterValue(2)\n");
  ASSERT_EQ(RunForTest({compiler, src, "-c", "-e", dir.path() + "UseCounter"}, &output, dir.path()), 0) << output;
  EXPECT_NE(qtest::ReadFile(dir.path() + "purebasic.asm")
                .find("; The header must remain intact for Re-Assembly\n; \n; counter\n"),
            std::string::npos);
  EXPECT_EQ(RunForTest({dir.path() + "UseCounter"}, &output), 42);
}

TEST(ResidentTest, BytesOfConstantsAndStructures) {
  pbc::Program p;
  pbc::CompileError e;
  ASSERT_TRUE(pbc::ParseProgram("; constants\n#Max = 10\n#Title$ = \"Hi\"\nStructure Pt\n  x.w\n  *next\nEndStructure\n"
                                "Structure Box\n  name$\n  corner.Pt[2]\n  c.c\nEndStructure\n",
                                &p, &e)) << e.message;
  std::string bytes;
  ASSERT_TRUE(pbc::BuildResident(p, true, &bytes, &e)) << e.message;
  // The explicit lengths are needed because the literals contain zero bytes, where a plain
  // conversion would stop. Numbers are little-endian; the last two of the header are the counts, 2
  // constants and 2 structures.
  std::string expected("QRES\x01\0\0\0\x01\0\0\0\x02\0\0\0\x02\0\0\0", 20);
  // A kind byte, a 16-bit name length and the name; then the integer 10 in 8 bytes.
  expected += std::string("\x01\x03\0Max", 6) + std::string("\x0A\0\0\0\0\0\0\0", 8);
  // A string constant has another kind byte, and its value is a 32-bit length followed by the
  // characters.
  expected += std::string("\x02\x06\0Title$", 9) + std::string("\x02\0\0\0Hi", 6);
  // The name is followed by the structure's size and its field count: a 2-byte word and a 4-byte
  // pointer make 6 bytes in 2 fields.
  expected += std::string("\x02\0Pt", 4) + std::string("\x06\0\0\0\x02\0\0\0", 8);
  // A field is its name, a type letter, the name of its structure (length 0 here), then offset,
  // element size and element count.
  expected += std::string("\x01\0x", 3) + "w" + std::string("\0\0", 2) + std::string("\0\0\0\0\x02\0\0\0\x01\0\0\0", 12);
  // The pointer starts at offset 2, directly after the word: no padding is put in.
  expected += std::string("\x04\0next", 6) + "p" + std::string("\0\0", 2) + std::string("\x02\0\0\0\x04\0\0\0\x01\0\0\0", 12);
  // 0x12 is 18: 4 for the string pointer, 2 * 6 for the array of Pt and 2 for the character.
  expected += std::string("\x03\0Box", 5) + std::string("\x12\0\0\0\x03\0\0\0", 8);
  expected += std::string("\x04\0name", 6) + "s" + std::string("\0\0", 2) + std::string("\0\0\0\0\x04\0\0\0\x01\0\0\0", 12);
  // A field of structure type has the letter S and names its structure. It starts at 4, and its
  // size is that of one element, 6, not of the array.
  expected += std::string("\x06\0corner", 8) + "S" + std::string("\x02\0Pt", 4) +
              std::string("\x04\0\0\0\x06\0\0\0\x02\0\0\0", 12);
  // Offset 0x10 is 4 + 2 * 6. The character takes 2 bytes here, where BuildResident is told to use
  // unicode.
  expected += std::string("\x01\0c", 3) + "c" + std::string("\0\0", 2) + std::string("\x10\0\0\0\x02\0\0\0\x01\0\0\0", 12);
  EXPECT_EQ(bytes, expected);

  pbc::Program code;
  // The source parses without error; BuildResident is what rejects it, at the line of the first
  // code.
  ASSERT_TRUE(pbc::ParseProgram("#A = 1\n\nx = 2\n", &code, &e));
  EXPECT_FALSE(pbc::BuildResident(code, false, &bytes, &e));
  EXPECT_EQ(e.line, 3);
}

TEST(ResidentTest, CompilerWritesTheResidentOrNothing) {
  qtest::ScratchDir dir;
  std::string src = dir.Write("Decl.pb", "#Answer = 42\nStructure Pair\n  a.l\n  b.l\nEndStructure\n");
  std::string resident = dir.path() + "Decl.res";
  std::string output;
  ASSERT_EQ(RunForTest({kPbcompiler, src, "-r", resident}, &output, dir.path()), 0) << output;
  EXPECT_NE(output.find("Resident"), std::string::npos);
  EXPECT_NE(output.find("created"), std::string::npos);
  EXPECT_EQ(qtest::ReadFile(resident).substr(0, 4), "QRES");

  src = dir.Write("Code.pb", "#Answer = 42\nProcedure P()\nEndProcedure\n");
  EXPECT_EQ(RunForTest({kPbcompiler, src, "-r", resident}, &output, dir.path()), 1);
  EXPECT_NE(output.find("Line 2: A resident source may hold only constants and structures"), std::string::npos) << output;
  EXPECT_EQ(output.find("created"), std::string::npos);
  EXPECT_FALSE(qtest::Exists(resident));
}

TEST(StandbyTest, AnswersEachCommandUntilEnd) {
  // The VERSION after END must get no answer, while the empty line gets an error and does not end
  // the loop.
  std::istringstream in("VERSION\nCOMPILE x\n\nEND\nVERSION\n");
  std::ostringstream out;
  EXPECT_EQ(pbc::RunStandby(in, out, "Banner"), 0);
  EXPECT_EQ(out.str(), "Banner\nREADY\nVERSION 1.0\nERROR Unknown command: COMPILE x\nERROR Empty command\n");
  // The end of the input stops the loop like END, with 0, and a carriage return before the line
  // feed is not part of the command.
  std::istringstream eof("VERSION\r\n");
  std::ostringstream out2;
  EXPECT_EQ(pbc::RunStandby(eof, out2, "B"), 0);
  EXPECT_EQ(out2.str(), "B\nREADY\nVERSION 1.0\n");
}

// The program in standby mode over real pipes: READY comes before any
// input is read, and END ends it with 0.
TEST(StandbyTest, ProgramSignalsReadyOverPipes) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes as 0
  // and 1 stay open. A child that inherited the write end of its own input would see no end of
  // file.
  ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  char* argv[] = {const_cast<char*>(kPbcompiler.c_str()), const_cast<char*>("-sb"), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // While the parent holds this write end, the last read loop cannot reach end of file and would
  // block.
  close(from_child[1]);
  std::string seen;
  char c;
  while (seen.find("READY\n") == std::string::npos && read(from_child[0], &c, 1) == 1) seen += c;
  // READY must follow another line, the banner, and has arrived before anything was sent.
  EXPECT_NE(seen.find("\nREADY\n"), std::string::npos) << seen;
  const char commands[] = "HELLO\nEND\n";
  // The size is reduced by one to leave out the terminating zero byte.
  ASSERT_EQ(write(to_child[1], commands, sizeof commands - 1), static_cast<ssize_t>(sizeof commands - 1));
  close(to_child[1]);
  std::string rest;
  while (read(from_child[0], &c, 1) == 1) rest += c;
  close(from_child[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // END itself is not answered, so the error for HELLO is all that follows READY.
  EXPECT_EQ(rest, "ERROR Unknown command: HELLO\n");
}

}  // namespace
