#include "userlib/extract_desc_info.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "testing/logged_texts.h"
#include "testing/files.h"

namespace {

using analysis_test::Lines;
using analysis_test::UseAssembly;

class ExtractDescInfoTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override { analysis_test::FreshBuild(build); }
  void TearDown() override { Analysis(build).ReleaseAssembly(); }

  void Run(const std::string& assembly) {
    UseAssembly(build, assembly);
    Quillon_Userlib_Step2_ExtractDescInfo(build);
  }
  const DLLFunction& At(size_t index) {
    auto it = Analysis(build).functions.begin();
    std::advance(it, index);
    return *it;
  }
  const DLLFunction* Named(const std::string& name) {
    for (const DLLFunction& f : Analysis(build).functions) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
};

TEST_F(ExtractDescInfoTest, ThreadVariantWithTheBaseParametersFoldsIntoItsBaseFunction) {
  Run(Lines({"; ProcedureDLL.s MyFunc(a.l, b$, List l.s())", "macro MP0{", "_Procedure0:", "}",
             "; ProcedureDLL.s MyFunc_THREAD(a.l, b$, List l.s()) ; Does things", "macro MP3{",
             "_Procedure2:", "}"}));
  ASSERT_EQ(Analysis(build).functions.size(), 2u);
  const DLLFunction& base = At(0);
  EXPECT_EQ(base.name, "MyFunc");
  EXPECT_EQ(base.param_count, 3);
  EXPECT_EQ(base.flags, " | Thread");
  EXPECT_EQ(base.in_descriptor, 1);
  EXPECT_EQ(base.param_types, ", Long, String, LinkedList");
  EXPECT_EQ(base.params_clean, "a.l, b$, l.s()");
  EXPECT_EQ(base.chain_types, "");

  const DLLFunction& variant = At(1);
  EXPECT_EQ(variant.name, "MyFunc_THREAD");
  EXPECT_EQ(variant.description, " Does things");
  EXPECT_EQ(variant.params, "a.l,b$,List l.s()");
  EXPECT_EQ(variant.return_type, "String");
  EXPECT_EQ(variant.calling_convention, "StdCall");
  EXPECT_EQ(variant.is_dll, 1);
  EXPECT_EQ(variant.param_count, 3);
  EXPECT_EQ(variant.in_descriptor, 0);
  EXPECT_EQ(variant.flags, "");
  EXPECT_EQ(variant.asm_label, "");
  EXPECT_EQ(variant.asm_code, "");
  // The new element stays current.
  EXPECT_EQ(&*Analysis(build).functions.current(), &variant);
}

TEST_F(ExtractDescInfoTest, LogsEveryFieldAtLevelFourInOrderAndWhatWasFolded) {
  Run(Lines({"; ProcedureDLL MyFunc(a.l)", "macro MP0{",
             "; ProcedureDLL MyFunc2(a.l, b$, List l.s()) ; Does things", "macro MP3{"}));
  const std::vector<std::string> log = qtest::LoggedTexts(build);
  const std::string i = "    ";
  const std::vector<std::string> second = {
      i + "LL_DLLFunctions()\\sFuncNameCleared > MyFunc",
      i + "LL_DLLFunctions()\\FuncName Full> MyFunc2(a.l,b$,List l.s()) ; Does things",
      i + "LL_DLLFunctions()\\CallingConvention > StdCall",
      i + "LL_DLLFunctions()\\FuncDesc >  Does things",
      i + "LL_DLLFunctions()\\Params > a.l,b$,List l.s()",
      i + "LL_DLLFunctions()\\FuncName Light> MyFunc2",
      i + "LL_DLLFunctions()\\FuncRetType > Long",
      i + "LL_DLLFunctions()\\ParamsRetType > , Long, String, LinkedList",
      i + "LL_DLLFunctions()\\ParamsClean > a.l, b$, l.s()",
      i + "Overload MyFunc2 folded into MyFunc as place 2 of its chain (adds [String, LinkedList])",
      i + "LL_DLLFunctions()\\InDescFile > 0",
      i,
  };
  ASSERT_EQ(log.size(), 23u);
  EXPECT_EQ(log[0], i + "LL_DLLFunctions()\\sFuncNameCleared > MyFunc");
  EXPECT_EQ(log[3], i + "LL_DLLFunctions()\\FuncDesc > ");
  EXPECT_EQ(log[9], i + "LL_DLLFunctions()\\InDescFile > 1");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 11, log.end()), second);
}

