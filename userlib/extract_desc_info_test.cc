#include "userlib/extract_desc_info.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/step2_data.h"

namespace {

using analysis_test::Lines;
using analysis_test::UseAssembly;

class ExtractDescInfoTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override { analysis_test::FreshBuild(build); }
  void TearDown() override { ReleaseASMBuffer(); }

  void Run(const std::string& assembly) {
    UseAssembly(assembly);
    Quillon_Userlib_Step2_ExtractDescInfo(build);
  }
  const DLLFunction& At(size_t index) {
    auto it = LL_DLLFunctions.begin();
    std::advance(it, index);
    return *it;
  }
  const DLLFunction* Named(const std::string& name) {
    for (const DLLFunction& f : LL_DLLFunctions) {
      if (f.FuncName == name) return &f;
    }
    return nullptr;
  }
};

TEST_F(ExtractDescInfoTest, ThreadVariantWithTheBaseParametersFoldsIntoItsBaseFunction) {
  Run(Lines({"; ProcedureDLL.s MyFunc(a.l, b$, List l.s())", "macro MP0{", "_Procedure0:", "}",
             "; ProcedureDLL.s MyFunc_THREAD(a.l, b$, List l.s()) ; Does things", "macro MP3{",
             "_Procedure2:", "}"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 2u);
  const DLLFunction& base = At(0);
  EXPECT_EQ(base.FuncName, "MyFunc");
  EXPECT_EQ(base.NbParams, 3);
  EXPECT_EQ(base.FuncFlags, " | Thread");
  EXPECT_EQ(base.InDescFile, 1);
  EXPECT_EQ(base.ParamsRetType, ", Long, String, LinkedList");
  EXPECT_EQ(base.ParamsClean, "a.l, b$, l.s()");
  EXPECT_EQ(base.ChainTypes, "");

  const DLLFunction& variant = At(1);
  EXPECT_EQ(variant.FuncName, "MyFunc_THREAD");
  EXPECT_EQ(variant.FuncDesc, " Does things");
  EXPECT_EQ(variant.Params, "a.l,b$,List l.s()");
  EXPECT_EQ(variant.FuncRetType, "String");
  EXPECT_EQ(variant.CallingConvention, "StdCall");
  EXPECT_EQ(variant.IsDLL, 1);
  EXPECT_EQ(variant.NbParams, 3);
  EXPECT_EQ(variant.InDescFile, 0);
  EXPECT_EQ(variant.FuncFlags, "");
  EXPECT_EQ(variant.AsmLabel, "");
  EXPECT_EQ(variant.AsmCode, "");
  // The new element stays current.
  EXPECT_EQ(&*LL_DLLFunctions.current(), &variant);
}

TEST_F(ExtractDescInfoTest, LogsEveryFieldAtLevelFourInOrderAndWhatWasFolded) {
  Run(Lines({"; ProcedureDLL MyFunc(a.l)", "macro MP0{",
             "; ProcedureDLL MyFunc2(a.l, b$, List l.s()) ; Does things", "macro MP3{"}));
  const std::vector<std::string> log = analysis_test::LoggedTexts(build);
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
  ASSERT_EQ(LL_DLLFunctions.size(), 5u);
  const DLLFunction& inner = At(0);
  EXPECT_EQ(inner.FuncName, "Inner");
  EXPECT_EQ(inner.IsDLL, 0);
  EXPECT_EQ(inner.CallingConvention, "StdCall");
  EXPECT_EQ(inner.InDescFile, 1);
  EXPECT_EQ(inner.FuncRetType, "Long");
  EXPECT_EQ(inner.ParamsRetType, ", Long");
  EXPECT_EQ(inner.ParamsClean, "x");
  EXPECT_EQ(inner.NbParams, 1);

  EXPECT_EQ(At(1).FuncName, "Foo");
  EXPECT_EQ(At(1).CallingConvention, "CDecl");
  EXPECT_EQ(At(1).IsDLL, 0);
  EXPECT_EQ(At(1).NbParams, 0);
  EXPECT_EQ(At(1).Params, "");
  EXPECT_EQ(At(1).ParamsRetType, "");
  EXPECT_EQ(At(1).ParamsClean, "");
  EXPECT_EQ(At(2).FuncRetType, "Double");
  EXPECT_EQ(At(2).CallingConvention, "CDecl");
  EXPECT_EQ(At(3).FuncName, "Low");
  EXPECT_EQ(At(3).IsDLL, 1);
  EXPECT_EQ(At(3).CallingConvention, "StdCall");
  EXPECT_EQ(At(4).FuncName, "Up");
  EXPECT_EQ(At(4).IsDLL, 1);
  EXPECT_EQ(At(4).CallingConvention, "CDecl");
  EXPECT_EQ(At(4).FuncRetType, "Word");
  EXPECT_EQ(At(4).ParamsRetType, ", Byte");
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
  for (const DLLFunction& f : LL_DLLFunctions) names.push_back(f.FuncName);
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
  for (const DLLFunction& f : LL_DLLFunctions) names.push_back(f.FuncName);
  EXPECT_EQ(names, (std::vector<std::string>{"Half", "Helper", "Joined"}));
  EXPECT_EQ(At(0).FuncRetType, "Float");
  EXPECT_EQ(At(0).ParamsRetType, ", Float");
  EXPECT_EQ(At(1).IsDLL, 0);
  EXPECT_EQ(At(1).ParamsClean, "one, two");
  EXPECT_EQ(At(2).CallingConvention, "CDecl");
}

TEST_F(ExtractDescInfoTest, ParameterAndReturnTypeWords) {
  Run(Lines({"; ProcedureDLL.S Upper(s$, *p, p.i, a.l = 5, w.w, c.c, q.q, f.f, d.d, b.b, u.u, x.L, Array a.l(1), "
             "list l.s(), Array, m.s = \"x\", r.d=1.5, t$ = \"y\", n = 2)",
             "macro MP0{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 1u);
  const DLLFunction& f = At(0);
  EXPECT_EQ(f.FuncName, "Upper");
  EXPECT_EQ(f.FuncRetType, "Long");  // only lower-case letters count
  EXPECT_EQ(f.NbParams, 19);
  EXPECT_EQ(f.ParamsRetType,
            ", String, Long, Long, Long, Word, Character, Quad, Float, Double, Byte, Long, Long, Array, LinkedList, "
            "Array, String, Double, String, Long");
  EXPECT_EQ(f.ParamsClean,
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
  ASSERT_EQ(LL_DLLFunctions.size(), 3u);
  EXPECT_EQ(At(0).NbParams, 2);
  EXPECT_EQ(At(0).ParamsRetType, ", String, Long");
  EXPECT_EQ(At(0).ParamsClean, "a.s = \"x, y\", b.l = 1");
  EXPECT_EQ(At(1).NbParams, 2);
  EXPECT_EQ(At(1).ParamsRetType, ", Long, String");
  EXPECT_EQ(At(1).ParamsClean, "a.l, s.s = \"x;y\"");
  EXPECT_EQ(At(1).FuncDesc, " the help");
  EXPECT_EQ(At(2).NbParams, 2);
  EXPECT_EQ(At(2).ParamsRetType, ", Long, String");
  EXPECT_EQ(At(2).ParamsClean, "n = Max(1,2), t$ = \"a  ,  b (c)\"");
}

// On x86-64 an Integer (also a value without a type) and a pointer take 8
// bytes: Quad, for parameters and results; x86 keeps Long.
TEST_F(ExtractDescInfoTest, EightByteValuesAreQuadOnX86_64Only) {
  const std::string source =
      Lines({"; ProcedureDLL.i Big(n.i, *p, q, l.l, s$, *t.s)", "macro MP0{", "; ProcedureDLL Plain()",
             "macro MP1{", "; ProcedureDLL.l Small()", "macro MP2{"});
  Run("format ELF64\n" + source);
  ASSERT_EQ(LL_DLLFunctions.size(), 3u);
  EXPECT_EQ(At(0).FuncRetType, "Quad");
  EXPECT_EQ(At(0).ParamsRetType, ", Quad, Quad, Quad, Long, String, Quad");
  EXPECT_EQ(At(1).FuncRetType, "Quad");
  EXPECT_EQ(At(2).FuncRetType, "Long");

  analysis_test::FreshBuild(build);
  Run("format ELF\n" + source);
  ASSERT_EQ(LL_DLLFunctions.size(), 3u);
  EXPECT_EQ(At(0).FuncRetType, "Long");
  EXPECT_EQ(At(0).ParamsRetType, ", Long, Long, Long, Long, String, String");
  EXPECT_EQ(At(1).FuncRetType, "Long");
}

TEST_F(ExtractDescInfoTest, DeclarationAndDescriptionAreNormalised) {
  Run(Lines({"; ProcedureDLL.l   Spaced  (a.l ,  b .l)   ;   a,  b", "macro MP0{", "; ProcedureDLL NoParen", "macro MP1{",
             "; ProcedureDLL Odd(a.l) extra", "macro MP2{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 3u);
  EXPECT_EQ(At(0).FuncName, "Spaced");
  EXPECT_EQ(At(0).Params, "a.l,b.l");
  EXPECT_EQ(At(0).ParamsClean, "a.l, b.l");
  EXPECT_EQ(At(0).FuncDesc, "  a,b");
  // A declaration without "(" has no parameters; one with text after ")" keeps
  // the text up to the last ")".
  EXPECT_EQ(At(1).FuncName, "NoParen");
  EXPECT_EQ(At(1).NbParams, 0);
  EXPECT_EQ(At(2).FuncName, "Odd");
  EXPECT_EQ(At(2).Params, "a.l");
}

TEST_F(ExtractDescInfoTest, TrailingDescriptionIsNormalisedWithTheDeclaration) {
  Run(Lines({"; ProcedureDLL Foo() ; a,  b", "macro MP0{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 1u);
  EXPECT_EQ(At(0).FuncDesc, " a,b");
  EXPECT_EQ(At(0).FuncName, "Foo");
}

TEST_F(ExtractDescInfoTest, EachPlaceOfAChainAddsOneBracketGroupToTheCommand) {
  Run(Lines({"; ProcedureDLL Foo()", "macro MP0{", "; ProcedureDLL Foo2(a.l)", "macro MP1{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 2u);
  EXPECT_EQ(At(0).NbParams, 0);
  EXPECT_EQ(At(0).ParamsRetType, "");
  EXPECT_EQ(At(0).ChainTypes, ", [Long]");
  EXPECT_EQ(At(0).ChainClean, "[a.l]");
  EXPECT_EQ(At(0).InDescFile, 1);
  EXPECT_EQ(At(1).FuncName, "Foo2");
  EXPECT_EQ(At(1).InDescFile, 0);

  // Box(t.s) and Box2(t.s, f.l, h.l): one group of two, not two of one.
  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Box(t.s)", "macro MP0{", "; ProcedureDLL Box2(t.s, f.l, h.l)", "macro MP1{",
             "; ProcedureDLL Box3(t.s, f.l, h.l, x.w)", "macro MP2{",
             "; ProcedureDLL Box3_THREAD(t.s, f.l, h.l, x.w)", "macro MP3{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 4u);
  EXPECT_EQ(At(0).ParamsRetType, ", String");
  EXPECT_EQ(At(0).ParamsClean, "t.s");
  EXPECT_EQ(At(0).ChainTypes, ", [Long, Long], [Word]");
  EXPECT_EQ(At(0).ChainClean, "[f.l, h.l], [x.w]");
  // A variant of a place of the chain gives its flag to the command.
  EXPECT_EQ(At(0).FuncFlags, " | Thread");
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(At(k).InDescFile, 0) << k;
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
  ASSERT_EQ(LL_DLLFunctions.size(), 16u);
  // Only Text2 fits (Text3 returns a Long, Text a String).
  for (const DLLFunction& f : LL_DLLFunctions) {
    EXPECT_EQ(f.FuncFlags, "") << f.FuncName;
    EXPECT_EQ(f.ChainTypes, f.FuncName == "Text" ? ", [Long]" : "") << f.FuncName;
    EXPECT_EQ(f.InDescFile, f.FuncName == "Text2" ? 0 : 1) << f.FuncName;
  }
  EXPECT_EQ(Named("Hash32")->ParamsRetType, ", Long, Long");
  const std::vector<std::string> log = analysis_test::LoggedTexts(build);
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
  ASSERT_EQ(LL_DLLFunctions.size(), 7u);
  EXPECT_EQ(At(0).FuncFlags, " | SSE2 | SSE | Thread | DebuggerCheck | MMX | 3DNOW | Unicode");
  for (size_t k = 1; k < 7; ++k) {
    EXPECT_EQ(At(k).InDescFile, 0) << k;
    EXPECT_EQ(At(k).FuncFlags, "") << k;
  }
  EXPECT_EQ(At(1).FuncName, "Foo_SSE2");

  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Bar()", "macro MP0{", "; ProcedureDLL Bar_SSE()", "macro MP1{", "; ProcedureDLL Bar_SSE2()",
             "macro MP2{"}));
  EXPECT_EQ(At(0).FuncFlags, " | SSE | SSE2");

  // A variant declared before its base gets an element of its own, no flags.
  analysis_test::FreshBuild(build);
  Run(Lines({"; ProcedureDLL Baz_THREAD()", "macro MP0{", "; ProcedureDLL Baz()", "macro MP1{"}));
  EXPECT_EQ(At(0).InDescFile, 1);
  EXPECT_EQ(At(1).InDescFile, 1);
  EXPECT_EQ(At(1).FuncFlags, "");
}

TEST_F(ExtractDescInfoTest, InitAndEndFunctionsGetTheirTypes) {
  Run(Lines({"; ProcedureDLL.s Lib_Init()", "macro MP0{", "; ProcedureDLL.d Lib_END()", "macro MP1{",
             "; ProcedureDLL Initialise()", "macro MP2{"}));
  ASSERT_EQ(LL_DLLFunctions.size(), 3u);
  EXPECT_EQ(At(0).FuncRetType, "InitFunction");
  EXPECT_EQ(At(1).FuncRetType, "EndFunction");
  EXPECT_EQ(At(2).FuncRetType, "Long");
  // The type line of the log shows the declared type.
  const std::vector<std::string> log = analysis_test::LoggedTexts(build);
  EXPECT_EQ(log[6], "    LL_DLLFunctions()\\FuncRetType > String");
}

TEST_F(ExtractDescInfoTest, AnEmptyBufferLeavesTheTableEmpty) {
  Run("");
  EXPECT_TRUE(LL_DLLFunctions.empty());
  Run(std::string("; ProcedureDLL Foo(\0a)\nmacro MP0{\n", 34));
  ASSERT_EQ(LL_DLLFunctions.size(), 1u);
  EXPECT_EQ(At(0).FuncName, "Foo");
  EXPECT_EQ(At(0).Params, "");
}

TEST_F(ExtractDescInfoTest, ThousandsOfDeclarationsFoldAgainstTheirBases) {
  std::string assembly;
  for (int i = 0; i < 4000; ++i) {
    assembly += "; ProcedureDLL F" + std::to_string(i) + "x(a.l)\nmacro MP" + std::to_string(i) + "{\n";
    assembly += "; ProcedureDLL F" + std::to_string(i) + "x_THREAD(a.l)\nmacro MQ" + std::to_string(i) + "{\n";
  }
  Run(assembly);
  ASSERT_EQ(LL_DLLFunctions.size(), 8000u);
  size_t in_desc = 0;
  for (const DLLFunction& f : LL_DLLFunctions) {
    in_desc += f.InDescFile;
    if (f.InDescFile == 1) {
      EXPECT_EQ(f.FuncFlags, " | Thread") << f.FuncName;
    }
  }
  EXPECT_EQ(in_desc, 4000u);
}

}  // namespace
