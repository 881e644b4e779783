// Programs compiled with -e and run: their exit codes prove that the
// generated code computes what the source says. Operands sit in variables so
// that the work happens at run time, not in the constant folder.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"

namespace {

using pbc_test::CompileAndRun;

// One row of the table: a complete program and the single number it must end with. Since that
// number is all a test sees of the run, a source that checks several things folds them into one
// sum, with a different weight for each part wherever two mistakes could cancel out.
struct ProgramCase {
  // Becomes the last part of the test's name, so googletest needs it to be unique and made of
  // letters, digits and underscores.
  const char* name;
  const char* source;
  // Only the low eight bits are compared. The present values all lie between 0 and 255; a new
  // program should stay in that range, or different results could look alike.
  int exit_code;
  // Null means no extra option. There is room for one argument, as the string is passed on whole.
  // The Unicode program needs -u because it reads characters two bytes apart: offset 2 of "AB"
  // holds B (66), and the two UTF-8 bytes of the accented letter arrive as the one code 233.
  const char* options = nullptr;  // extra compiler option
};

const ProgramCase kPrograms[] = {
    {"ArithmeticPrecedence", "a = 7 : b = 3 : c = 4 : d = 10\nEnd a + b * c - d / b\n", 16},
    {"SignedDivisionAndModulo", "a = -7 : b = 2\nEnd (a / b + 10) * 10 + (a % b + 10)\n", 79},
    {"BitwiseAndShifts",
     "a = $F0 : b = %00111100 : n = 1\n"
     "End ((a & b) | ((a ! b) >> 4)) + (n << 5) + (-64 >> 3) + 8\n",
     92},
    {"UnaryOperators", "a = 5\nEnd -a + 10 + (~a & $FF) - 250 + (Not a) + (Not 0)\n", 6},
    {"Comparisons",
     "a = 3 : b = 5\n"
     "End (a < b) | (a > b) << 1 | (a = b) << 2 | (a <> b) << 3 | (a <= b) << 4 | (a >= b) << 5 | (b >= b) << 6\n",
     89},
    {"AndOrShortCircuit",
     "Global calls\n"
     "Procedure Touch()\n  calls = calls + 1\n  ProcedureReturn 1\nEndProcedure\n"
     "a = 0 : b = 1\n"
     "r = (a And Touch()) + (b Or Touch()) * 2 + (b And Touch()) * 4 + (a Or Touch()) * 8 + (a XOr b) * 16\n"
     "End r + calls * 32\n",
     94},
    {"ForLoopsWithSteps",
     "t = 0\nFor i = 1 To 10 : t = t + i : Next i\n"
     "For i = 10 To 1 Step -3 : t = t + i * 100 : Next\n"
     "For i = 5 To 4 : t = t + 1000 : Next\n"
     "End t % 251\n",
     (55 + 2200) % 251},
    {"WhileRepeatBreakContinue",
     "x = 0 : i = 0\n"
     "While i < 10\n  i = i + 1\n  If i % 2 = 0 : Continue : EndIf\n  If i > 7 : Break : EndIf\n  x = x + i\nWend\n"
     "Repeat\n  x = x + 10\nUntil x > 50\n"
     "For a = 1 To 3\n  For b = 1 To 3\n    If b = 2 : Break 2 : EndIf\n    x = x + 100\n  Next\nNext\n"
     "n = 0\nRepeat\n  n = n + 1\n  If n = 4 : Break : EndIf\nForEver\n"
     "End x - 100 + n\n",
     60},
    {"IfElseIfElse",
     "Procedure Grade(v)\n"
     "  If v >= 90\n    ProcedureReturn 4\n  ElseIf v >= 80\n    ProcedureReturn 3\n"
     "  ElseIf v >= 50\n    ProcedureReturn 2\n  Else\n    ProcedureReturn 1\n  EndIf\nEndProcedure\n"
     "End Grade(95) * 1000 + Grade(85) * 100 + Grade(60) * 10 + Grade(3) - 4321 + 7\n",
     7},
    {"StdCallAndCDeclArguments",
     "Procedure Sub3(a, b, c)\n  ProcedureReturn a - b * c\nEndProcedure\n"
     "ProcedureC SubC(a, b, c)\n  ProcedureReturn a - b * c\nEndProcedure\n"
     "x = 100\nFor i = 1 To 1000 : y = SubC(x, 2, 3) : Next\n"
     "End Sub3(x, 2, 3) + SubC(y, 1, 4)\n",
     94 + 90},
    {"CallsBeforeDefinitionAndDefaults",
     "End Scale(5) + Scale(5, 3) * 10\n"
     "Procedure Scale(v, factor = 2, offset = 1)\n  ProcedureReturn v * factor + offset\nEndProcedure\n",
     11 + 160},
    {"Recursion",
     "Procedure Fib(n)\n  If n < 2\n    ProcedureReturn n\n  EndIf\n  ProcedureReturn Fib(n - 1) + Fib(n - 2)\nEndProcedure\n"
     "ProcedureC Ack(m, n)\n  If m = 0 : ProcedureReturn n + 1 : EndIf\n"
     "  If n = 0 : ProcedureReturn Ack(m - 1, 1) : EndIf\n  ProcedureReturn Ack(m - 1, Ack(m, n - 1))\nEndProcedure\n"
     "End Fib(12) + Ack(2, 3)\n",
     144 + 9},
    {"MutualRecursion",
     "Procedure IsEven(n)\n  If n = 0 : ProcedureReturn 1 : EndIf\n  ProcedureReturn IsOdd(n - 1)\nEndProcedure\n"
     "Procedure IsOdd(n)\n  If n = 0 : ProcedureReturn 0 : EndIf\n  ProcedureReturn IsEven(n - 1)\nEndProcedure\n"
     "End IsEven(10) * 10 + IsOdd(7) * 20 + IsEven(7)\n",
     30},
    {"GlobalsAndLocals",
     "Global counter.l, level\nlevel = 7\n"
     "Procedure Bump(by)\n  Protected level = 100\n  counter = counter + by\n  ProcedureReturn level\nEndProcedure\n"
     "Procedure ReadShared()\n  Protected local\n  local = local + 1\n  ProcedureReturn local\nEndProcedure\n"
     "x = Bump(3) + Bump(4)\n"
     "End counter * 10 + level + x - 200 + ReadShared() + ReadShared()\n",
     79},
    {"MainVariablesStayPrivate",
     "hidden = 50\n"
     "Procedure Peek0()\n  ProcedureReturn hidden\nEndProcedure\n"
     "End Peek0() + hidden\n",
     50},
    {"StringsAsPointers",
     "Procedure.s Name(which)\n  If which : ProcedureReturn \"Quillon\" : EndIf\n  ProcedureReturn \"PB\"\nEndProcedure\n"
     "Procedure Length(text$)\n  ProcedureReturn Len(text$)\nEndProcedure\n"
     "Global title$ = \"Stand-in\"\n"
     "a$ = Name(1)\n"
     "End Len(a$) * 10 + Length(Name(0)) + Len(title$) * 100 + Asc(\"A\") - 800 - 65 + Len(\"\")\n",
     72},
    {"DimArraysAndArrayParameters",
     "Dim squares.l(9)\nDim bytes.b(3)\n"
     "Procedure Total(Array v.l(1), n)\n  Protected i, t\n  For i = 0 To n - 1 : t = t + v(i) : Next\n"
     "  ProcedureReturn t\nEndProcedure\n"
     "Procedure Forward(Array v.l(1))\n  ProcedureReturn Total(v(), 4)\nEndProcedure\n"
     "For i = 0 To 9 : squares(i) = i * i : Next\n"
     "bytes(0) = 300 : bytes(1) = -1 : bytes(2) = 5\n"
     "End Total(squares(), 10) - 200 + Forward(squares()) + bytes(0) + bytes(1) + bytes(2)\n",
     85 + 14 + 44 - 1 + 5},
    {"IntegerTypesWrap",
     "b.b = 127 : b = b + 1\nw.w = 32767 : w = w + 1\na.a = 255 : a = a + 2\nu.u = 65535 : u = u + 3\n"
     "l.l = $7FFFFFFF : l = l + 1\n"
     "End (b = -128) + (w = -32768) * 2 + a * 4 + u * 16 + (l < 0) * 128\n",
     1 + 2 + 4 + 32 + 128},
    {"PointersAndMemory",
     "x.l = 41\n*p = @x\nPokeL(*p, PeekL(*p) + 1)\n"
     "Dim cells.l(3)\ncells(2) = 1000\n"
     "Procedure Get(*base, index)\n  ProcedureReturn PeekL(*base + index * 4)\nEndProcedure\n"
     "s$ = \"AB\"\nEnd x + Get(@x, 0) - 84 + PeekB(@s$ + 1) + (PeekW(@x) = 42)\n",
     66 + 1},
    {"SelectCases",
     "Procedure Kind(v)\n  Select v\n    Case 1, 2, 3\n      ProcedureReturn 10\n    Case 4 To 9\n      ProcedureReturn 20\n"
     "    Case -5\n      ProcedureReturn 30\n    Default\n      ProcedureReturn 40\n  EndSelect\nEndProcedure\n"
     "t = 0\nFor i = 1 To 3\n  Select i\n    Case 2\n      Continue\n    Default\n      t = t + i\n  EndSelect\nNext\n"
     "End Kind(2) + Kind(7) + Kind(-5) + Kind(100) + t\n",
     104},
    {"ConstantsAndLiterals",
     "#Base = $10\n#Mask = %1111\n#Name$ = \"abc\"\n"
     "v = #Base + (#Mask & 6) + 'A' - 65 + #True\nEnd v + Len(#Name$) + ($FFFFFFFF + 1)\n",
     16 + 6 + 1 + 3},
    {"PrefixedLiteralsAfterKeywords",
     "Procedure Pick(v)\n  Select v\n    Case $10\n      ProcedureReturn %101\n  EndSelect\n"
     "  ProcedureReturn $3\nEndProcedure\n"
     "t = 0\nFor i = $1 To $3 Step $1 : t = t + i : Next\n"
     "If $1 And %1 : t = t + 100 : EndIf\n"
     "While t < $70 : t = t + 1 : Wend\n"
     "End Pick($10) + Pick(0) + t + (7 % 4)\n",
     5 + 3 + 112 + 3},
    {"ImportCFromTheCLibrary",
     "ImportC \"\"\n  strlen(text.s)\n  abs(value.l)\nEndImport\n"
     "End strlen(\"abcdef\") + abs(-30)\n",
     36},
    {"EndInsideAProcedure",
     "Procedure Quit(code)\n  End code + 1\nEndProcedure\nQuit(41)\nEnd 3\n", 42},
    {"EndWithoutValue", "x = 5\nEnd\n", 0},
    {"ProgramFallsOffTheEnd", "x = 5\n", 0},
    {"UnicodeStrings",
     "s$ = \"AB\" : e$ = \"\xC3\xA9\"\nEnd PeekW(@s$ + 2) + PeekW(@e$) - 233\n", 66, "-u"},
    {"InlineAssembly", "x = 1\n! MOV dword [v_x],40\nEnableASM\nADD dword [v_x],2\nDisableASM\nEnd x\n", 42, "-i"},
    {"StatementsSeparatedByColons", "a = 1 : b = 2 : c = a + b : End c * 11\n", 33},
    {"DeepExpressions",
     "a = 2\nEnd ((((a + 1) * (a + 2)) - ((a * a) - (a - (a + (a * (a + (a - 1))))))) * 3)\n", 6},
};

// googletest finds this function through the namespace of its argument. Without it, a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Has no state of its own; it exists to carry the parameter, and both tests below share it.
class RunProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RunProgramTest, ExitCodeProvesTheResult) {
  SKIP_WITHOUT_RUNTIME();
  const ProgramCase& c = GetParam();
  qtest::ScratchDir dir;
  std::string output;
  std::vector<std::string> extra;
  if (c.options) extra.push_back(c.options);
  int code = CompileAndRun(dir, c.source, &output, extra);
  EXPECT_EQ(code, c.exit_code & 0xFF) << output;
}

// The later layouts assemble into the same program, and the 64-bit
// installation compiles it to x86-64 code with the same result.
TEST_P(RunProgramTest, OtherLayoutsAndTheX86_64TargetGiveTheSameResult) {
  SKIP_WITHOUT_RUNTIME();
  const ProgramCase& c = GetParam();
  const std::pair<const std::string&, const char*> runs[] = {{pbc_test::kPbcompiler, "later"},
                                                             {pbc_test::kPbcompiler, "later-joined"},
                                                             {pbc_test::kPbcompiler64, "older"},
                                                             {pbc_test::kPbcompiler64, "later"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.first + " --layout " + run.second);
    qtest::ScratchDir dir;
    std::string output;
    std::vector<std::string> extra = {"--layout", run.second};
    if (c.options) extra.push_back(c.options);
    EXPECT_EQ(CompileAndRun(dir, c.source, &output, extra, run.first), c.exit_code & 0xFF) << output;
  }
}

// Creates both tests for every row. The lambda replaces googletest's running index with the row's
// name, so a single program can be picked by a filter such as *Recursion, and inserting a row does
// not rename the others.
INSTANTIATE_TEST_SUITE_P(Programs, RunProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace
