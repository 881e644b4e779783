// Programs calling the commands of an installed user library as the real
// compiler does: the number of arguments picks the function of a command's
// chain (PB_Name, PB_Name2, ...), the result keeps the size of its type
// word, and StdCall, CDecl, Virtual and the first argument in eax of an
// assembly library's command without StdCall are honoured. The library is
// written by hand in assembly and installed by the library maker from a
// descriptor in the SDK's form.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"

namespace {

using pbc_test::CompileAndRun;

// The commands of both targets; x86-64 adds a few.
constexpr char kDescriptor[] =
    "ASM\n0\nLIB\n0\nCalls.chm\n"
    "Box, String, [Long, Long] (t$ [, w, h])\nLong | StdCall\n"
    "Pick, Long, [Long], [Long] (a [, b [, c]])\nLong | StdCall\n"
    "Narrow ()\nByte | StdCall\n"
    "InEax, Long, Long (a, b)\nLong\n"
    "Sub, Long, Long (a, b)\nLong | CDecl\n"
    "Virt, Long (a)\nLong | StdCall | Virtual\n"
    "Nothing ()\nNone | StdCall\n";

constexpr char kCodeX86[] = R"(format ELF
section '.text' executable
PB_Box:
  MOV eax,1
  RET 4
PB_Box2:
  MOV eax,[esp+8]
  IMUL eax,[esp+12]
  RET 12
PB_Pick:
  MOV eax,[esp+4]
  RET 4
PB_Pick2:
  IMUL eax,[esp+8],10
  ADD eax,[esp+4]
  RET 8
PB_Pick3:
  IMUL eax,[esp+12],100
  IMUL ecx,[esp+8],10
  ADD eax,ecx
  ADD eax,[esp+4]
  RET 12
PB_Narrow:
  MOV eax,1FFh
  RET
PB_InEax:
  SUB eax,[esp+4]
  RET 4
PB_Sub:
  MOV eax,[esp+4]
  SUB eax,[esp+8]
  RET
VirtImpl:
  MOV eax,[esp+4]
  ADD eax,eax
  RET 4
PB_Nothing:
  MOV eax,-1
  RET
section '.data' writeable
PB_Virt dd VirtImpl
)";

// x86-64: the arguments in rdi, rsi, rdx; Big returns a whole quad, and
// BigCut is the same function described with a Long result; L leaves bits
// above its Long result.
constexpr char kDescriptorX86_64Only[] =
    "Big, Quad (n)\nQuad | StdCall\n"
    "BigCut, Quad (n)\nLong | StdCall\n"
    "L ()\nLong | StdCall\n";

constexpr char kCodeX86_64[] = R"(format ELF64
section '.text' executable
PB_Box:
  MOV eax,1
  RET
PB_Box2:
  MOV eax,esi
  IMUL eax,edx
  RET
PB_Pick:
  MOV eax,edi
  RET
PB_Pick2:
  IMUL eax,esi,10
  ADD eax,edi
  RET
PB_Pick3:
  IMUL eax,edx,100
  IMUL ecx,esi,10
  ADD eax,ecx
  ADD eax,edi
  RET
PB_Narrow:
  MOV rax,7FFFFFFFFFFFF1FFh
  RET
PB_InEax:
PB_Sub:
  MOV eax,edi
  SUB eax,esi
  RET
VirtImpl:
  LEA eax,[rdi+rdi]
  RET
PB_Nothing:
  RET
PB_Big:
PB_BigCut:
  IMUL rax,rdi,1000000000
  RET
PB_L:
  MOV rax,100000005h
  RET
section '.data' writeable
PB_Virt dq VirtImpl
)";