TEST_F(ExtractDescInfoTest, KeywordsGiveConventionAndExport) {
  Run(Lines({"; Procedure Inner(x)", "macro MP0{", "; ProcedureC Foo()", "macro MP1{", "; ProcedureC.d Bar()",
             "macro MP2{", "; proceduredll Low()", "macro MP3{", "; PROCEDURECDLL.w Up(a.b)", "macro MP4{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 5u);
  const DLLFunction& inner = At(0);
  EXPECT_EQ(inner.name, "Inner");
  EXPECT_EQ(inner.is_dll, 0);
  EXPECT_EQ(inner.calling_convention, "StdCall");
  EXPECT_EQ(inner.in_descriptor, 1);
  EXPECT_EQ(inner.return_type, "Long");
  EXPECT_EQ(inner.param_types, ", Long");
  EXPECT_EQ(inner.params_clean, "x");
  EXPECT_EQ(inner.param_count, 1);

  EXPECT_EQ(At(1).name, "Foo");
  EXPECT_EQ(At(1).calling_convention, "CDecl");
  EXPECT_EQ(At(1).is_dll, 0);
  EXPECT_EQ(At(1).param_count, 0);
  EXPECT_EQ(At(1).params, "");
  EXPECT_EQ(At(1).param_types, "");
  EXPECT_EQ(At(1).params_clean, "");
  EXPECT_EQ(At(2).return_type, "Double");
  EXPECT_EQ(At(2).calling_convention, "CDecl");
  EXPECT_EQ(At(3).name, "Low");
  EXPECT_EQ(At(3).is_dll, 1);
  EXPECT_EQ(At(3).calling_convention, "StdCall");
  EXPECT_EQ(At(4).name, "Up");
  EXPECT_EQ(At(4).is_dll, 1);
  EXPECT_EQ(At(4).calling_convention, "CDecl");
  EXPECT_EQ(At(4).return_type, "Word");
  EXPECT_EQ(At(4).param_types, ", Byte");
}

TEST_F(ExtractDescInfoTest, OnlyACommentDirectlyFollowedByAMacroLineDeclares) {
  Run(Lines({
      "; ProcedureDLL NoMacro()", "  PUSH ebx",        // any other next line
      "; ProcedureDLL Indented()", "  macro MP0{",     // marker not at the very start
      "; ProcedureDLL Capital()", "Macro MP0{",         // marker is case-sensitive
      "; Declare Other()", "macro MP0{",               // not a procedure keyword
      ";ProcedureDLL NoBlank()", "macro MP0{",         // two characters dropped: "rocedureDLL"
      "; ProcedureDLLX Wrong()", "macro MP0{",
      ";", "; ", "",                                   // nothing left after "; "
      "; ProcedureDLL First()",                        // the look-ahead line is the next line
      "; ProcedureDLL Second()", "macro MP1{",
      "; ProcedureDLL Dotted()", "macro.x MP2{",       // marker word cut before "."
      "; ProcedureDLL Last()",                         // the data ends after it
  }));
  std::vector<std::string> names;
  for (const DLLFunction& f : Analysis(build).functions) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Second", "Dotted"}));
}

TEST_F(ExtractDescInfoTest, TheLaterLayoutDeclaresByTheLabelLineRightAfterTheComment) {
  Run(Lines({
      "; ProcedureDLL.f Half(angle.f) ", "_Procedure0:",  // a trailing blank after the declaration
      "; Procedure Helper(one, two)", "  _Procedure2:  ",  // blanks around the label
      "; ProcedureCDLL Joined()", "_Procedure14:",
      "; ProcedureDLL Later()", "; ", "_Procedure4:",     // not directly followed
      "; ProcedureDLL NotALabel()", "_Procedure:",        // no number
      "; ProcedureDLL Other()", "_Procedure6",            // no colon
      "; ProcedureDLL Local()", "l_x:",
      "; EndProcedure", "_Procedure8:",                   // not a declaration
  }));
  std::vector<std::string> names;
  for (const DLLFunction& f : Analysis(build).functions) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Half", "Helper", "Joined"}));
  EXPECT_EQ(At(0).return_type, "Float");
  EXPECT_EQ(At(0).param_types, ", Float");
  EXPECT_EQ(At(1).is_dll, 0);
  EXPECT_EQ(At(1).params_clean, "one, two");
  EXPECT_EQ(At(2).calling_convention, "CDecl");
}

TEST_F(ExtractDescInfoTest, ParameterAndReturnTypeWords) {
  Run(Lines({"; ProcedureDLL.S Upper(s$, *p, p.i, a.l = 5, w.w, c.c, q.q, f.f, d.d, b.b, u.u, x.L, Array a.l(1), "
             "list l.s(), Array, m.s = \"x\", r.d=1.5, t$ = \"y\", n = 2)",
             "macro MP0{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 1u);
  const DLLFunction& f = At(0);
  EXPECT_EQ(f.name, "Upper");
  EXPECT_EQ(f.return_type, "Long");  // only lower-case letters count
  EXPECT_EQ(f.param_count, 19);
  EXPECT_EQ(f.param_types,
            ", String, Long, Long, Long, Word, Character, Quad, Float, Double, Byte, Long, Long, Array, "
            "LinkedList, "
            "Array, String, Double, String, Long");
  EXPECT_EQ(
      f.params_clean,
      "s$, *p, p.i, a.l = 5, w.w, c.c, q.q, f.f, d.d, b.b, u.u, x.L, a.l(1), l.s(), , m.s = \"x\", r.d=1.5, "
      "t$ = \"y\", n = 2");
}

// Commas and semicolons inside strings, and commas inside the parentheses
// of a default, neither split parameters nor start the description; the
// bytes of a string stay as written.
TEST_F(ExtractDescInfoTest, ParametersSplitAsPureBasicReadsThem) {
  Run(Lines({"; ProcedureDLL Pick(a.s = \"x, y\", b.l = 1)", "macro MP0{",
             "; ProcedureDLL Semi(a.l, s.s = \"x;y\") ; the help", "macro MP1{",
             "; ProcedureDLL Calc(n = Max(1, 2), t$ = \"a  ,  b (c)\")", "macro MP2{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(At(0).param_count, 2);
  EXPECT_EQ(At(0).param_types, ", String, Long");
  EXPECT_EQ(At(0).params_clean, "a.s = \"x, y\", b.l = 1");
  EXPECT_EQ(At(1).param_count, 2);
  EXPECT_EQ(At(1).param_types, ", Long, String");
  EXPECT_EQ(At(1).params_clean, "a.l, s.s = \"x;y\"");
  EXPECT_EQ(At(1).description, " the help");
  EXPECT_EQ(At(2).param_count, 2);
  EXPECT_EQ(At(2).param_types, ", Long, String");
  EXPECT_EQ(At(2).params_clean, "n = Max(1,2), t$ = \"a  ,  b (c)\"");
}

// On x86-64 an Integer (also a value without a type) and a pointer take 8
// bytes: Quad, for parameters and results; x86 keeps Long.
TEST_F(ExtractDescInfoTest, EightByteValuesAreQuadOnX86_64Only) {
  const std::string source =
      Lines({"; ProcedureDLL.i Big(n.i, *p, q, l.l, s$, *t.s)", "macro MP0{", "; ProcedureDLL Plain()",
             "macro MP1{", "; ProcedureDLL.l Small()", "macro MP2{"});
  Run("format ELF64\n" + source);
  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(At(0).return_type, "Quad");
  EXPECT_EQ(At(0).param_types, ", Quad, Quad, Quad, Long, String, Quad");
  EXPECT_EQ(At(1).return_type, "Quad");
  EXPECT_EQ(At(2).return_type, "Long");

  analysis_test::FreshBuild(build);
  Run("format ELF\n" + source);
  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(At(0).return_type, "Long");
  EXPECT_EQ(At(0).param_types, ", Long, Long, Long, Long, String, String");
  EXPECT_EQ(At(1).return_type, "Long");
}

TEST_F(ExtractDescInfoTest, DeclarationAndDescriptionAreNormalised) {
  Run(Lines({"; ProcedureDLL.l   Spaced  (a.l ,  b .l)   ;   a,  b", "macro MP0{", "; ProcedureDLL NoParen", "macro MP1{",
             "; ProcedureDLL Odd(a.l) extra", "macro MP2{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(At(0).name, "Spaced");
  EXPECT_EQ(At(0).params, "a.l,b.l");
  EXPECT_EQ(At(0).params_clean, "a.l, b.l");
  EXPECT_EQ(At(0).description, "  a,b");
  // A declaration without "(" has no parameters; one with text after ")" keeps
  // the text up to the last ")".
  EXPECT_EQ(At(1).name, "NoParen");
  EXPECT_EQ(At(1).param_count, 0);
  EXPECT_EQ(At(2).name, "Odd");
  EXPECT_EQ(At(2).params, "a.l");
}

TEST_F(ExtractDescInfoTest, TrailingDescriptionIsNormalisedWithTheDeclaration) {
  Run(Lines({"; ProcedureDLL Foo() ; a,  b", "macro MP0{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 1u);
  EXPECT_EQ(At(0).description, " a,b");
  EXPECT_EQ(At(0).name, "Foo");
}

TEST_F(ExtractDescInfoTest, EachPlaceOfAChainAddsOneBracketGroupToTheCommand) {
  Run(Lines({"; ProcedureDLL Foo()", "macro MP0{", "; ProcedureDLL Foo2(a.l)", "macro MP1{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 2u);
  EXPECT_EQ(At(0).param_count, 0);
  EXPECT_EQ(At(0).param_types, "");
  EXPECT_EQ(At(0).chain_types, ", [Long]");
  EXPECT_EQ(At(0).chain_clean, "[a.l]");
  EXPECT_EQ(At(0).in_descriptor, 1);
  EXPECT_EQ(At(1).name, "Foo2");
  EXPECT_EQ(At(1).in_descriptor, 0);

  // Box(t.s) and Box2(t.s, f.l, h.l): one group of two, not two of one.
  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Box(t.s)", "macro MP0{", "; ProcedureDLL Box2(t.s, f.l, h.l)", "macro MP1{",
             "; ProcedureDLL Box3(t.s, f.l, h.l, x.w)", "macro MP2{",
             "; ProcedureDLL Box3_THREAD(t.s, f.l, h.l, x.w)", "macro MP3{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 4u);
  EXPECT_EQ(At(0).param_types, ", String");
  EXPECT_EQ(At(0).params_clean, "t.s");
  EXPECT_EQ(At(0).chain_types, ", [Long, Long], [Word]");
  EXPECT_EQ(At(0).chain_clean, "[f.l, h.l], [x.w]");
  // A variant of a place of the chain gives its flag to the command.
  EXPECT_EQ(At(0).flags, " | Thread");
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(At(k).in_descriptor, 0) << k;
}

// Names that only look like a chain place or a variant are commands of
// their own: a gap in the numbers, other leading parameters, no more
// parameters, another result or convention, a suffix with other parameters
// or in the middle of the name, a variant before its base.
TEST_F(ExtractDescInfoTest, LookAlikesAreCommandsOfTheirOwn) {
  Run(Lines({"; ProcedureDLL Hash(a.l)",
             "macro MP0{",
             "; ProcedureDLL Hash32(a.l, b.l)",
             "macro MP1{",
             "; ProcedureDLL Start(a.l)",
             "macro MP2{",
             "; ProcedureDLL Start_Thread(a.l, b.l)",
             "macro MP3{",
             "; ProcedureDLL Move(a.s)",
             "macro MP4{",
             "; ProcedureDLL Move2(a.l, b.l)",
             "macro MP5{",
             "; ProcedureDLL Same(a.l)",
             "macro MP6{",
             "; ProcedureDLL Same2(a.l)",
             "macro MP7{",
             "; ProcedureDLL.s Text(a.l)",
             "macro MP8{",
             "; ProcedureDLL.s Text2(a.l, b.l)",
             "macro MP9{",
             "; ProcedureDLL Conv(a.l)",
             "macro MP10{",
             "; ProcedureCDLL Conv2(a.l, b.l)",
             "macro MP11{",
             "; ProcedureDLL Go_THREAD_Now(a.l)",
             "macro MP12{",
             "; ProcedureDLL Baz_UNICODE(a.l)",
             "macro MP13{",
             "; ProcedureDLL Baz(a.l)",
             "macro MP14{",
             "; ProcedureDLL Text3(a.l, b.l, c.l)",
             "macro MP15{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 16u);
  // Only Text2 fits (Text3 returns a Long, Text a String).
  for (const DLLFunction& f : Analysis(build).functions) {
    EXPECT_EQ(f.flags, "") << f.name;
    EXPECT_EQ(f.chain_types, f.name == "Text" ? ", [Long]" : "") << f.name;
    EXPECT_EQ(f.in_descriptor, f.name == "Text2" ? 0 : 1) << f.name;
  }
  EXPECT_EQ(Named("Hash32")->param_types, ", Long, Long");
  const std::vector<std::string> log = qtest::LoggedTexts(build);
  auto logged = [&log](const std::string& line) {
    return std::find(log.begin(), log.end(), "    " + line) != log.end();
  };
  EXPECT_TRUE(logged("Hash32 is a command of its own: the next place of the chain of Hash is 2"));
  EXPECT_TRUE(
      logged("Start_Thread is a command of its own: its parameters, result or convention differ from "
             "those of Start"));
  EXPECT_TRUE(logged("Baz_UNICODE is a command of its own: no procedure Baz is declared before it"));
}

TEST_F(ExtractDescInfoTest, VariantsAddEachFlagOnce) {
  Run(Lines({"; ProcedureDLL Foo()", "macro MP0{", "; ProcedureDLL Foo_SSE2()", "macro MP1{", "; ProcedureDLL Foo_SSE()",
             "macro MP2{", "; ProcedureDLL Foo_SSE_THREAD()", "macro MP3{", "; ProcedureDLL Foo_debug()", "macro MP4{",
             "; ProcedureDLL Foo_DEBUG_MMX_3DNOW_UNICODE()", "macro MP5{", "; ProcedureDLL Foo_Thread()", "macro MP6{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 7u);
  EXPECT_EQ(At(0).flags, " | SSE2 | SSE | Thread | DebuggerCheck | MMX | 3DNOW | Unicode");
  for (size_t k = 1; k < 7; ++k) {
    EXPECT_EQ(At(k).in_descriptor, 0) << k;
    EXPECT_EQ(At(k).flags, "") << k;
  }
  EXPECT_EQ(At(1).name, "Foo_SSE2");

  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Bar()", "macro MP0{", "; ProcedureDLL Bar_SSE()", "macro MP1{", "; ProcedureDLL Bar_SSE2()",
             "macro MP2{"}));
  EXPECT_EQ(At(0).flags, " | SSE | SSE2");

  // A variant declared before its base gets an element of its own, no flags.
  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Baz_THREAD()", "macro MP0{", "; ProcedureDLL Baz()", "macro MP1{"}));
  EXPECT_EQ(At(0).in_descriptor, 1);
  EXPECT_EQ(At(1).in_descriptor, 1);
  EXPECT_EQ(At(1).flags, "");
}

TEST_F(ExtractDescInfoTest, InitAndEndFunctionsGetTheirTypes) {
  Run(Lines({"; ProcedureDLL.s Lib_Init()", "macro MP0{", "; ProcedureDLL.d Lib_END()", "macro MP1{",
             "; ProcedureDLL Initialise()", "macro MP2{"}));
  ASSERT_EQ(Analysis(build).functions.size(), 3u);
  EXPECT_EQ(At(0).return_type, "InitFunction");
  EXPECT_EQ(At(1).return_type, "EndFunction");
  EXPECT_EQ(At(2).return_type, "Long");
  // The type line of the log shows the declared type.
  const std::vector<std::string> log = qtest::LoggedTexts(build);
  EXPECT_EQ(log[6], "    LL_DLLFunctions()\\FuncRetType > String");
}

TEST_F(ExtractDescInfoTest, AnEmptyBufferLeavesTheTableEmpty) {
  Run("");
  EXPECT_TRUE(Analysis(build).functions.empty());
  Run(std::string("; ProcedureDLL Foo(\0a)\nmacro MP0{\n", 34));
  ASSERT_EQ(Analysis(build).functions.size(), 1u);
  EXPECT_EQ(At(0).name, "Foo");
  EXPECT_EQ(At(0).params, "");
}

TEST_F(ExtractDescInfoTest, ThousandsOfDeclarationsFoldAgainstTheirBases) {
  std::string assembly;
  for (int i = 0; i < 4000; ++i) {
    assembly += "; ProcedureDLL F" + std::to_string(i) + "x(a.l)\nmacro MP" + std::to_string(i) + "{\n";
    assembly += "; ProcedureDLL F" + std::to_string(i) + "x_THREAD(a.l)\nmacro MQ" + std::to_string(i) + "{\n";
  }
  Run(assembly);
  ASSERT_EQ(Analysis(build).functions.size(), 8000u);
  size_t in_desc = 0;
  for (const DLLFunction& f : Analysis(build).functions) {
    in_desc += f.in_descriptor;
    if (f.in_descriptor == 1) {
      EXPECT_EQ(f.flags, " | Thread") << f.name;
    }
  }
  EXPECT_EQ(in_desc, 4000u);
}

}  // namespace
