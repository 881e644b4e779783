#include "standin/compiler/parser.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "standin/compiler/lexer.h"

namespace pbc {
namespace {

// One statement of the source: a line, or a part of a line between ":".
struct RawStmt {
  // Stays empty for an assembly line, so code that reads tokens[0] must test raw_asm first. For
  // other statements SplitStatements guarantees at least one token.
  std::vector<Token> tokens;
  int line = 0;
  bool raw_asm = false;   // a mnemonic line after EnableASM, or a "!" line
  std::string asm_text;
};

// While assembly is enabled, a line whose first word is listed here is taken as assembly even if
// it would also read as Basic: "inc = 5" is passed on raw. "inc(5)" is not, because FirstWord
// returns "inc(5)", which matches no entry.
const char* const kMnemonics[] = {
    "mov", "movzx", "movsx", "lea", "push", "pop", "add", "sub", "adc", "sbb", "inc", "dec",
    "neg", "not", "and", "or", "xor", "shl", "shr", "sal", "sar", "rol", "ror", "imul", "mul",
    "idiv", "div", "cdq", "cmp", "test", "jmp", "je", "jne", "jz", "jnz", "jg", "jge", "jl",
    "jle", "ja", "jae", "jb", "jbe", "js", "jns", "call", "ret", "nop", "xchg", "sete", "setne",
    "setg", "setge", "setl", "setle", "seta", "setae", "setb", "setbe", "int", "leave",
    "pushad", "popad", "pushfd", "popfd", "bswap", "cld", "std", "rep", "movsb", "movsd",
    "stosb", "stosd", "cmove", "cmovne", "cmovg", "cmovl", "bt", "bts", "btr"};

bool IsMnemonic(const std::string& word) {
  for (const char* m : kMnemonics)
    if (SameWord(word, m)) return true;
  return false;
}

// Ends at a blank, a tab or a comment sign, so "  ret;done" yields "ret". An empty or blank line
// yields an empty string.
std::string FirstWord(const std::string& line) {
  size_t b = 0;
  while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
  size_t e = b;
  while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != ';') ++e;
  return line.substr(b, e - b);
}

// Blank runs collapsed to one blank outside strings: the pipeline splits a
// declaration's echo at single blanks.
std::string CollapseBlanks(const std::string& text) {
  std::string out;
  bool in_string = false, blank = false;
  for (char c : text) {
    if (c == '"') in_string = !in_string;
    if (!in_string && (c == ' ' || c == '\t')) {
      blank = true;
      continue;
    }
    // A run of blanks is written only once the next character arrives, so unquoted blanks at
    // either end vanish and a tab becomes a plain blank: "a \t b " gives "a b".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The code part of a line, before a comment that is not inside a string.
std::string CodePart(const std::string& line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') in_string = !in_string;
    if (line[i] == ';' && !in_string) return line.substr(0, i);
  }
  return line;
}

// Accepts a single letter in either case and stores it in lower case, so ".L" and ".l" both give
// 'l'. *type is written only on success; ParseStructure relies on this when it goes on to try the
// word as a structure name.
bool IsTypeLetter(const std::string& word, TypeLetter* type) {
  if (word.size() != 1) return false;
  char c = static_cast<char>(Lower(word)[0]);
  static const std::string kLetters = "bacwulifdqs";
  if (kLetters.find(c) == std::string::npos) return false;
  *type = c;
  return true;
}

// Why a keyword cannot start a statement inside a block, if it cannot.
enum class Misplaced { kNo, kProcedure, kTopLevelOnly, kCloser, kUnsupported };

Misplaced MisplacedKind(const std::string& keyword) {
  static const std::map<std::string, Misplaced> kKinds = [] {
    std::map<std::string, Misplaced> kinds;
    for (const char* k : {"procedure", "procedurec", "proceduredll", "procedurecdll"})
      kinds[k] = Misplaced::kProcedure;
    for (const char* k :
         {"import", "importc", "structure", "module", "endmodule", "declaremodule", "enddeclaremodule"})
      kinds[k] = Misplaced::kTopLevelOnly;
    for (const char* k : {"endif", "else", "elseif", "wend", "until", "forever", "next", "endprocedure",
                          "case", "default", "endselect", "endimport", "endstructure"})
      kinds[k] = Misplaced::kCloser;
    for (const char* k : {"includefile", "xincludefile", "includebinary", "macro", "goto", "gosub", "data",
                          "datasection", "read", "compilerif", "threaded"})
      kinds[k] = Misplaced::kUnsupported;
    return kinds;
  }();
  auto it = kKinds.find(keyword);
  return it == kKinds.end() ? Misplaced::kNo : it->second;
}

// Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648 and 4294967295
// becomes -1. Going through uint32_t makes dropping the upper bits well defined.
int64_t Wrap32(int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// Counts the recursion depth of the parser, which is bounded so that a
// hostile source cannot exhaust the stack.
class DepthGuard {
 public:
  explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
  // Decrementing in the destructor covers the many early returns of the parse methods, so the
  // count is right again whichever way a method is left.
  ~DepthGuard() { --*depth_; }

 private:
  int* depth_;
};

class Parser {
 public:
  Parser(Program* program, CompileError* error) : program_(program), error_(error) {}

  bool Run(const std::string& source, const KnownDeclarations& known);

 private:
  // Returns false so that a caller can report and leave in one return statement. A later call
  // overwrites the stored error, so after a failure the methods return at once;
  // ParseAssignmentOrCall is the exception and restores the old error itself.
  bool Fail(int line, const std::string& message) {
    error_->line = line;
    error_->message = message;
    return false;
  }
  // line_ is the line of the statement last given to Begin. When the source ends inside a block,
  // that is the last statement read, so such errors go through Fail with the opener's line
  // instead.
  bool FailHere(const std::string& message) { return Fail(line_, message); }

  bool SplitStatements();

  // Statement stream.
  bool AtEnd() const { return pos_ >= stmts_.size(); }
  std::string Keyword() const;  // lower-cased first word of the current statement, or ""
  static std::string KeywordOf(const RawStmt& s);
  // Keeps a pointer into the statement list, which is valid because the list no longer changes
  // once SplitStatements has run. pos_ is not moved here; the callers advance it themselves.
  void Begin(const RawStmt& s) {
    toks_ = &s.tokens;
    tp_ = 0;
    line_ = s.line;
  }

  // Token cursor.
  bool More() const { return tp_ < toks_->size(); }
  // Gives null past the last token, even if tp_ has been moved beyond the end. The other token
  // tests build on this and therefore need no bounds check of their own.
  const Token* Peek(size_t ahead = 0) const {
    return tp_ + ahead < toks_->size() ? &(*toks_)[tp_ + ahead] : nullptr;
  }
  // Comparing the kind as well as the text keeps a string literal such as "(" from being taken for
  // the operator.
  bool PeekOp(const char* op, size_t ahead = 0) const {
    const Token* t = Peek(ahead);
    return t && t->kind == TokenKind::kOperator && t->text == op;
  }
  bool PeekWord(const char* word) const {
    const Token* t = Peek();
    return t && t->kind == TokenKind::kIdentifier && SameWord(t->text, word);
  }
  bool TakeOp(const char* op) {
    if (!PeekOp(op)) return false;
    ++tp_;
    return true;
  }
  bool ExpectOp(const char* op) {
    if (TakeOp(op)) return true;
    return FailHere(std::string("Syntax error: '") + op + "' expected" + Near());
  }
  bool ExpectEnd() {
    if (!More()) return true;
    return FailHere("Garbage at the end of the statement" + Near());
  }
  std::string Near() const {
    const Token* t = Peek();
    if (!t) return " at the end of the line";
    // Token text holds neither the quotes of a string nor the '#' of a constant, so both are put
    // back for the message.
    if (t->kind == TokenKind::kString) return " near \"" + t->text + "\"";
    return " near '" + (t->kind == TokenKind::kConstant ? "#" + t->text : t->text) + "'";
  }

  // Top level and blocks.
  bool ParseTopLevel();
  bool ParseModule(const RawStmt& s, bool declaration);
  bool ParseProcedure(const RawStmt& s);
  bool ParseImport(bool cdecl);
  bool ParseStructure();
  bool ParseConstant();
  bool ParseBlock(Block* out, const std::vector<const char*>& ends, int opener_line, const char* opener);
  bool ParseStatement(Block* out);
  bool ParseDebug();
  bool ParseDeclare();
  bool ParseCodeStatement(const std::string& k, const RawStmt& s, Stmt* stmt);
  bool ParseOptionalValue(Stmt* stmt);
  bool FailMisplaced(Misplaced why, const std::string& keyword);
  const RawStmt& EnterNext();
  bool ParseIf(const RawStmt& s, Stmt* stmt);
  bool ParseWhile(const RawStmt& s, Stmt* stmt);
  bool ParseRepeat(const RawStmt& s, Stmt* stmt);
  bool ParseFor(const RawStmt& s, Stmt* stmt);
  bool ParseSelect(const RawStmt& s, Stmt* stmt);
  bool ParseCaseValues(SelectCase* c);
  bool ParseBreak(const std::string& k, Stmt* stmt);
  bool ParseDeclaration(const std::string& k, const RawStmt& s, Stmt* stmt);
  bool ParseAssignmentOrCall(Stmt* stmt);
  bool ParseDecls(Stmt* stmt);
  bool ParseParams(std::vector<Param>* params, bool allow_defaults);
  bool ParseNameWithType(std::string* name, TypeLetter* type);

  // Expressions.
  bool ParseExpr(ExprPtr* out);
  bool ParseLogic(ExprPtr* out);
  bool ParseNot(ExprPtr* out);
  bool ParseCompare(ExprPtr* out);
  bool ParseAdd(ExprPtr* out);
  bool ParseMul(ExprPtr* out);
  bool ParseBitAndOr(ExprPtr* out);
  bool ParseShift(ExprPtr* out);
  bool ParseUnary(ExprPtr* out);
  bool ParsePrimary(ExprPtr* out);
  bool ParseArgs(std::vector<ExprPtr>* args);
  ExprPtr Make(Expr::Kind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line_;
    return e;
  }
  ExprPtr Binary(const std::string& op, ExprPtr a, ExprPtr b) {
    auto e = Make(Expr::kBinary);
    // The depth is tracked because a chain such as a + b + c is parsed in a loop: the tree grows
    // one level to the left per operator while the recursion counter stays put. The callers
    // compare it with kMaxTreeDepth. It must be read here, before the operands are moved away
    // below.
    e->depth = std::max(a->depth, b->depth) + 1;
    e->text = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  Program* program_;
  CompileError* error_;
  std::vector<RawStmt> stmts_;
  size_t pos_ = 0;
  const std::vector<Token>* toks_ = nullptr;
  size_t tp_ = 0;
  int line_ = 0;
  std::map<std::string, size_t> constants_;  // lower-cased name -> index
  std::map<std::string, int> procedure_lines_;  // lower-cased module::name -> declaration line
  std::string module_;                          // the Module being read, as written; empty outside
  bool in_procedure_ = false;
  size_t builtin_count_ = 0;  // constants_ below this index are #True, #False, #Null
  size_t outside_count_ = 0;  // and below this one the residents'
  int expr_depth_ = 0;
  int block_depth_ = 0;
  // Applies to blocks and to expressions, which have separate counters. A parenthesis costs two
  // expression levels, one in ParseNot and one in ParseUnary, so 127 nested parentheses pass (2 *
  // 127 + 2 = 256) and 128 are refused.
  static constexpr int kMaxNesting = 256;
  static constexpr int kMaxTreeDepth = 2000;
};

bool Parser::Run(const std::string& source, const KnownDeclarations& known) {
  program_->lines = SplitLines(source);
  const Constant predefined[] = {{"True", false, 1, "", 0}, {"False", false, 0, "", 0},
                                 {"Null", false, 0, "", 0}};
  for (const Constant& c : predefined) program_->constants.push_back(c);
  builtin_count_ = program_->constants.size();
  // The residents' constants after the predefined ones; a later resident's
  // constant of the same name wins, as the last one loaded.
  for (const Constant& c : known.constants) program_->constants.push_back(c);
  for (size_t i = 0; i < program_->constants.size(); ++i) constants_[Lower(program_->constants[i].name)] = i;
  for (const auto& [name, size] : known.structures) program_->resident_structures[Lower(name)] = size;
  size_t predefined_count = program_->constants.size();
  outside_count_ = predefined_count;
  if (!SplitStatements()) return false;
  if (!ParseTopLevel()) return false;
  program_->constants.erase(program_->constants.begin(),
                            program_->constants.begin() + static_cast<long>(predefined_count));
  return true;
}

bool Parser::SplitStatements() {
  bool enable_asm = false;
  for (size_t i = 0; i < program_->lines.size(); ++i) {
    const std::string& text = program_->lines[i];
    int line = static_cast<int>(i) + 1;
    std::string first = FirstWord(text);
    if (enable_asm && IsMnemonic(first)) {
      RawStmt s;
      s.line = line;
      s.raw_asm = true;
      s.asm_text = Trim(CodePart(text));
      stmts_.push_back(std::move(s));
      continue;
    }
    LexedLine lexed;
    std::string message;
    if (!LexLine(text, &lexed, &message, program_->x64)) return Fail(line, message);
    if (!lexed.tokens.empty() && lexed.tokens[0].kind == TokenKind::kInlineAsm) {
      RawStmt s;
      s.line = line;
      s.raw_asm = true;
      s.asm_text = lexed.tokens[0].text;
      stmts_.push_back(std::move(s));
      continue;
    }
    RawStmt current;
    current.line = line;
    for (Token& t : lexed.tokens) {
      if (t.kind == TokenKind::kOperator && t.text == ":") {
        if (!current.tokens.empty()) stmts_.push_back(std::move(current));
        current = RawStmt();
        current.line = line;
        continue;
      }
      current.tokens.push_back(std::move(t));
    }
    if (!current.tokens.empty()) {
      const Token& k = current.tokens[0];
      if (current.tokens.size() == 1 && k.kind == TokenKind::kIdentifier) {
        if (SameWord(k.text, "EnableASM")) enable_asm = true;
        if (SameWord(k.text, "DisableASM")) enable_asm = false;
      }
      stmts_.push_back(std::move(current));
    }
  }
  return true;
}

std::string Parser::Keyword() const { return AtEnd() ? std::string() : KeywordOf(stmts_[pos_]); }

std::string Parser::KeywordOf(const RawStmt& s) {
  // Assembly lines and statements that begin with an operator, a constant or a number give an
  // empty string, which equals no keyword and no block end.
  if (s.raw_asm || s.tokens.empty() || s.tokens[0].kind != TokenKind::kIdentifier) return std::string();
  return Lower(s.tokens[0].text);
}

bool Parser::ParseTopLevel() {
  while (!AtEnd()) {
    std::string k = Keyword();
    const RawStmt& s = stmts_[pos_];
    Begin(s);
    if (k == "procedure" || k == "procedurec" || k == "proceduredll" || k == "procedurecdll") {
      ++pos_;
      program_->code_lines.push_back(s.line);
      if (!ParseProcedure(s)) return false;
    } else if (k == "import" || k == "importc") {
      ++pos_;
      if (!ParseImport(k == "importc")) return false;
    } else if (k == "structure") {
      ++pos_;
      if (!ParseStructure()) return false;
    } else if (!s.raw_asm && !s.tokens.empty() && s.tokens[0].kind == TokenKind::kConstant) {
      ++pos_;
      if (!ParseConstant()) return false;
    } else if (k == "module" || k == "declaremodule") {
      ++pos_;
      if (!ParseModule(s, k == "declaremodule")) return false;
    } else if (k == "endmodule") {
      if (module_.empty()) return FailHere("EndModule without Module");
      tp_ = 1;
      if (!ExpectEnd()) return false;
      ++pos_;
      program_->module_lines.push_back(s.line);
      module_.clear();
    } else if (k == "enddeclaremodule") {
      return FailHere("EndDeclareModule without DeclareModule");
    } else if (k == "endprocedure") {
      return FailHere("EndProcedure without Procedure");
    } else if (k == "endimport") {
      return FailHere("EndImport without Import");
    } else if (k == "endstructure") {
      return FailHere("EndStructure without Structure");
    } else {
      const size_t before = program_->main.size();
      if (!ParseStatement(&program_->main)) return false;
      for (size_t i = before; i < program_->main.size(); ++i) program_->main[i]->module = module_;
    }
  }
  if (!module_.empty()) return FailHere("Module " + module_ + " without EndModule");
  return true;
}

// "Module Name" opens a module: its procedures and globals have names of
// their own, and its procedures see only the module's globals and
// procedures. "DeclareModule Name" ... "EndDeclareModule" lists what the
// module makes public; calls are by plain name inside the module, so the
// list is passed over.
bool Parser::ParseModule(const RawStmt& s, bool declaration) {
  tp_ = 1;
  const Token* name = Peek();
  if (!name || name->kind != TokenKind::kIdentifier) return FailHere("A module name is expected" + Near());
  ++tp_;
  if (!ExpectEnd()) return false;
  if (!module_.empty()) return FailHere("Module inside a module (EndModule missing?)");
  if (declaration) {
    while (!AtEnd() && Keyword() != "enddeclaremodule") ++pos_;
    if (AtEnd()) return FailHere("DeclareModule without EndDeclareModule");
    ++pos_;
    return true;
  }
  module_ = name->text;
  program_->module_lines.push_back(s.line);
  return true;
}

bool Parser::ParseConstant() {
  const Token* name = Peek();
  ++tp_;
  if (!ExpectOp("=")) return false;
  ExprPtr value;
  if (!ParseExpr(&value) || !ExpectEnd()) return false;
  Constant c;
  c.name = name->text;
  c.line = line_;
  bool string_name = !c.name.empty() && c.name.back() == '$';
  if (value->kind == Expr::kString) {
    c.is_string = true;
    c.text = value->text;
  } else if (!EvaluateConstant(*value, &c.value, program_->x64)) {
    return FailHere("The value of constant #" + c.name + " is not a constant integer expression");
  }
  if (string_name != c.is_string)
    return FailHere(string_name ? "Constant #" + c.name + " needs a string value"
                                : "A string constant needs a name ending in '$': #" + c.name);
  auto it = constants_.find(Lower(c.name));
  // A resident's constant defined again (the resident being rebuilt is
  // still installed) takes the source's value and belongs to the program.
  if (it != constants_.end() && it->second >= builtin_count_ && it->second < outside_count_)
    it = constants_.end();
  if (it != constants_.end()) {
    const Constant& old = program_->constants[it->second];
    if (old.is_string != c.is_string || old.value != c.value || old.text != c.text)
      return FailHere("Constant #" + c.name + " already declared with another value");
    return true;
  }
  constants_[Lower(c.name)] = program_->constants.size();
  program_->constants.push_back(std::move(c));
  return true;
}

bool Parser::ParseNameWithType(std::string* name, TypeLetter* type) {
  *type = 0;
  name->clear();
  // A star belongs to the name only when it touches the word after it. It is stored as part of the
  // name, so "*p" and "p" are different variables. Multiplication does not get here, as ParseMul
  // takes its star before parsing the right operand.
  if (PeekOp("*") && Peek(1) && Peek(1)->kind == TokenKind::kIdentifier && !Peek(1)->space_before) {
    *name = "*";
    ++tp_;
  }
  const Token* t = Peek();
  if (!t || t->kind != TokenKind::kIdentifier) return FailHere("Syntax error: a name is expected" + Near());
  *name += t->text;
  ++tp_;
  if (PeekOp(".") && Peek(1) && Peek(1)->kind == TokenKind::kIdentifier) {
    const std::string& word = Peek(1)->text;
    if (!IsTypeLetter(word, type))
      return FailHere("Structured variables are not supported: " + *name + "." + word);
    // A name such as "a$" without a suffix passes with *type still 0, so callers that care about
    // strings must look at the last character too, as ParseFor does.
    if (name->back() == '$' && *type != 's') return FailHere("A name ending in '$' is a string: " + *name + "." + word);
    tp_ += 2;
  }
  return true;
}

bool Parser::ParseParams(std::vector<Param>* params, bool allow_defaults) {
  if (!ExpectOp("(")) return false;
  if (TakeOp(")")) return true;
  bool optional_seen = false;
  for (;;) {
    Param p;
    size_t start = tp_;
    if (PeekWord("Array")) {
      p.is_array = true;
      ++tp_;
    } else if (PeekWord("List")) {
      p.is_list = true;
      ++tp_;
    } else if (PeekWord("Map")) {
      return FailHere("Map parameters are not supported");
    }
    if (!ParseNameWithType(&p.name, &p.type)) return false;
    if (p.is_array || p.is_list) {
      if (!ExpectOp("(")) return false;
      if (Peek() && Peek()->kind == TokenKind::kNumber) {
        if (p.is_array && Peek()->value != 1) return FailHere("Only one-dimensional arrays are supported");
        ++tp_;
      }
      if (!ExpectOp(")")) return false;
    }
    if (TakeOp("=")) {
      if (!allow_defaults) return FailHere("Default values are not allowed here");
      if (p.is_array || p.is_list) return FailHere("An array or list parameter cannot be optional");
      if (!ParseLogic(&p.default_value)) return false;
      if (p.default_value->kind != Expr::kString) {
        int64_t v;
        if (!EvaluateConstant(*p.default_value, &v, program_->x64))
          return FailHere("The default value of parameter " + p.name + " must be a constant");
      }
      optional_seen = true;
    } else if (optional_seen) {
      return FailHere("Parameter " + p.name + " must have a default value, since the one before it has");
    }
    for (size_t i = start; i < tp_; ++i) {
      const Token& t = (*toks_)[i];
      if (!p.text.empty() && t.space_before) p.text += ' ';
      p.text += t.kind == TokenKind::kString ? "\"" + t.text + "\"" : t.kind == TokenKind::kConstant ? "#" + t.text : t.text;
    }
    for (const Param& other : *params)
      if (Lower(other.name) == Lower(p.name)) return FailHere("Parameter " + p.name + " is declared twice");
    params->push_back(std::move(p));
    if (TakeOp(")")) return true;
    if (!ExpectOp(",")) return false;
  }
}

bool Parser::ParseProcedure(const RawStmt& s) {
  Procedure proc;
  std::string k = Lower(s.tokens[0].text);
  proc.kind = k == "procedure"     ? ProcKind::kProcedure
              : k == "procedurec"  ? ProcKind::kProcedureC
              : k == "proceduredll" ? ProcKind::kProcedureDLL
                                    : ProcKind::kProcedureCDLL;
  proc.decl_line = s.line;
  tp_ = 1;
  if (PeekOp(".")) {
    ++tp_;
    const Token* t = Peek();
    if (!t || t->kind != TokenKind::kIdentifier || !IsTypeLetter(t->text, &proc.return_type))
      return FailHere("Unknown return type" + Near());
    ++tp_;
  }
  const Token* name = Peek();
  if (!name || name->kind != TokenKind::kIdentifier || name->text.back() == '$')
    return FailHere("A procedure name is expected" + Near());
  proc.name = name->text;
  ++tp_;
  if (!ParseParams(&proc.params, true) || !ExpectEnd()) return false;
  proc.module = module_;
  auto declared = procedure_lines_.emplace(Lower(module_) + "::" + Lower(proc.name), s.line);
  if (!declared.second)
    return FailHere("Procedure " + proc.name + " is already declared (line " + std::to_string(declared.first->second) + ")");
  const std::string& text = program_->lines[static_cast<size_t>(s.line) - 1];
  std::string code = CollapseBlanks(Trim(CodePart(text)));
  // "ProcedureDLL .l Name()" is echoed as "ProcedureDLL.l Name()": the
  // pipeline takes the name from the third blank-separated field.
  size_t keyword_end = code.find(' ');
  if (keyword_end != std::string::npos && keyword_end + 1 < code.size() && code[keyword_end + 1] == '.')
    code.erase(keyword_end, 1);
  for (size_t dot = code.find('.'); dot != std::string::npos && dot + 2 < code.size() && dot < code.find('(');) {
    // A blank between the dot and the type letter goes too.
    if (code[dot + 1] == ' ') code.erase(dot + 1, 1);
    break;
  }
  proc.decl_echo = code;
  size_t code_end = CodePart(text).size();
  if (code_end < text.size()) proc.decl_echo += " ;" + text.substr(code_end + 1);
  if (!proc.decl_echo.empty() && proc.decl_echo.back() == '\r') proc.decl_echo.pop_back();
  in_procedure_ = true;
  if (!ParseBlock(&proc.body, {"endprocedure"}, proc.decl_line, "Procedure")) return false;
  in_procedure_ = false;
  Begin(stmts_[pos_]);
  proc.end_line = line_;
  tp_ = 1;
  if (!ExpectEnd()) return false;
  ++pos_;
  program_->procedures.push_back(std::move(proc));
  return true;
}

// Has its own loop because the body holds declarations and not statements. The functions go into
// one list for the whole program, each with its calling convention, and the library path is stored
// separately.
bool Parser::ParseImport(bool cdecl) {
  Import imp;
  imp.line = line_;
  tp_ = 1;
  const Token* path = Peek();
  if (!path || path->kind != TokenKind::kString) return FailHere("Import needs a library path in quotes");
  imp.path = path->text;
  ++tp_;
  if (!ExpectEnd()) return false;
  program_->code_lines.push_back(line_);
  int opener = line_;
  for (;;) {
    // By now line_ belongs to the last declaration read, so the saved line of Import is used.
    if (AtEnd()) return Fail(opener, "Import without EndImport");
    const RawStmt& s = stmts_[pos_++];
    Begin(s);
    std::string k = KeywordOf(s);
    if (k == "endimport") {
      tp_ = 1;
      if (!ExpectEnd()) return false;
      break;
    }
    if (s.raw_asm || s.tokens.empty() || s.tokens[0].kind != TokenKind::kIdentifier)
      return FailHere("A function declaration is expected inside Import");
    ImportFunction f;
    f.cdecl = cdecl;
    f.line = line_;
    f.name = s.tokens[0].text;
    tp_ = 1;
    if (PeekOp(".")) {
      ++tp_;
      const Token* t = Peek();
      if (!t || t->kind != TokenKind::kIdentifier || !IsTypeLetter(t->text, &f.return_type))
        return FailHere("Unknown return type" + Near());
      ++tp_;
    }
    if (f.name.back() == '$') {
      // The '$' is taken off before the name becomes the default symbol, and it sets the string
      // type even if a type suffix was given.
      f.name.pop_back();
      f.return_type = 's';
    }
    if (!ParseParams(&f.params, true)) return false;
    f.symbol = f.name;
    if (PeekWord("As")) {
      ++tp_;
      const Token* sym = Peek();
      if (!sym || sym->kind != TokenKind::kString || sym->text.empty())
        return FailHere("As needs the symbol name in quotes");
      f.symbol = sym->text;
      ++tp_;
    }
    if (!ExpectEnd()) return false;
    // Checks the default symbol as well as one given with As: "_Func@8" passes, "my-func" fails at
    // the hyphen. The cast is needed because isalnum is undefined for negative char values.
    for (char c : f.symbol)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' || c == '?'))
        return FailHere("Not a valid symbol name: " + f.symbol);
    program_->import_functions.push_back(std::move(f));
  }
  program_->imports.push_back(std::move(imp));
  return true;
}

bool Parser::ParseStructure() {
  Structure st;
  st.line = line_;
  tp_ = 1;
  const Token* name = Peek();
  if (!name || name->kind != TokenKind::kIdentifier) return FailHere("A structure name is expected");
  st.name = name->text;
  ++tp_;
  if (PeekWord("Extends")) return FailHere("Extends is not supported");
  if (!ExpectEnd()) return false;
  for (const Structure& other : program_->structures)
    if (Lower(other.name) == Lower(st.name)) return FailHere("Structure " + st.name + " is already declared");
  int opener = line_;
  for (;;) {
    if (AtEnd()) return Fail(opener, "Structure without EndStructure");
    const RawStmt& s = stmts_[pos_++];
    Begin(s);
    std::string k = KeywordOf(s);
    if (k == "endstructure") {
      tp_ = 1;
      if (!ExpectEnd()) return false;
      break;
    }
    if (k == "structureunion" || k == "array" || k == "list" || k == "map")
      return FailHere(s.tokens[0].text + " is not supported in a structure");
    StructureField f;
    f.line = line_;
    tp_ = 0;
    if (TakeOp("*")) f.pointer = true;
    const Token* t = Peek();
    if (!t || t->kind != TokenKind::kIdentifier) return FailHere("A field name is expected" + Near());
    f.name = t->text;
    ++tp_;
    if (f.name.back() == '$') {
      f.name.pop_back();
      f.type = 's';
    }
    if (TakeOp(".")) {
      const Token* ty = Peek();
      if (!ty || ty->kind != TokenKind::kIdentifier) return FailHere("A type is expected" + Near());
      if (!IsTypeLetter(ty->text, &f.type)) {
        bool known = program_->resident_structures.count(Lower(ty->text)) != 0;
        for (const Structure& other : program_->structures)
          if (Lower(other.name) == Lower(ty->text)) known = true;
        if (!known) return FailHere("Unknown structure type: " + ty->text);
        f.structure_type = ty->text;
      }
      ++tp_;
    }
    if (TakeOp("[")) {
      ExprPtr count;
      if (!ParseExpr(&count)) return false;
      if (!EvaluateConstant(*count, &f.count) || f.count < 1)
        return FailHere("The size of a static array field must be a constant of 1 or more");
      if (!ExpectOp("]")) return false;
    }
    if (!ExpectEnd()) return false;
    for (const StructureField& other : st.fields)
      if (Lower(other.name) == Lower(f.name)) return FailHere("Field " + f.name + " is declared twice");
    st.fields.push_back(std::move(f));
  }
  program_->structures.push_back(std::move(st));
  return true;
}

// On success pos_ rests on the closing statement, neither consumed nor made current, so that the
// caller can see which of the `ends` it was. `ends` must be lower case and not empty, as its first
// entry names the expected closer in the error message.
bool Parser::ParseBlock(Block* out, const std::vector<const char*>& ends, int opener_line, const char* opener) {
  DepthGuard depth(&block_depth_);
  if (block_depth_ > kMaxNesting) return Fail(opener_line, "Blocks nested too deeply");
  for (;;) {
    if (AtEnd()) {
      std::string expected = ends[0];
      static const std::map<std::string, std::string> kSpelling = {
          {"endprocedure", "EndProcedure"}, {"endif", "EndIf"}, {"wend", "Wend"}, {"until", "Until"},
          {"next", "Next"}, {"endselect", "EndSelect"}};
      auto it = kSpelling.find(expected);
      return Fail(opener_line, std::string(opener) + " without " + (it != kSpelling.end() ? it->second : expected));
    }
    std::string k = Keyword();
    // Only the closers of the innermost block are accepted. An EndIf inside an unfinished While
    // goes on to ParseStatement and is reported there as lacking its opening keyword.
    for (const char* e : ends)
      if (k == e) return true;
    Begin(stmts_[pos_]);
    if (!ParseStatement(out)) return false;
  }
}

// A type after the keyword applies to the names without one of their own: "Define.l a, b.s, c"
// makes a and c 'l' and b 's'. With neither, the type stays 0.
bool Parser::ParseDecls(Stmt* stmt) {
  TypeLetter default_type = 0;
  if (PeekOp(".")) {
    ++tp_;
    const Token* t = Peek();
    if (!t || t->kind != TokenKind::kIdentifier || !IsTypeLetter(t->text, &default_type))
      return FailHere("Unknown type" + Near());
    ++tp_;
  }
  for (;;) {
    VarDecl d;
    d.line = line_;
    if (!ParseNameWithType(&d.name, &d.type)) return false;
    if (d.type == 0) d.type = default_type;
    if (stmt->kind == Stmt::kDim) {
      if (!ExpectOp("(")) return false;
      // For an array, init holds the expression in the parentheses and not a first value.
      if (!ParseExpr(&d.init)) return false;
      if (PeekOp(",")) return FailHere("Only one-dimensional arrays are supported");
      if (!ExpectOp(")")) return false;
    } else if (PeekOp("(")) {
      return FailHere("Syntax error: use Dim for an array" + Near());
    } else if (TakeOp("=")) {
      if (!ParseExpr(&d.init)) return false;
    }
    stmt->decls.push_back(std::move(d));
    if (!More()) return true;
    if (!ExpectOp(",")) return false;
  }
}

bool Parser::ParseStatement(Block* out) {
  const RawStmt& s = stmts_[pos_];
  Begin(s);
  auto stmt = std::make_unique<Stmt>();
  stmt->line = s.line;
  // Recorded before nested blocks are parsed, so the lines stay in source order. A line with
  // several statements is entered once for each of them. The branches that pop the entry do so
  // before anything else has been added.
  program_->code_lines.push_back(s.line);
  if (s.raw_asm) {
    stmt->kind = Stmt::kInlineAsm;
    stmt->text = s.asm_text;
    ++pos_;
    out->push_back(std::move(stmt));
    return true;
  }
  if (s.tokens[0].kind == TokenKind::kConstant) {
    ++pos_;
    program_->code_lines.pop_back();
    return ParseConstant();
  }
  std::string k = Keyword();
  // Keyword has to be called before this step because it reads the statement at pos_. Advancing
  // now means that the block parsers find the first statement of their body current.
  ++pos_;
  // Compiler switches and lines that are only checked leave no statement.
  if (k == "enableexplicit" || k == "disableexplicit") {
    tp_ = 1;
    if (!ExpectEnd()) return false;
    program_->code_lines.pop_back();
    // The switch leaves no statement in the tree, so its line and new state are the only record of
    // where it applies.
    program_->explicit_switches.push_back({s.line, k == "enableexplicit"});
    return true;
  }
  if (k == "debug") return ParseDebug();
  // The switch itself was already acted on in SplitStatements; what remains is to refuse trailing
  // text.
  if (k == "enableasm" || k == "disableasm") {
    tp_ = 1;
    return ExpectEnd();
  }
  if (k == "declare" || k == "declarec" || k == "declaredll" || k == "declarecdll") return ParseDeclare();
  if (!ParseCodeStatement(k, s, stmt.get())) return false;
  out->push_back(std::move(stmt));
  return true;
}

// Debug output exists only with the debugger, which this compiler lacks; the
// expression is still checked.
bool Parser::ParseDebug() {
  tp_ = 1;
  ExprPtr ignored;
  return ParseExpr(&ignored) && ExpectEnd();
}

// Calls may come before the definition anyway; a declaration is checked for
// its syntax only.
bool Parser::ParseDeclare() {
  tp_ = 1;
  if (PeekOp(".")) tp_ += 2;
  if (!Peek() || Peek()->kind != TokenKind::kIdentifier)
    return FailHere("A procedure name is expected" + Near());
  ++tp_;
  std::vector<Param> params;
  return ParseParams(&params, true) && ExpectEnd();
}

// A statement that becomes code, told by its keyword `k`; a line without a
// keyword of its own is an assignment or a call.
bool Parser::ParseCodeStatement(const std::string& k, const RawStmt& s, Stmt* stmt) {
  if (k == "if") return ParseIf(s, stmt);
  if (k == "while") return ParseWhile(s, stmt);
  if (k == "repeat") return ParseRepeat(s, stmt);
  if (k == "for") return ParseFor(s, stmt);
  if (k == "select") return ParseSelect(s, stmt);
  if (k == "break" || k == "continue") return ParseBreak(k, stmt);
  if (k == "procedurereturn") {
    stmt->kind = Stmt::kReturn;
    tp_ = 1;
    if (!in_procedure_) return FailHere("ProcedureReturn outside a procedure");
    return ParseOptionalValue(stmt);
  }
  if (k == "end") {
    stmt->kind = Stmt::kEnd;
    tp_ = 1;
    return ParseOptionalValue(stmt);
  }
  if (k == "global" || k == "protected" || k == "define" || k == "dim" || k == "shared" || k == "static" ||
      k == "newlist" || k == "newmap")
    return ParseDeclaration(k, s, stmt);
  // Reached after the supported keywords have been ruled out. Without this test a word such as
  // Goto would be parsed as a variable or a call and give a misleading error. It also means that
  // such a word cannot begin an assignment.
  Misplaced why = MisplacedKind(k);
  if (why != Misplaced::kNo) return FailMisplaced(why, s.tokens[0].text);
  tp_ = 0;
  return ParseAssignmentOrCall(stmt);
}

// The value after ProcedureReturn or End, which may be left out.
bool Parser::ParseOptionalValue(Stmt* stmt) {
  // Without a value, stmt->value stays null, which tells a bare ProcedureReturn from one that
  // returns 0.
  if (More() && !ParseExpr(&stmt->value)) return false;
  return ExpectEnd();
}

bool Parser::FailMisplaced(Misplaced why, const std::string& keyword) {
  switch (why) {
    case Misplaced::kProcedure:
      return FailHere(in_procedure_ ? "Procedure inside a procedure (EndProcedure missing?)"
                                    : "A procedure cannot be declared inside a block");
    case Misplaced::kTopLevelOnly: return FailHere(keyword + " is only allowed at the top level");
    case Misplaced::kCloser: return FailHere(keyword + " without its opening keyword");
    case Misplaced::kUnsupported:
    case Misplaced::kNo: break;
  }
  return FailHere(keyword + " is not supported by this compiler");
}

// Makes the statement after a block current and moves past it, with the token
// cursor after its keyword (EndIf, Else, Case, Wend, ...).
const RawStmt& Parser::EnterNext() {
  // There must be a statement left. A successful ParseBlock ensures that, and ParseSelect tests
  // for the end itself. Callers that need the keyword have to read it first, since this moves
  // pos_.
  const RawStmt& next = stmts_[pos_];
  Begin(next);
  ++pos_;
  tp_ = 1;
  return next;
}

bool Parser::ParseIf(const RawStmt& s, Stmt* stmt) {
  stmt->kind = Stmt::kIf;
  tp_ = 1;
  IfBranch first;
  first.line = s.line;
  if (!ParseExpr(&first.cond) || !ExpectEnd()) return false;
  stmt->branches.push_back(std::move(first));
  bool else_seen = false;
  for (;;) {
    // Fetched again in each round, because adding a branch can move the vector's elements and
    // leave an older reference dangling.
    IfBranch& current = stmt->branches.back();
    if (!ParseBlock(&current.body, {"endif", "elseif", "else"}, s.line, "If")) return false;
    std::string nk = KeywordOf(stmts_[pos_]);
    const RawStmt& next = EnterNext();
    if (nk == "endif") {
      stmt->end_line = next.line;
      return ExpectEnd();
    }
    // After Else only EndIf may close the statement. An Else branch is stored with a null
    // condition, while If and ElseIf branches have one.
    if (else_seen) return FailHere(std::string(nk == "else" ? "Else" : "ElseIf") + " after Else");
    IfBranch b;
    b.line = next.line;
    if (nk == "elseif") {
      if (!ParseExpr(&b.cond)) return false;
    } else {
      else_seen = true;
    }
    if (!ExpectEnd()) return false;
    stmt->branches.push_back(std::move(b));
  }
}

bool Parser::ParseWhile(const RawStmt& s, Stmt* stmt) {
  stmt->kind = Stmt::kWhile;
  tp_ = 1;
  if (!ParseExpr(&stmt->cond) || !ExpectEnd()) return false;
  if (!ParseBlock(&stmt->body, {"wend"}, s.line, "While")) return false;
  stmt->end_line = EnterNext().line;
  return ExpectEnd();
}

bool Parser::ParseRepeat(const RawStmt& s, Stmt* stmt) {
  stmt->kind = Stmt::kRepeat;
  tp_ = 1;
  if (!ExpectEnd()) return false;
  if (!ParseBlock(&stmt->body, {"until", "forever"}, s.line, "Repeat")) return false;
  std::string nk = KeywordOf(stmts_[pos_]);
  stmt->end_line = EnterNext().line;
  // Forever leaves the condition null, which is how it differs from Until in the tree.
  if (nk == "until" && !ParseExpr(&stmt->cond)) return false;
  return ExpectEnd();
}

bool Parser::ParseFor(const RawStmt& s, Stmt* stmt) {
  stmt->kind = Stmt::kFor;
  tp_ = 1;
  auto target = Make(Expr::kName);
  if (!ParseNameWithType(&target->text, &target->type)) return false;
  if (target->text.back() == '$' || target->type == 's')
    return FailHere("A For loop needs a numeric variable");
  stmt->target = std::move(target);
  if (!ExpectOp("=") || !ParseExpr(&stmt->value)) return false;
  if (!PeekWord("To")) return FailHere("Syntax error: 'To' expected" + Near());
  ++tp_;
  if (!ParseExpr(&stmt->limit)) return false;
  if (PeekWord("Step")) {
    ++tp_;
    ExprPtr step;
    if (!ParseExpr(&step)) return false;
    if (!EvaluateConstant(*step, &stmt->step, program_->x64)) return FailHere("Step needs a constant value");
    if (stmt->step == 0) return FailHere("Step cannot be 0");
  }
  if (!ExpectEnd()) return false;
  if (!ParseBlock(&stmt->body, {"next"}, s.line, "For")) return false;
  stmt->end_line = EnterNext().line;
  if (More()) {
    std::string name;
    TypeLetter type;
    if (!ParseNameWithType(&name, &type)) return false;
    if (Lower(name) != Lower(stmt->target->text))
      return FailHere("Next " + name + " does not match For " + stmt->target->text);
  }
  return ExpectEnd();
}

bool Parser::ParseSelect(const RawStmt& s, Stmt* stmt) {
  stmt->kind = Stmt::kSelect;
  tp_ = 1;
  if (!ParseExpr(&stmt->value) || !ExpectEnd()) return false;
  // Only Case and Default may follow Select directly.
  for (;;) {
    if (AtEnd()) return Fail(s.line, "Select without EndSelect");
    std::string nk = Keyword();
    const RawStmt& next = EnterNext();
    if (nk == "endselect") {
      stmt->end_line = next.line;
      return ExpectEnd();
    }
    if (nk != "case" && nk != "default") return FailHere("Case or Default expected after Select");
    // An empty value list marks Default, as ParseCaseValues stores at least one value. Default
    // must therefore be the last branch, and a second Default is refused too.
    if (!stmt->cases.empty() && stmt->cases.back().values.empty()) return FailHere("Case after Default");
    SelectCase c;
    c.line = next.line;
    if (nk == "case" && !ParseCaseValues(&c)) return false;
    if (!ExpectEnd()) return false;
    if (!ParseBlock(&c.body, {"case", "default", "endselect"}, next.line, "Case")) return false;
    stmt->cases.push_back(std::move(c));
  }
}

// The values of a Case: single values and "a To b" ranges, comma-separated.
bool Parser::ParseCaseValues(SelectCase* c) {
  for (;;) {
    ExprPtr v, end;
    if (!ParseExpr(&v)) return false;
    if (PeekWord("To")) {
      ++tp_;
      if (!ParseExpr(&end)) return false;
    }
    c->values.push_back(std::move(v));
    // The two vectors run in parallel, with a null end for a single value: "Case 1, 5 To 8" stores
    // the values 1 and 5 with the ends null and 8.
    c->range_ends.push_back(std::move(end));
    if (!TakeOp(",")) return true;
  }
}

bool Parser::ParseBreak(const std::string& k, Stmt* stmt) {
  stmt->kind = k == "break" ? Stmt::kBreak : Stmt::kContinue;
  tp_ = 1;
  // The step field carries the number of levels to leave, 1 unless Break names another. Continue
  // takes no level, so "Continue 2" fails at the end check.
  stmt->step = 1;
  if (More() && k == "break") {
    ExprPtr levels;
    if (!ParseExpr(&levels)) return false;
    if (!EvaluateConstant(*levels, &stmt->step) || stmt->step < 1)
      return FailHere("Break needs a constant level of 1 or more");
  }
  return ExpectEnd();
}

// Global, Protected, Define and Dim with their variables; the other
// declaration keywords of the language are refused.
bool Parser::ParseDeclaration(const std::string& k, const RawStmt& s, Stmt* stmt) {
  tp_ = 1;
  if (k == "shared" || k == "newlist" || k == "newmap")
    return FailHere(s.tokens[0].text + " is not supported");
  stmt->kind = k == "global"      ? Stmt::kGlobal
               : k == "protected" ? Stmt::kProtected
               : k == "define"    ? Stmt::kDefine
               : k == "static"    ? Stmt::kStatic
                                  : Stmt::kDim;
  if (stmt->kind == Stmt::kStatic && !in_procedure_)
    return FailHere("Static is only allowed inside a procedure");
  if (stmt->kind == Stmt::kGlobal && PeekWord("Dim")) {
    ++tp_;
    stmt->kind = Stmt::kDim;
  }
  if (stmt->kind == Stmt::kGlobal && in_procedure_)
    return FailHere("Global is only allowed outside procedures");
  if (stmt->kind == Stmt::kDim && in_procedure_) return FailHere("Dim is only supported outside procedures");
  if (stmt->kind == Stmt::kDim && !module_.empty())
    return FailHere("Dim inside a module is not supported by this compiler");
  if (stmt->kind == Stmt::kProtected && !in_procedure_)
    return FailHere("Protected is only allowed inside a procedure");
  return ParseDecls(stmt);
}

// "target = value" when the line starts with a variable or an array element
// followed by "="; else the line must be a call.
bool Parser::ParseAssignmentOrCall(Stmt* stmt) {
  // Remembers where the statement starts. If no "=" follows the possible target, the line is
  // parsed again from here as an expression.
  size_t start = tp_;
  auto target = Make(Expr::kName);
  bool is_target = false;
  const Token* first = Peek();
  if ((first->kind == TokenKind::kIdentifier) || PeekOp("*")) {
    std::string name;
    TypeLetter type;
    // The trial parse may fail and write an error although the line can still be tried as an
    // expression, so the old error is put back in that case.
    CompileError saved = *error_;
    if (ParseNameWithType(&name, &type)) {
      target->text = name;
      target->type = type;
      if (PeekOp("(") && name[0] != '*') {
        ++tp_;
        auto call = Make(Expr::kCall);
        call->text = name;
        call->type = type;
        // A failure in the arguments is final, because a second parse would meet the same tokens.
        // With "=" after the parentheses the call node becomes an array element: "a(1) = 2" is an
        // assignment and "a(1)" alone a call.
        if (!ParseArgs(&call->args)) return false;
        target = std::move(call);
      }
      if (PeekOp("\\")) return FailHere("Structure fields are not supported");
      // Must be decided before ParseExpr sees the line, which would read "x = 5" as a comparison.
      is_target = PeekOp("=");
    } else {
      *error_ = saved;
    }
  }
  if (is_target) {
    ++tp_;
    stmt->kind = Stmt::kAssign;
    stmt->target = std::move(target);
    return ParseExpr(&stmt->value) && ExpectEnd();
  }
  tp_ = start;
  stmt->kind = Stmt::kExpr;
  if (!ParseExpr(&stmt->value)) return false;
  if (!ExpectEnd()) return false;
  // A variable or a calculation on its own is refused, and so is "a() + b()", whose top node is an
  // operator.
  if (stmt->value->kind != Expr::kCall) return FailHere("Syntax error: a statement is expected");
  return true;
}

// The opening parenthesis has already been taken. An empty list is allowed, but a trailing comma
// is not, as an expression must follow it.
bool Parser::ParseArgs(std::vector<ExprPtr>* args) {
  if (TakeOp(")")) return true;
  for (;;) {
    ExprPtr a;
    if (!ParseExpr(&a)) return false;
    args->push_back(std::move(a));
    if (TakeOp(")")) return true;
    if (!ExpectOp(",")) return false;
  }
}

// From here each level calls the next tighter one: And/Or/XOr, Not, comparisons, + and -, * and /,
// & and |, then shifts with % and !, and last the unary signs. So "4 + 1 & 1" is 4 + (1 & 1),
// which is 5.
bool Parser::ParseExpr(ExprPtr* out) { return ParseLogic(out); }

bool Parser::ParseLogic(ExprPtr* out) {
  if (!ParseNot(out)) return false;
  // The three words share one level and group from the left: "1 Or 0 And 0" is (1 Or 0) And 0,
  // which is 0.
  while (PeekWord("And") || PeekWord("Or") || PeekWord("XOr")) {
    std::string op = Peek()->text;
    // Stored in one fixed spelling, because EvaluateConstant compares the operator text exactly.
    op = SameWord(op, "And") ? "And" : SameWord(op, "Or") ? "Or" : "XOr";
    ++tp_;
    ExprPtr rhs;
    if (!ParseNot(&rhs)) return false;
    *out = Binary(op, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
  return true;
}

bool Parser::ParseNot(ExprPtr* out) {
  DepthGuard depth(&expr_depth_);
  if (expr_depth_ > kMaxNesting) return FailHere("Expression nested too deeply");
  if (PeekWord("Not")) {
    ++tp_;
    ExprPtr inner;
    // Calls itself, so Not can be repeated, and the innermost one covers a whole comparison: "Not
    // a = b" means Not (a = b).
    if (!ParseNot(&inner)) return false;
    auto e = Make(Expr::kUnary);
    e->text = "Not";
    e->depth = inner->depth + 1;
    e->args.push_back(std::move(inner));
    *out = std::move(e);
    return true;
  }
  return ParseCompare(out);
}

// Comparisons chain from the left on the 0 or 1 of the one before: "3 > 2 > 1" is (3 > 2) > 1,
// that is 1 > 1, which is 0.
bool Parser::ParseCompare(ExprPtr* out) {
  if (!ParseAdd(out)) return false;
  for (;;) {
    const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const char* found = nullptr;
    for (const char* op : ops)
      if (PeekOp(op)) found = op;
    if (!found) return true;
    ++tp_;
    ExprPtr rhs;
    if (!ParseAdd(&rhs)) return false;
    *out = Binary(found, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
}

bool Parser::ParseAdd(ExprPtr* out) {
  if (!ParseMul(out)) return false;
  // The loop groups from the left, so "10 - 4 - 3" is 3; recursing for the right side would give
  // 9.
  while (PeekOp("+") || PeekOp("-")) {
    std::string op = Peek()->text;
    ++tp_;
    ExprPtr rhs;
    if (!ParseMul(&rhs)) return false;
    *out = Binary(op, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
  return true;
}

bool Parser::ParseMul(ExprPtr* out) {
  if (!ParseBitAndOr(out)) return false;
  while (PeekOp("*") || PeekOp("/")) {
    std::string op = Peek()->text;
    ++tp_;
    ExprPtr rhs;
    if (!ParseBitAndOr(&rhs)) return false;
    *out = Binary(op, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
  return true;
}

bool Parser::ParseBitAndOr(ExprPtr* out) {
  if (!ParseShift(out)) return false;
  // & and | have equal rank: "1 | 2 & 2" is (1 | 2) & 2, which is 2.
  while (PeekOp("&") || PeekOp("|")) {
    std::string op = Peek()->text;
    ++tp_;
    ExprPtr rhs;
    if (!ParseShift(&rhs)) return false;
    *out = Binary(op, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
  return true;
}

bool Parser::ParseShift(ExprPtr* out) {
  if (!ParseUnary(out)) return false;
  // These bind tighter than * and /, so "8 / 4 % 3" is 8 / (4 % 3), which is 8.
  while (PeekOp("<<") || PeekOp(">>") || PeekOp("%") || PeekOp("!")) {
    std::string op = Peek()->text;
    ++tp_;
    ExprPtr rhs;
    if (!ParseUnary(&rhs)) return false;
    *out = Binary(op, std::move(*out), std::move(rhs));
    if ((*out)->depth > kMaxTreeDepth) return FailHere("Expression nested too deeply");
  }
  return true;
}

bool Parser::ParseUnary(ExprPtr* out) {
  // Needed here as well as in ParseNot, since a long row of signs recurses through this method
  // alone.
  DepthGuard depth(&expr_depth_);
  if (expr_depth_ > kMaxNesting) return FailHere("Expression nested too deeply");
  if (PeekOp("-") || PeekOp("~")) {
    std::string op = Peek()->text;
    ++tp_;
    ExprPtr inner;
    if (!ParseUnary(&inner)) return false;
    // Folding the sign makes -5 a plain number node, and also -#N for an integer constant. A
    // negative float stays a unary node around its text.
    if (op == "-" && inner->kind == Expr::kNumber) {
      inner->value = -inner->value;
      *out = std::move(inner);
      return true;
    }
    auto e = Make(Expr::kUnary);
    e->text = op;
    e->depth = inner->depth + 1;
    e->args.push_back(std::move(inner));
    *out = std::move(e);
    return true;
  }
  if (PeekOp("+")) {
    ++tp_;
    return ParseUnary(out);
  }
  return ParsePrimary(out);
}

bool Parser::ParsePrimary(ExprPtr* out) {
  const Token* t = Peek();
  if (!t) return FailHere("Syntax error: an expression is expected at the end of the line");
  switch (t->kind) {
    case TokenKind::kNumber: {
      auto e = Make(Expr::kNumber);
      e->value = t->value;
      ++tp_;
      *out = std::move(e);
      return true;
    }
    case TokenKind::kFloat: {
      auto e = Make(Expr::kFloat);
      e->text = t->text;
      ++tp_;
      *out = std::move(e);
      return true;
    }
    case TokenKind::kString: {
      auto e = Make(Expr::kString);
      e->text = t->text;
      ++tp_;
      *out = std::move(e);
      return true;
    }
    case TokenKind::kConstant: {
      auto it = constants_.find(Lower(t->text));
      if (it == constants_.end()) return FailHere("Constant not found: #" + t->text);
      const Constant& c = program_->constants[it->second];
      // The constant is replaced by its value, so the tree keeps no trace of the name and later
      // stages need no lookup.
      auto e = Make(c.is_string ? Expr::kString : Expr::kNumber);
      e->value = c.value;
      e->text = c.text;
      ++tp_;
      *out = std::move(e);
      return true;
    }
    case TokenKind::kInlineAsm:
      return FailHere("Syntax error");
    case TokenKind::kOperator:
      if (t->text == "(") {
        ++tp_;
        // Parentheses leave no node; the shape of the tree alone keeps the grouping.
        if (!ParseExpr(out)) return false;
        return ExpectOp(")");
      }
      if (t->text == "@") {
        ++tp_;
        auto e = Make(Expr::kAddressOf);
        auto name = Make(Expr::kName);
        if (!ParseNameWithType(&name->text, &name->type)) return false;
        if (PeekOp("(")) {
          // @Name(): the address of a procedure.
          ++tp_;
          if (!ExpectOp(")")) return false;
          // The argument of the address node is a call node without arguments for a procedure and
          // a name node for a variable.
          name->kind = Expr::kCall;
        }
        e->args.push_back(std::move(name));
        *out = std::move(e);
        return true;
      }
      if (t->text == "*") break;  // a pointer variable
      return FailHere("Syntax error" + Near());
    case TokenKind::kIdentifier:
      break;
  }
  if (t->kind == TokenKind::kIdentifier) {
    // Refuses these words where an operand must stand. This also stops "1 + Not x", because Not is
    // accepted only at its own, looser level.
    static const char* const kReserved[] = {"If", "ElseIf", "Else", "EndIf", "While", "Wend", "For", "To",
                                           "Step", "Next", "Repeat", "Until", "And", "Or", "XOr", "Not"};
    for (const char* r : kReserved)
      if (SameWord(t->text, r)) return FailHere("Syntax error" + Near());
  }
  std::string name;
  TypeLetter type;
  if (!ParseNameWithType(&name, &type)) return false;
  if (PeekOp("\\")) return FailHere("Structure fields are not supported");
  if (PeekOp("(") && name[0] != '*') {
    ++tp_;
    auto e = Make(Expr::kCall);
    e->text = name;
    e->type = type;
    if (!ParseArgs(&e->args)) return false;
    // A call counts as one level above its deepest argument, so long chains inside arguments still
    // count towards kMaxTreeDepth in the expression around the call.
    for (const ExprPtr& a : e->args) e->depth = std::max(e->depth, a->depth + 1);
    *out = std::move(e);
    return true;
  }
  auto e = Make(Expr::kName);
  e->text = name;
  e->type = type;
  *out = std::move(e);
  return true;
}

}  // namespace

// Accepts "\n", "\r" and "\r\n" as line ends. Empty lines are kept so that index + 1 is the line
// number, but a final line end adds no extra line: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

namespace {

// The 64-bit arithmetic of an x86-64 compile: + - * and shifts wrap around.
bool EvaluateWide(const std::string& op, int64_t a, int64_t b, int64_t* r) {
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  if (op == "+")
    *r = static_cast<int64_t>(ua + ub);
  else if (op == "-")
    *r = static_cast<int64_t>(ua - ub);
  else if (op == "*")
    *r = static_cast<int64_t>(ua * ub);
  else if (op == "/" || op == "%") {
    if (b == 0) return false;
    if (a == INT64_MIN && b == -1)
      *r = op == "/" ? a : 0;
    else
      *r = op == "/" ? a / b : a % b;
  } else if (op == "<<")
    *r = static_cast<int64_t>(ua << (b & 63));
  else if (op == ">>")
    *r = a >> (b & 63);
  else
    return false;
  return true;
}

}  // namespace

bool EvaluateConstant(const Expr& expr, int64_t* value, bool wide) {
  const auto wrap = [wide](int64_t v) { return wide ? v : Wrap32(v); };
  switch (expr.kind) {
    case Expr::kNumber:
      *value = wrap(expr.value);
      return true;
    case Expr::kUnary: {
      int64_t a;
      if (!EvaluateConstant(*expr.args[0], &a, wide)) return false;
      if (expr.text == "-")
        *value = wrap(static_cast<int64_t>(0 - static_cast<uint64_t>(a)));
      else if (expr.text == "~")
        *value = wrap(~a);
      else *value = a == 0 ? 1 : 0;
      return true;
    }
    case Expr::kBinary: {
      int64_t a, b;
      if (!EvaluateConstant(*expr.args[0], &a, wide) || !EvaluateConstant(*expr.args[1], &b, wide))
        return false;
      const std::string& op = expr.text;
      int64_t r = 0;
      if (wide && EvaluateWide(op, a, b, &r)) {
        *value = r;
        return true;
      }
      if (wide && (op == "/" || op == "%") && b == 0) return false;
      if (wide) {
        // Comparisons and logic on the whole values.
        if (op == "&")
          r = a & b;
        else if (op == "|")
          r = a | b;
        else if (op == "!")
          r = a ^ b;
        else if (op == "=")
          r = a == b;
        else if (op == "<>")
          r = a != b;
        else if (op == "<")
          r = a < b;
        else if (op == ">")
          r = a > b;
        else if (op == "<=")
          r = a <= b;
        else if (op == ">=")
          r = a >= b;
        else if (op == "And")
          r = a != 0 && b != 0;
        else if (op == "Or")
          r = a != 0 || b != 0;
        else if (op == "XOr")
          r = (a != 0) != (b != 0);
        else
          return false;
        *value = r;
        return true;
      }
      int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
      uint32_t ux = static_cast<uint32_t>(x);
      if (op == "+") r = a + b;
      else if (op == "-") r = a - b;
      else if (op == "*") r = static_cast<int64_t>(static_cast<uint32_t>(ux * static_cast<uint32_t>(y)));
      else if (op == "/" || op == "%") {
        if (y == 0) return false;
        if (x == INT32_MIN && y == -1) r = op == "/" ? x : 0;
        else r = op == "/" ? x / y : x % y;
      } else if (op == "&") r = a & b;
      else if (op == "|") r = a | b;
      else if (op == "!") r = a ^ b;
      else if (op == "<<") r = static_cast<int64_t>(ux << (y & 31));
      else if (op == ">>") r = x >> (y & 31);
      else if (op == "=") r = x == y;
      else if (op == "<>") r = x != y;
      else if (op == "<") r = x < y;
      else if (op == ">") r = x > y;
      else if (op == "<=") r = x <= y;
      else if (op == ">=") r = x >= y;
      else if (op == "And") r = x != 0 && y != 0;
      else if (op == "Or") r = x != 0 || y != 0;
      else if (op == "XOr") r = (x != 0) != (y != 0);
      else return false;
      *value = Wrap32(r);
      return true;
    }
    default:
      return false;
  }
}

bool ParseProgram(const std::string& source, Program* program, CompileError* error,
                  const KnownDeclarations& known) {
  Parser parser(program, error);
  return parser.Run(source, known);
}

}  // namespace pbc