// Each check that holds adds its bit to the exit status.
constexpr char kProgram[] =
    "r = 0\n"
    "If Box(\"x\") = 1 : r = r + 1 : EndIf\n"
    "If Box(\"x\", 6, 7) = 42 : r = r + 2 : EndIf\n"
    "If Pick(1) = 1 And Pick(1, 2) = 21 And Pick(1, 2, 3) = 321 : r = r + 4 : EndIf\n"
    "If Narrow() = -1 : r = r + 8 : EndIf\n"
    "If InEax(50, 8) = 42 : r = r + 16 : EndIf\n"
    "If Sub(50, 8) = 42 : r = r + 32 : EndIf\n"
    "If Virt(21) = 42 : r = r + 64 : EndIf\n"
    "Nothing()\n"
    "End r\n";

constexpr char kProgram64[] =
    "r = 0\n"
    "If L() = 5 : r = r + 1 : EndIf\n"
    "If Big(8) / 1000 = 8000000 : r = r + 2 : EndIf\n"
    "If BigCut(8) = -589934592 : r = r + 4 : EndIf\n"
    "End r\n";

// Every function of the library code, each declared public.
std::string WithPublicFunctions(const std::string& code) {
  std::string publics;
  for (size_t at = code.find("\nPB_"); at != std::string::npos; at = code.find("\nPB_", at + 1)) {
    const size_t end = code.find_first_of(": ", at + 1);
    publics += "public " + code.substr(at + 1, end - at - 1) + "\n";
  }
  const size_t section = code.find("section");
  return code.substr(0, section) + publics + code.substr(section);
}

class LibraryCallTest : public ::testing::TestWithParam<bool> {
 protected:
  bool X64() const { return GetParam(); }

  // A scratch installation of the target with the library "Calls" installed.
  void SetUp() override {
    if (!pbc::IsRegularFile(pbc_test::kRuntime)) GTEST_SKIP() << "the stand-in runtime is not built";
    std::string source = X64() ? pbc_test::kInstallation64 : pbc_test::kInstallation;
    source.pop_back();
    install_ = dir_.path() + "pb/";
    std::string output;
    ASSERT_EQ(RunForTest(
                  {"sh", std::string(QUILLON_SOURCE_DIR) + "/standin/make_installation.sh", install_, source},
                  &output),
              0)
        << output;
    dir_.Write("Calls.asm", WithPublicFunctions(X64() ? kCodeX86_64 : kCodeX86));
    ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, "Calls.asm", "Calls.o"}, &output, dir_.path()), 0) << output;
    ASSERT_EQ(RunForTest({"ar", "rcs", "Calls.a", "Calls.o"}, &output, dir_.path()), 0) << output;
    const std::string desc =
        dir_.Write("Calls.desc", std::string(kDescriptor) + (X64() ? kDescriptorX86_64Only : ""));
    ASSERT_EQ(RunForTest({install_ + "compilers/pblibrarymaker", "/To",
                          install_ + "purelibraries/userlibraries/", "/NOUNICODEWARNING", desc},
                         &output),
              0)
        << output;
  }

  int Run(const std::string& program, std::string* output) {
    return CompileAndRun(dir_, program, output, {}, install_ + "compilers/pbcompiler");
  }

  qtest::ScratchDir dir_;
  std::string install_;
};

TEST_P(LibraryCallTest, EachArgumentCountCallsItsFunctionOfTheChainAndResultsKeepTheirSize) {
  std::string output;
  EXPECT_EQ(Run(kProgram, &output), 127) << output;
  if (X64()) {
    EXPECT_EQ(Run(kProgram64, &output), 7) << output;
  }
}

TEST_P(LibraryCallTest, ACountOfNoFunctionOfTheChainIsRefused) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"End Box(\"x\", 6)\n", "Incorrect number of parameters for Box(): 1 or 3 expected"},
      {"End Box(\"x\", 6, 7, 8)\n", "Too many parameters for Box(): 1 or 3 expected"},
      {"End Pick()\n", "Not enough parameters for Pick(): 1, 2 or 3 expected"},
      {"End Nothing()\n", "Nothing() returns nothing and cannot be used in an expression"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_LT(Run(c.source, &output), -100) << c.source;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.source << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, LibraryCallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "X86_64" : "X86";
                         });

}  // namespace
