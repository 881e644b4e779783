// The x86-64 target of the stand-in compiler: the shape of its assembly,
// the System V AMD64 calls (arguments in rdi, rsi, rdx, rcx, r8, r9, then on
// the stack; a 16-byte aligned stack at every call), the examples built as
// 64-bit executables, 64-bit residents, and the installation's target file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"
#include "standin/compiler/installation.h"
#include "standin/compiler/resident_writer.h"
#include "standin/library_file.h"

namespace {

using pbc_test::CompileAndRun;
using pbc_test::CompileToAsm;
using pbc_test::kPbcompiler64;

std::string Read(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(standin::ReadWholeFile(path, &text, &error)) << error;
  return text;
}

pbc::CodegenOptions X64(pbc::Layout layout = pbc::Layout::kOlder) {
  pbc::CodegenOptions options;
  options.target = pbc::Target::kX86_64;
  options.layout = layout;
  return options;
}

#define SKIP_WITHOUT_RUNTIME64()                                                              \
  do {                                                                                        \
    if (!pbc::IsRegularFile(pbc_test::kInstallation64 + "runtime/libpbruntime.a"))            \
      GTEST_SKIP() << "the 64-bit stand-in installation " << pbc_test::kInstallation64 << " is not built"; \
  } while (0)

TEST(X86_64Test, SmallSourceMatchesTheGoldenAssembly) {
  pbc::CompileError error;
  std::string assembly = CompileToAsm(Read(std::string(QUILLON_TESTDATA_DIR) + "/golden.pb"), &error, X64());
  ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
  EXPECT_EQ(assembly, Read(std::string(QUILLON_TESTDATA_DIR) + "/golden64.asm"));
}

// Every example and layout: "format ELF64", no 32-bit register in the code,
// and fasm makes an ELF64 object of it.
TEST(X86_64Test, EveryExampleAssemblesAsELF64InEveryLayout) {
  qtest::ScratchDir dir;
  for (const char* example : {"mathtools/MathTools.pb", "strings/StringTools.pb"}) {
    for (pbc::Layout layout : {pbc::Layout::kOlder, pbc::Layout::kLater, pbc::Layout::kLaterJoined}) {
      SCOPED_TRACE(example);
      pbc::CompileError error;
      std::string assembly =
          CompileToAsm(Read(std::string(QUILLON_SOURCE_DIR) + "/examples/" + example), &error, X64(layout));
      ASSERT_FALSE(assembly.empty()) << error.line << ": " << error.message;
      EXPECT_NE(assembly.find("\nformat ELF64\n"), std::string::npos);
      EXPECT_NE(assembly.find("(Linux - x64)"), std::string::npos);
      for (const std::string& l : pbc_test::Lines(assembly)) {
        if (l.empty() || l[0] == ';') continue;
        for (const char* r32 : {"esp", "ebp", "[eax", "[ecx"}) EXPECT_EQ(l.find(r32), std::string::npos) << l;
        EXPECT_NE(l.rfind("RET ", 0), 0u) << "the caller removes the arguments: " << l;
      }
      std::string src = dir.Write("purebasic.asm", assembly);
      std::string output;
      ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, src, dir.path() + "purebasic.o"}, &output), 0) << output;
      std::string object = Read(dir.path() + "purebasic.o");
      ASSERT_GT(object.size(), 4u);
      EXPECT_EQ(object[4], 2) << "ELFCLASS64";
    }
  }
}

// A helper library reports every call that reached it on a stack that was
// not 16-byte aligned at the CALL, and computes a weighted sum of eight
// arguments (six in registers, two on the stack), so a wrong register,
// order or alignment shows.
const char kCheckAsm[] = R"(format ELF64
public sum8
public two
public faults
section '.text' executable
; At the entry of a function called on an aligned stack, rsp = 8 mod 16.
check_entry:
  lea rax, [rsp+8]
  and rax, 15
  cmp rax, 8
  je .ok
  inc dword [misaligned]
.ok:
  ret
; sum8(a..h) = a + 2b + 3c + 4d + 5e + 6f + 7g + 8h
sum8:
  call check_entry
  mov rax, rdi
  lea rax, [rax+rsi*2]
  imul rdx, rdx, 3
  add rax, rdx
  lea rax, [rax+rcx*4]
  imul r8, r8, 5
  add rax, r8
  imul r9, r9, 6
  add rax, r9
  mov rdx, [rsp+8]
  imul rdx, rdx, 7
  add rax, rdx
  mov rdx, [rsp+16]
  lea rax, [rax+rdx*8]
  ret
; two(x, y) = 10x + y, in eax only
two:
  call check_entry
  imul eax, edi, 10
  add eax, esi
  ret
