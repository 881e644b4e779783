// The lexer's literals and the parser's reading of declarations, blocks and
// operator priorities.
#include "standin/compiler/parser.h"

#include <gtest/gtest.h>

#include "standin/compiler/lexer.h"

namespace {

using pbc::Expr;
using pbc::LexedLine;
using pbc::Token;
using pbc::TokenKind;

// The same LexedLine takes three results in turn, so the token counts and the has_comment check
// after the second call also prove that LexLine clears what the call before it left there.
TEST(LexerTest, LiteralsOperatorsAndComments) {
  LexedLine l;
  std::string error;
  // Nine tokens are expected: a$, =, 31, +, 5, %, 3, <> and 65. A percent sign after an operator
  // opens a binary literal (%101 is 5). The first semicolon ends the code, so neither the later
  // one nor the quotes in the comment start anything new.
  ASSERT_TRUE(pbc::LexLine("  a$ = $1F + %101 % 3 <> 'A' ; a comment; \"not a string\"", &l, &error)) << error;
  ASSERT_EQ(l.tokens.size(), 9u);
  EXPECT_EQ(l.tokens[0].text, "a$");
  EXPECT_EQ(l.tokens[2].value, 31);
  EXPECT_EQ(l.tokens[4].value, 5);
  EXPECT_EQ(l.tokens[5].text, "%");  // after an operand: modulo
  EXPECT_EQ(l.tokens[5].kind, TokenKind::kOperator);
  EXPECT_EQ(l.tokens[7].text, "<>");
  EXPECT_EQ(l.tokens[8].value, 65);
  EXPECT_TRUE(l.has_comment);
  EXPECT_EQ(l.comment, " a comment; \"not a string\"");

  // A semicolon inside quotes belongs to the string, and only the string with the tilde has its \t
  // turned into a tab. The spelling =< is stored as <=, which leaves later stages one form to
  // handle. The star and p are separate tokens, so space_before on p is what records that they
  // were written together.
  ASSERT_TRUE(pbc::LexLine("s = \"a;b\" + ~\"x\\ty\" : #Name$ =< *p", &l, &error)) << error;
  EXPECT_FALSE(l.has_comment);
  EXPECT_EQ(l.tokens[2].text, "a;b");
  EXPECT_EQ(l.tokens[4].text, "x\ty");
  EXPECT_EQ(l.tokens[6].kind, TokenKind::kConstant);
  EXPECT_EQ(l.tokens[6].text, "Name$");
  EXPECT_EQ(l.tokens[7].text, "<=");
  EXPECT_EQ(l.tokens[8].text, "*");
  EXPECT_FALSE(l.tokens[9].space_before);

  // A leading exclamation mark turns the rest of the line into one token. Its semicolon stays in
  // the text, because what follows belongs to the assembler.
  ASSERT_TRUE(pbc::LexLine("  ! MOV eax, [esp+4] ; kept", &l, &error));
  ASSERT_EQ(l.tokens.size(), 1u);
  EXPECT_EQ(l.tokens[0].kind, TokenKind::kInlineAsm);
  EXPECT_EQ(l.tokens[0].text, "MOV eax, [esp+4] ; kept");
}

TEST(LexerTest, MalformedInput) {
  // In order: an unclosed string, a hex and a binary literal with a wrong digit, a number running
  // into letters, 2^32 in decimal and in hex, an empty character literal, an unknown escape, and a
  // character that starts no token.
  const char* bad[] = {"x = \"open", "x = $G1", "x = %2", "x = 12ab", "x = 4294967296", "x = $100000000",
                       "x = ''", "x = ~\"\\q\"", "x = `"};
  for (const char* text : bad) {
    LexedLine l;
    std::string error;
    EXPECT_FALSE(pbc::LexLine(text, &l, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  LexedLine l;
  std::string error;
  // 2^32 - 1 is the largest literal accepted. It keeps its unsigned value here and does not become
  // -1.
  ASSERT_TRUE(pbc::LexLine("x = 4294967295 + $FFFFFFFF", &l, &error)) << error;
  EXPECT_EQ(l.tokens[2].value, 4294967295);
  ASSERT_TRUE(pbc::LexLine("x = 1.5e3", &l, &error));
  EXPECT_EQ(l.tokens[2].kind, TokenKind::kFloat);
}

TEST(ParserTest, ProcedureDeclarations) {
  pbc::Program p;
  pbc::CompileError e;
  ASSERT_TRUE(pbc::ParseProgram(
      "#Two = 2\nProcedureCDLL.s   Name_THREAD (a.l, b$, *p, Array arr.w(1), List l.s(), opt = #Two)   ;  Does  it\n"
      "EndProcedure\n",
      &p, &e)) << e.line << ": " << e.message;
  // Constants are known from their definition on.
  pbc::Program q;
  EXPECT_FALSE(pbc::ParseProgram("Procedure G(x = #Three)\nEndProcedure\n#Three = 3\n", &q, &e));
  EXPECT_EQ(e.line, 1);
  EXPECT_EQ(e.message, "Constant not found: #Three");
  ASSERT_EQ(p.procedures.size(), 1u);
  const pbc::Procedure& proc = p.procedures[0];
  EXPECT_EQ(proc.name, "Name_THREAD");
  EXPECT_EQ(proc.kind, pbc::ProcKind::kProcedureCDLL);
  EXPECT_TRUE(proc.cdecl());
  EXPECT_EQ(proc.return_type, 's');
  ASSERT_EQ(proc.params.size(), 6u);
  EXPECT_EQ(proc.params[0].type, 'l');
  EXPECT_EQ(proc.params[1].name, "b$");
  // The star is part of the parameter's name.
  EXPECT_EQ(proc.params[2].name, "*p");
  EXPECT_TRUE(proc.params[3].is_array);
  EXPECT_EQ(proc.params[3].type, 'w');
  EXPECT_TRUE(proc.params[4].is_list);
  ASSERT_NE(proc.params[5].default_value, nullptr);
  // The parameter's text keeps the constant as it was spelled, although default_value is already
  // resolved.
  EXPECT_EQ(proc.params[5].text, "opt = #Two");
  // The echo keeps the comment and has single blanks where the pipeline
  // splits the declaration into fields.
  EXPECT_EQ(proc.decl_echo, "ProcedureCDLL.s Name_THREAD (a.l, b$, *p, Array arr.w(1), List l.s(), opt = #Two) ;  Does  it");
  pbc::Program spaced;
  // Blanks around the dot of the return type and at the end of the line vanish from the echo,
  // while the one before the bracket of Add stays.
  ASSERT_TRUE(pbc::ParseProgram("ProcedureDLL . l  Add (a)\nEndProcedure\nProcedure  B()\t\nEndProcedure\n", &spaced, &e))
      << e.message;
  EXPECT_EQ(spaced.procedures[0].decl_echo, "ProcedureDLL.l Add (a)");
  EXPECT_EQ(spaced.procedures[1].decl_echo, "Procedure B()");
  EXPECT_EQ(proc.decl_line, 2);
  EXPECT_EQ(proc.end_line, 3);
}

// Renders an expression tree with full parentheses.
std::string Show(const Expr& e) {
  switch (e.kind) {
    case Expr::kNumber: return std::to_string(e.value);
    case Expr::kName: return e.text;
    case Expr::kUnary: return "(" + e.text + " " + Show(*e.args[0]) + ")";
    case Expr::kBinary: return "(" + Show(*e.args[0]) + " " + e.text + " " + Show(*e.args[1]) + ")";
    case Expr::kCall: {
      std::string s = e.text + "(";
      for (size_t i = 0; i < e.args.size(); ++i) s += (i ? ", " : "") + Show(*e.args[i]);
      return s + ")";
    }
    // Kinds without a case print as a question mark, which matches none of the expected trees.
    default: return "?";
  }
}

TEST(ParserTest, OperatorPriorities) {
  // From loosest to tightest the cases give Or, And, Not, comparison, plus and minus,
  // multiplication, bitwise &, and shift. So a * b & c groups b & c first. In the call case, -3
  // prints without brackets because minus on a literal yields a plain number, whereas -a stays a
  // unary node.
  struct Case {
    const char* expr;
    const char* tree;
  } cases[] = {
      {"a + b * c - d", "((a + (b * c)) - d)"},
      {"a * b & c", "(a * (b & c))"},
      {"a & b << 2", "(a & (b << 2))"},
      {"a + b % 3", "(a + (b % 3))"},
      {"a < b + 1 And c Or d", "(((a < (b + 1)) And c) Or d)"},
      {"Not a = b And c", "((Not (a = b)) And c)"},
      {"-a ! ~b", "((- a) ! (~ b))"},
      {"f(a, g(b) + 1) * -3", "(f(a, (g(b) + 1)) * -3)"},
      {"(a + b) * c", "((a + b) * c)"},
      {"a - b - c", "((a - b) - c)"},
  };
  for (const Case& c : cases) {
    pbc::Program p;
    pbc::CompileError e;
    ASSERT_TRUE(pbc::ParseProgram(std::string("x = ") + c.expr + "\n", &p, &e)) << c.expr << ": " << e.message;
    ASSERT_EQ(p.main.size(), 1u);
    EXPECT_EQ(Show(*p.main[0]->value), c.tree) << c.expr;
  }
}

TEST(ParserTest, BlocksAndLines) {
  pbc::Program p;
  pbc::CompileError e;
  ASSERT_TRUE(pbc::ParseProgram("If a\r\n  b = 1\r\nElseIf c : b = 2\rElse\n  b = 3\nEndIf\nStructure S\n  x.l\nEndStructure\n",
                                &p, &e)) << e.message;
  ASSERT_EQ(p.lines.size(), 9u);
  ASSERT_EQ(p.main.size(), 1u);
  const pbc::Stmt& s = *p.main[0];
  ASSERT_EQ(s.branches.size(), 3u);
  EXPECT_EQ(s.branches[1].line, 3);
  EXPECT_EQ(s.branches[1].body.size(), 1u);
  EXPECT_EQ(s.branches[2].cond, nullptr);
  EXPECT_EQ(s.end_line, 6);
  EXPECT_EQ(p.code_lines, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(p.structures.size(), 1u);
}

TEST(ParserTest, DeepNestingIsAnErrorNotACrash) {
  pbc::Program p;
  pbc::CompileError e;
  std::string expr = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
  EXPECT_FALSE(pbc::ParseProgram(expr, &p, &e));
  EXPECT_EQ(e.message, "Expression nested too deeply");
  std::string blocks;
  // None of these blocks is closed, so the depth error has to come before any complaint about a
  // missing EndIf.
  for (int i = 0; i < 20000; ++i) blocks += "If 1\n";
  pbc::Program q;
  EXPECT_FALSE(pbc::ParseProgram(blocks, &q, &e));
  EXPECT_EQ(e.message, "Blocks nested too deeply");
  std::string nots = "x = ";
  for (int i = 0; i < 100000; ++i) nots += "Not ";
  pbc::Program n;
  EXPECT_FALSE(pbc::ParseProgram(nots + "1\n", &n, &e));
  EXPECT_EQ(e.message, "Expression nested too deeply");
  // A chain without brackets counts as deep too: it groups to the left, so each further + 1 puts
  // the whole tree so far one level lower.
  std::string chain = "x = 1";
  for (int i = 0; i < 100000; ++i) chain += " + 1";
  pbc::Program c;
  EXPECT_FALSE(pbc::ParseProgram(chain + "\n", &c, &e));
  EXPECT_EQ(e.message, "Expression nested too deeply");
  std::string ok = "x = " + std::string(100, '(') + "1" + std::string(100, ')') + "\n";
  pbc::Program r;
  EXPECT_TRUE(pbc::ParseProgram(ok, &r, &e)) << e.message;
}

TEST(ParserTest, ConstantFolding) {
  int64_t v;
  pbc::Program p;
  pbc::CompileError e;
  // #A wraps from 2147483647 to the smallest 32-bit value. Division truncates toward zero, so -7 /
  // 2 is -3 with remainder -1. In #D the first shift sets the sign bit, and the second copies it
  // down to give -1.
  ASSERT_TRUE(pbc::ParseProgram("#A = $7FFFFFFF + 1\n#B = -7 / 2\n#C = -7 % 2\n#D = 1 << 31 >> 31\n#E$ = \"t\"\n", &p, &e))
      << e.message;
  ASSERT_EQ(p.constants.size(), 5u);
  EXPECT_EQ(p.constants[0].value, INT32_MIN);
  EXPECT_EQ(p.constants[1].value, -3);
  EXPECT_EQ(p.constants[2].value, -1);
  EXPECT_EQ(p.constants[3].value, -1);
  EXPECT_TRUE(p.constants[4].is_string);
  Expr div;
  div.kind = Expr::kBinary;
  div.text = "/";
  div.args.push_back(std::make_unique<Expr>());
  div.args.push_back(std::make_unique<Expr>());
  // Only the dividend gets a value. The case rests on a fresh Expr being the number 0.
  div.args[0]->value = 1;
  EXPECT_FALSE(pbc::EvaluateConstant(div, &v));  // division by zero
}

}  // namespace
