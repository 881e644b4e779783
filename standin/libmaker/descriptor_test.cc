#include "standin/libmaker/descriptor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/library_file.h"

namespace standin {
namespace {

// The worked example of a descriptor, one text per line.
std::vector<std::string> ExampleLines() {
  return {"; Langage used to code the library",
          "ASM",
          "",
          "; Number of Libraries than the library need",
          "1",
          "libm",
          "",
          "; Library Type",
          "LIB",
          "",
          "; PureBasic library needed by the library",
          "1",
          "string",
          "",
          "; Help directory name",
          "Math Tools",
          "",
          "; Library functions",
          "Add, Long, Long, (a, b) -  Adds two numbers",
          "Long | StdCall",
          "Math_Tools_Init, ()",
          "InitFunction | StdCall"};
}

// The line end also follows the last line; a test for a text without it has to cut it off.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

TEST(StandinDescriptor, ReadsTheWorkedExample) {
  Descriptor d;
  std::string error;
  ASSERT_TRUE(ParseDescriptor(Join(ExampleLines()), &d, &error)) << error;
  EXPECT_TRUE(d.assembly);
  EXPECT_EQ(d.system_libraries, std::vector<std::string>{"libm"});
  EXPECT_EQ(d.purebasic_libraries, std::vector<std::string>{"string"});
  EXPECT_EQ(d.help_name, "Math Tools");
  ASSERT_EQ(d.functions.size(), 2u);
  EXPECT_EQ(d.functions[0].name, "Add");
  EXPECT_EQ(d.functions[0].params, (std::vector<uint8_t>{kTypeLong, kTypeLong}));
  // The help text starts at the "(" and keeps the description unchanged, down to its two spaces.
  EXPECT_EQ(d.functions[0].help, "(a, b) -  Adds two numbers");
  EXPECT_EQ(d.functions[0].return_type, kTypeLong);
  EXPECT_EQ(d.functions[0].calling, kStdCall);
  // Counted from 1 and naming the function line, not the type line below it.
  EXPECT_EQ(d.functions[0].line, 19);
  EXPECT_EQ(d.functions[1].name, "Math_Tools_Init");
  EXPECT_TRUE(d.functions[1].params.empty());
  EXPECT_EQ(d.functions[1].help, "()");
  EXPECT_EQ(d.functions[1].return_type, kTypeInitFunction);
}

TEST(StandinDescriptor, ReadsOptionalParametersFlagsAndOtherLineEnds) {
  std::vector<std::string> lines = ExampleLines();
  lines.resize(18);
  lines.insert(lines.end(), {"Foo, String, [Long], (text$, [n])", "String | CDecl | Unicode | Thread",
                             "Bar, Long, [String], [LinkedList], (a.l, [b$], [l.s()]) - Does (things)",
                             "string | stdcall | DebuggerCheck | SSE2 | SSE", "NoArgs, ()", "Quad | StdCall"});
  std::string crlf = Join(lines, "\r\n");
  crlf.resize(crlf.size() - 2);  // no line end after the last line
  Descriptor d;
  std::string error;
  ASSERT_TRUE(ParseDescriptor(crlf, &d, &error)) << error;
  ASSERT_EQ(d.functions.size(), 3u);
  const DescriptorFunction& foo = d.functions[0];
  EXPECT_EQ(foo.params, (std::vector<uint8_t>{kTypeString, kTypeLong | kTypeOptional | kTypeGroupStart}));
  EXPECT_EQ(foo.help, "(text$, [n])");
  EXPECT_EQ(foo.return_type, kTypeString);
  EXPECT_EQ(foo.calling, kCDecl);
  EXPECT_EQ(foo.flags, kFunctionFlagUnicode | kFunctionFlagThread);
  const DescriptorFunction& bar = d.functions[1];
  EXPECT_EQ(bar.params, (std::vector<uint8_t>{kTypeLong, kTypeString | kTypeOptional | kTypeGroupStart,
                                              kTypeLinkedList | kTypeOptional | kTypeGroupStart}));
  EXPECT_EQ(bar.help, "(a.l, [b$], [l.s()]) - Does (things)");
  EXPECT_EQ(bar.flags, kFunctionFlagDebuggerCheck | kFunctionFlagSSE2 | kFunctionFlagSSE);
  EXPECT_EQ(d.functions[2].return_type, kTypeQuad);

  // No function at all: the text ends with the functions' comment.
  lines.resize(18);
  ASSERT_TRUE(ParseDescriptor(Join(lines), &d, &error)) << error;
  EXPECT_TRUE(d.functions.empty());
}

// A descriptor written as the Library SDK describes them: no comments at
// all, the comma before "(" left out, bracket groups of one and of several
// types, type words and flags in any letter case, the flags without a
// calling convention.
std::vector<std::string> SdkExampleLines() {
  return {"ASM",
          "1",
          "libm",
          "LIB",
          "2",
          "StringLibrary",
          "Memory",
          "MyLib.chm",
          "Box, String, [Long, Long] (Text$ [, Width, Height]) - Draws a box",
          "Long | StdCall",
          "Pick, String, [Long], [Long], (Text$ [, a [, b]])",
          "long | cdecl | Unicode | Thread",
          "Info ()",
          "None",
          "Any8, Any, Quad, byte, WORD, Float, Double, Array, LinkedList (a, b, c, d, e, f, g(), h())",
          "quad | Virtual | Assembly | MMX | SSE | SSE2 | 3DNOW | DebuggerCheck",
          "MyLib_Init, ()",
          "InitFunction",
          "MyLib_End ()",
          "EndFunction | StdCall"};
}

void ExpectSdkExample(const Descriptor& d) {
  EXPECT_TRUE(d.assembly);
  EXPECT_FALSE(d.object);
  EXPECT_EQ(d.system_libraries, std::vector<std::string>{"libm"});
  EXPECT_EQ(d.purebasic_libraries, (std::vector<std::string>{"StringLibrary", "Memory"}));
  EXPECT_EQ(d.help_name, "MyLib.chm");
  ASSERT_EQ(d.functions.size(), 6u);
  const uint8_t first = kTypeOptional | kTypeGroupStart;
  EXPECT_EQ(d.functions[0].params,
            (std::vector<uint8_t>{kTypeString, kTypeLong | first, kTypeLong | kTypeOptional}));
  EXPECT_EQ(d.functions[0].help, "(Text$ [, Width, Height]) - Draws a box");
  EXPECT_EQ(d.functions[0].calling, kStdCall);
  EXPECT_EQ(d.functions[1].params, (std::vector<uint8_t>{kTypeString, kTypeLong | first, kTypeLong | first}));
  EXPECT_EQ(d.functions[1].calling, kCDecl);
  EXPECT_EQ(d.functions[1].flags, kFunctionFlagUnicode | kFunctionFlagThread);
  EXPECT_EQ(d.functions[2].name, "Info");
  EXPECT_TRUE(d.functions[2].params.empty());
  EXPECT_EQ(d.functions[2].help, "()");
  EXPECT_EQ(d.functions[2].return_type, kTypeNone);
  EXPECT_EQ(d.functions[2].calling, 0);
  EXPECT_EQ(d.functions[3].params,
            (std::vector<uint8_t>{kTypeAny, kTypeQuad, kTypeByte, kTypeWord, kTypeFloat, kTypeDouble,
                                  kTypeArray, kTypeLinkedList}));
  EXPECT_EQ(d.functions[3].return_type, kTypeQuad);
  EXPECT_EQ(d.functions[3].flags, kFunctionFlagVirtual | kFunctionFlagAssembly | kFunctionFlagMMX |
                                      kFunctionFlagSSE | kFunctionFlagSSE2 | kFunctionFlag3DNow |
                                      kFunctionFlagDebuggerCheck);
  EXPECT_EQ(d.functions[4].return_type, kTypeInitFunction);
  EXPECT_EQ(d.functions[5].return_type, kTypeEndFunction);
  EXPECT_EQ(d.functions[5].name, "MyLib_End");
}

TEST(StandinDescriptor, ReadsTheSdkFormWithCommentsAndBlankLinesAnywhere) {
  Descriptor d;
  std::string error;
  ASSERT_TRUE(ParseDescriptor(Join(SdkExampleLines()), &d, &error)) << error;
  ExpectSdkExample(d);
  EXPECT_EQ(d.functions[0].line, 9);

  // The same with a comment and a blank line before every line, CR LF and
  // no line end after the last line: the same descriptor.
  std::vector<std::string> commented;
  for (const std::string& line : SdkExampleLines())
    commented.insert(commented.end(), {"  ; about " + line, "", line});
  std::string crlf = Join(commented, "\r\n");
  crlf.resize(crlf.size() - 2);
  ASSERT_TRUE(ParseDescriptor(crlf, &d, &error)) << error;
  ExpectSdkExample(d);
  EXPECT_EQ(d.functions[0].line, 27);
}

TEST(StandinDescriptor, CompilerIfBlocksKeepLinesByTheGivenConstants) {
  const std::string text = Join({"CompilerIf LINUX",
                                 "ASM",
                                 "CompilerElse",
                                 "C",
                                 "CompilerEndIf",
                                 "0",
                                 "compilerif OBJECT",
                                 "OBJ",
                                 "compilerelse",
                                 "LIB",
                                 "compilerendif",
                                 "0",
                                 "CompilerIf #UNICODE",
                                 "CompilerIf THREAD",
                                 "Both, ()",
                                 "CompilerElse",
                                 "UnicodeOnly, ()",
                                 "CompilerEndIf",
                                 "CompilerElse",
                                 "Neither, ()",
                                 "CompilerEndIf",
                                 "Long"});
  struct Case {
    std::vector<DescriptorConstant> constants;
    bool assembly;
    bool object;
    const char* function;
  };
  const Case cases[] = {
      {{}, false, false, "Neither"},
      {{{"linux", "1"}, {"UNICODE", "1"}}, true, false, "UnicodeOnly"},
      {{{"#Unicode", ""}, {"Thread", "yes"}, {"OBJECT", "1"}}, false, true, "Both"},
      {{{"UNICODE", "0"}, {"THREAD", "1"}}, false, false, "Neither"},
  };
  for (const Case& c : cases) {
    Descriptor d;
    std::string error;
    ASSERT_TRUE(ParseDescriptor(text, c.constants, &d, &error)) << error;
    EXPECT_EQ(d.assembly, c.assembly) << c.function;
    EXPECT_EQ(d.object, c.object) << c.function;
    ASSERT_EQ(d.functions.size(), 1u) << c.function;
    EXPECT_EQ(d.functions[0].name, c.function);
  }
}

TEST(StandinDescriptor, RefusesWhatTheFormatRulesOutNamingTheLine) {
  struct Case {
    int line;             // 1-based line of the SDK example to change
    const char* replace;  // nullptr: delete the line
    const char* error;    // expected error text
  };
  const Case cases[] = {
      {1, "Pascal", "line 1: unknown language \"Pascal\" (expected ASM or C)"},
      {2, "one", "line 2: expected the number of system libraries, found \"one\""},
      {2, "200", "line 2: more than 127 system libraries"},
      {4, "DLL", "line 4: unknown library type \"DLL\" (expected OBJ or LIB)"},
      {9, "Box, String, [Lung, Long] (Text$)",
       "line 9: unknown type word \"Lung\" in the function line of Box"},
      {9, "Box, String, [Long, [Long]] (Text$)", "line 9: a bracket group inside a bracket group"},
      {9, "Box, String, [Long, Long (Text$)", "line 9: a bracket group not closed by \"]\""},
      {9, "Box, String, Long] (Text$)", "line 9: \"]\" without \"[\""},
      {9, "Box, [Long], String (Text$)", "line 9: the parameter \"String\" of Box follows an optional group"},
      {9, "Box, String, , Long (Text$)", "line 9: an empty type between two commas"},
      {9, "Box, String, [] (Text$)", "line 9: an empty type in a bracket group of Box"},
      {9, "Box, String, None, (Text$)", "line 9: unknown type word \"None\""},
      {9, "Box, String, (Text$", "line 9: the parameter list of Box is not closed by \")\""},
      {9, "Box, String", "line 9: the function line of Box lacks its parameter list \"(...)\""},
      {9, "1Box, ()", "line 9: \"1Box\" is not a function name"},
      {10, nullptr, "line 10: the function line of Box (line 9) is not followed by its type line"},
      {10, "Integer | StdCall", "line 10: unknown return type \"Integer\" for Box"},
      {10, "Array", "line 10: unknown return type \"Array\" for Box"},
      {10, "Long | FastCall", "line 10: unknown flag \"FastCall\" for Box"},
      {10, "Long |", "line 10: unknown flag \"\" for Box"},
      {13, "box, ()", "line 13: function box is already listed on line 9"},
      {13, "Box2, ()", "line 13: function Box2 (line 13) has the name of a variant of Box (line 9)"},
      {17, "MyLib_Init, Long, (a)", "line 18: the init function MyLib_Init has parameters (line 17)"},
      {20, nullptr, "line 20: the function line of MyLib_End (line 19) is not followed by its type line"},
      {8, "CompilerElse", "line 8: CompilerElse without CompilerIf"},
      {8, "CompilerEndIf", "line 8: CompilerEndIf without CompilerIf"},
      {8, "CompilerIf", "line 8: CompilerIf without a constant name"},
      {8, "CompilerIf X", "line 8: the CompilerIf of this line is not closed by CompilerEndIf"},
      {8, "", "line 8: holds a zero byte"},  // "" stands for a text with a zero byte
  };
  auto expect_refused = [](const std::string& text, const std::string& expected) {
    Descriptor d;
    std::string error;
    EXPECT_FALSE(ParseDescriptor(text, &d, &error)) << expected;
    EXPECT_EQ(error.substr(0, expected.size()), expected);
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = SdkExampleLines();
    if (c.replace) {
      lines[c.line - 1] = *c.replace ? std::string(c.replace) : std::string("My\0Lib", 6);
    } else {
      lines.erase(lines.begin() + c.line - 1);
    }
    expect_refused(Join(lines), c.error);
  }
  // Headers cut short say what was expected and where the file ended.
  expect_refused("", "line 1: the descriptor ends where the language (ASM or C) is expected");
  expect_refused(Join({"ASM", "2", "libm"}),
                 "line 4: the count on line 2 announces 2 system libraries but the descriptor ends after 1");
  expect_refused(Join({"; only a comment", "ASM", "0", "", "; no type"}),
                 "line 6: the descriptor ends where the library type");
}

}  // namespace
}  // namespace standin