faults:
  mov eax, [misaligned]
  ret
section '.data' writeable
misaligned dd 0
section '.note.GNU-stack'
)";

TEST(X86_64Test, CallsAreAlignedAndPassArgumentsTheSystemVWay) {
  SKIP_WITHOUT_RUNTIME64();
  qtest::ScratchDir dir;
  std::string src = dir.Write("check.asm", kCheckAsm);
  std::string output;
  ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, src, dir.path() + "check.o"}, &output), 0) << output;
  ASSERT_EQ(RunForTest({"ar", "rcs", dir.path() + "check.a", dir.path() + "check.o"}, &output), 0) << output;
  // Calls at every stack depth: from the main program, inside expressions
  // (a pushed operand), inside a Select (its pushed value), from
  // procedures with an odd and an even number of slots, and with
  // arguments on the stack.
  const std::string source =
      "ImportC \"" + dir.path() + "check.a\"\n"
      "  sum8(a, b, c, d, e, f, g, h)\n  two.l(x.l, y.l)\n  faults.l()\nEndImport\n"
      "Procedure.l Odd(p)\n  ProcedureReturn two(p, 1) + 0 * two(1, 1)\nEndProcedure\n"
      "Procedure.l Even(p, q)\n  Protected r\n  r = 1 + two(p, q)\n  ProcedureReturn r - 1\nEndProcedure\n"
      "Procedure Many(a, b, c, d, e, f, g, h)\n  ProcedureReturn a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h\n"
      "EndProcedure\n"
      "t = sum8(1, 1, 1, 1, 1, 1, 1, 1)\n"                        // 36
      "t = t + 1 + sum8(0, 0, 0, 0, 0, 0, 1, 0)\n"               // + 8
      "t = t + (2 + (3 + sum8(0, 0, 0, 0, 0, 0, 0, 1)))\n"       // + 13
      "Select two(1, 2)\n  Case 12 : t = t + two(0, 3)\nEndSelect\n"  // + 3
      "t = t + Odd(0) + Even(0, 2)\n"                            // + 1 + 2
      "t = t + Many(0, 0, 0, 0, 0, 0, 0, 1) - Many(1, 0, 0, 0, 0, 0, 0, 0)\n"  // + 7
      "s = sum8(8, 7, 6, 5, 4, 3, 2, 1)\n"                       // 120
      "End (t - 70) + (s - 120) * 2 + faults() * 100\n";
  for (const char* layout : {"older", "later"}) {
    SCOPED_TRACE(layout);
    qtest::ScratchDir run;
    EXPECT_EQ(CompileAndRun(run, source, &output, {"--layout", layout}, kPbcompiler64), 0) << output;
  }
  // The check sees a misaligned call.
  qtest::ScratchDir run;
  EXPECT_EQ(CompileAndRun(run,
                          "ImportC \"" + dir.path() + "check.a\"\n  two.l(x.l, y.l)\n  faults.l()\nEndImport\n"
                          "! SUB rsp,8\nx = two(1, 2)\n! ADD rsp,8\nEnd faults()\n",
                          &output, {"-i"}, kPbcompiler64),
            1)
      << output;
}

