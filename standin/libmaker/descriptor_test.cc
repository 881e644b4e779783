/*
 * Checks the descriptor parser against one valid 22-line example and variations of it. The first
 * test reads the example as it is, the second replaces its functions, and the third damages one
 * line at a time and compares the message. The expected line numbers depend on the example's exact
 * layout, so the example and the tests have to change together.
 */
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
  // Keeps the header and drops both functions, so that others can be put in their place.
  lines.resize(18);
  lines.insert(lines.end(), {"Foo, String, [Long], (text$, [n])", "String | CDecl | Unicode | Thread",
                             "Bar, Long, [String], [LinkedList], (a.l, [b$], [l.s()]) - Does (things)",
                             "string | stdcall | DebuggerCheck | SSE2 | SSE", "NoArgs, ()", "Quad | StdCall"});
  std::string crlf = Join(lines, "\r\n");
  // Cuts the two characters of the last CR LF, so one text covers both the foreign line ends and
  // the missing final one.
  crlf.resize(crlf.size() - 2);  // no line end after the last line
  Descriptor d;
  std::string error;
  ASSERT_TRUE(ParseDescriptor(crlf, &d, &error)) << error;
  ASSERT_EQ(d.functions.size(), 3u);
  const DescriptorFunction& foo = d.functions[0];
  // The brackets around Long show up as the optional bit on top of the type code.
  EXPECT_EQ(foo.params, (std::vector<uint8_t>{kTypeString, kTypeLong | kTypeOptional}));
  EXPECT_EQ(foo.help, "(text$, [n])");
  EXPECT_EQ(foo.return_type, kTypeString);
  EXPECT_EQ(foo.calling, kCDecl);
  EXPECT_EQ(foo.flags, kFunctionFlagUnicode | kFunctionFlagThread);
  const DescriptorFunction& bar = d.functions[1];
  EXPECT_EQ(bar.params, (std::vector<uint8_t>{kTypeLong, kTypeString | kTypeOptional,
                                              kTypeLinkedList | kTypeOptional}));
  // The last name holds "()" and the description has parentheses too. The parser must pick the ")"
  // before " - " as the end of the list, or this function would be refused.
  EXPECT_EQ(bar.help, "(a.l, [b$], [l.s()]) - Does (things)");
  // The flags are listed in a different order from the parser's table, and the convention of this
  // function is written in lower case; neither may matter.
  EXPECT_EQ(bar.flags, kFunctionFlagDebuggerCheck | kFunctionFlagSSE2 | kFunctionFlagSSE);
  EXPECT_EQ(d.functions[2].return_type, kTypeQuad);

  // No function at all: the text ends with the functions' comment.
  lines.resize(18);
  // Reuses `d`, which still holds three functions, so the empty list below also proves that
  // ParseDescriptor clears its output.
  ASSERT_TRUE(ParseDescriptor(Join(lines), &d, &error)) << error;
  EXPECT_TRUE(d.functions.empty());
}

TEST(StandinDescriptor, RefusesMalformedDescriptorsNamingTheLine) {
  struct Case {
    int line;             // 1-based line to change
    const char* replace;  // nullptr: delete the line
    const char* error;    // expected error text
  };
  const Case cases[] = {
      {1, nullptr, "line 1: expected the comment \"; Langage used to code the library\", found \"ASM\""},
      {2, "Pascal", "line 2: unknown language \"Pascal\""},
      {5, "2", "line 7: the count on line 5 announces 2 system libraries but only 1 is listed"},
      {5, "0", "line 6: more system libraries listed than the 0 announced on line 5"},
      {5, "one", "line 5: expected the number of system libraries, found \"one\""},
      {8, nullptr, "line 8: expected the comment \"; Library Type\", found \"LIB\""},
      {9, "DLL", "line 9: unknown library type \"DLL\""},
      {10, "x", "line 10: expected an empty line, found \"x\""},
      {12, "2", "line 14: the count on line 12 announces 2 PureBasic libraries but only 1 is listed"},
      {18, nullptr, "line 18: expected the comment \"; Library functions\""},
      {19, "Add, Long, Lung, (a, b)", "line 19: unknown type word \"Lung\" in the function line of Add"},
      {19, "Add, Long, Long, (a, b", "line 19: the parameter list of Add is not closed by \")\""},
      {19, "Add, Long, (a, b)", "line 19: Add lists 1 parameter types but 2 parameter names"},
      {19, "Add, Long, Long, (a)", "line 19: Add lists 2 parameter types but 1 parameter names"},
      {19, "Add, (a)", "line 19: Add has parameter names but no parameter types"},
      {19, "Add", "line 19: the function line of Add lacks its parameter list"},
      {19, "1Add, ()", "line 19: \"1Add\" is not a function name"},
      {20, nullptr, "line 20: the function line of Add (line 19) is not followed by its type line"},
      {22, nullptr, "line 22: the function line of Math_Tools_Init (line 21) is not followed by its type line"},
      {20, "Integer | StdCall", "line 20: unknown return type \"Integer\" for Add"},
      {20, "Long | FastCall", "line 20: unknown calling convention \"FastCall\" for Add"},
      {20, "Long", "line 20: the type line of Add lacks its calling convention"},
      {20, "Long | StdCall | Turbo", "line 20: unknown flag \"Turbo\" for Add"},
      {21, "add, ()", "line 21: function add is already listed on line 19"},
      {16, "", "line 16: holds a zero byte"},  // "" stands for a text with a zero byte
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh example, so no damage carries over to the next.
    std::vector<std::string> lines = ExampleLines();
    if (c.replace) {
      // The length is given because a string built from the literal alone would end at the zero
      // byte. "Math", the zero and "Tools" make 4 + 1 + 5 = 10 bytes.
      lines[c.line - 1] = *c.replace ? std::string(c.replace) : std::string("Math\0Tools", 10);
    } else {
      lines.erase(lines.begin() + c.line - 1);
    }
    Descriptor d;
    std::string error;
    EXPECT_FALSE(ParseDescriptor(Join(lines), &d, &error)) << c.error;
    // Compares only the beginning, so the table can leave out the tail of a message, such as "
    // (expected ASM or C)" after the unknown language.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
  }
  Descriptor d;
  std::string error;
  EXPECT_FALSE(ParseDescriptor("", &d, &error));
  EXPECT_EQ(error, "line 1: the descriptor ends where the comment \"; Langage used to code the library\" is expected");
}

}  // namespace
}  // namespace standin