// The examples' functions called from a main program appended to each, as
// 32-bit and as 64-bit executables: the same results.
TEST(X86_64Test, ExamplesGiveTheSameResultsOnBothTargets) {
  SKIP_WITHOUT_RUNTIME();
  SKIP_WITHOUT_RUNTIME64();
  struct Case {
    const char* example;
    const char* main;
    int exit_code;
  } cases[] = {
      {"mathtools/MathTools.pb",
       "Dim v.l(4)\nv(0) = 3 : v(1) = 5 : v(2) = 7\n"
       "MathTools_Init()\n"
       "r = Add(2, 40) - Multiply(6, 7) + Clamped(50, 0, 10) + Clamped(-5, 0, 10) + SumArray(v(), 3)\n"
       "r = r + Factorial(5) - Power(3) - Power(2, 5) + Max3(4, 9, 2) + AddCalls()\n"
       "End r\n",
       42 + 0 + 10 + 0 + 15 + 120 - 9 - 32 + 9 + 1 - 42},
      {"strings/StringTools.pb",
       "r = TextLength(\"quillon\") + Len(Greeting()) + Len(Pick(\"one\", \"three\", 5)) + FirstCode(\"Z\")\n"
       "End r + CountCode(\"banana\", 'a') + LastTextLength()\n",
       7 + 22 + 5 + 90 + 3 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    std::string source = Read(std::string(QUILLON_SOURCE_DIR) + "/examples/" + c.example) + "\n" + c.main;
    for (const std::string& compiler : {pbc_test::kPbcompiler, kPbcompiler64}) {
      SCOPED_TRACE(compiler);
      qtest::ScratchDir dir;
      std::string output;
      EXPECT_EQ(CompileAndRun(dir, source, &output, {}, compiler), c.exit_code) << output;
    }
  }
}

// An Integer holds 64 bits on x86-64, and so may a literal or a constant:
// the 64-bit compiler takes them whole, the 32-bit one still refuses them.
TEST(X86_64Test, IntegerLiteralsAndConstantsMayHold64Bits) {
  SKIP_WITHOUT_RUNTIME();
  SKIP_WITHOUT_RUNTIME64();
  const std::string source =
      "#BIG = $123456789A * 16\n"  // folded in 64 bits: $123456789A0
      "x = 81985529216486895\n"    // $0123456789ABCDEF, decimal
      "y = $FFFFFFFFFFFFFFFF\n"    // all 64 bits: -1
      "Procedure Wide()\n  ProcedureReturn $123456789A\nEndProcedure\n"
      "End (#BIG >> 36) + ((x >> 56) & 255) * 2 + (y + 3) + (Wide() >> 32)\n";  // $12 + 1 * 2 + 2 + $12
  const int expected = 0x12 + 2 + 2 + 0x12;
  qtest::ScratchDir dir64;
  std::string output;
  EXPECT_EQ(CompileAndRun(dir64, source, &output, {}, kPbcompiler64), expected) << output;
  qtest::ScratchDir dir32;
  EXPECT_NE(CompileAndRun(dir32, source, &output, {}, pbc_test::kPbcompiler), expected);
  EXPECT_NE(output.find("Number too big for a 32-bit integer"), std::string::npos) << output;
  // Past 64 bits, the 64-bit compiler says so.
  qtest::ScratchDir dir_over;
  EXPECT_NE(CompileAndRun(dir_over, "x = $10000000000000000\n", &output, {}, kPbcompiler64), 0);
  EXPECT_NE(output.find("Number too big for a 64-bit integer: $10000000000000000"), std::string::npos)
      << output;
}

TEST(X86_64Test, ResidentsOfA64BitInstallationHaveWideFields) {
  pbc::Program p;
  pbc::CompileError e;
  ASSERT_TRUE(pbc::ParseProgram("Structure Node\n  *next\n  name$\n  count.i\n  small.l\nEndStructure\n", &p, &e))
      << e.message;
  std::string narrow, wide;
  ASSERT_TRUE(pbc::BuildResident(p, false, &narrow, &e)) << e.message;
  ASSERT_TRUE(pbc::BuildResident(p, false, &wide, &e, true)) << e.message;
  EXPECT_EQ(narrow[8], 0);
  EXPECT_EQ(wide[8], 2) << "flag bit 1: 64-bit";
  // The structure's size follows its name "Node" (2 + 4 bytes) after the header.
  auto size_of_node = [](const std::string& bytes) {
    size_t at = bytes.find("Node") + 4;
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  EXPECT_EQ(size_of_node(narrow), 4 + 4 + 4 + 4);
  EXPECT_EQ(size_of_node(wide), 8 + 8 + 8 + 4);
}

TEST(X86_64Test, TheInstallationNamesItsTarget) {
  EXPECT_EQ(Read(pbc_test::kInstallation + "compilers/target"), "x86\n");
  EXPECT_EQ(Read(pbc_test::kInstallation64 + "compilers/target"), "x86-64\n");
  qtest::ScratchDir dir;
  pbc::Target target;
  std::string error;
  ASSERT_TRUE(pbc::ReadInstallationTarget(dir.path(), &target, &error));
  EXPECT_EQ(target, pbc::Target::kX86) << "no target file: x86";
  ASSERT_EQ(mkdir((dir.path() + "compilers").c_str(), 0755), 0);
  dir.Write("compilers/target", "x86-64\n");
  ASSERT_TRUE(pbc::ReadInstallationTarget(dir.path(), &target, &error));
  EXPECT_EQ(target, pbc::Target::kX86_64);
  dir.Write("compilers/target", "arm64\n");
  EXPECT_FALSE(pbc::ReadInstallationTarget(dir.path(), &target, &error));
  EXPECT_NE(error.find("names no target (x86 or x86-64): \"arm64\""), std::string::npos) << error;

  std::string output;
  RunForTest({kPbcompiler64, "-h"}, &output);
  EXPECT_EQ(output.rfind("PureBasic stand-in compiler 1.0 (Linux - x64)\n", 0), 0u) << output;
  RunForTest({pbc_test::kPbcompiler, "-h"}, &output);
  EXPECT_EQ(output.rfind("PureBasic stand-in compiler 1.0 (Linux - x86)\n", 0), 0u) << output;
}

}  // namespace
