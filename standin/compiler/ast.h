// The parsed form of a PureBasic source: procedures, the main program,
// imports, constants and structures, each statement with its source line.
#ifndef QUILLON_STANDIN_COMPILER_AST_H_
#define QUILLON_STANDIN_COMPILER_AST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pbc {

// Type letters as PureBasic writes them after a name: b a c w u l i f d q s.
// 0 means "not written" (the default type, or the type a "$" gives).
using TypeLetter = char;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum Kind {
    kNumber,     // value
    kString,     // text
    kName,       // name (key form: see VarName), type as written
    kCall,       // name(args): procedure call, runtime call or array element
    kUnary,      // op in {"-", "~", "Not"}, args[0]
    kBinary,     // op, args[0] op args[1]
    kAddressOf,  // @name: args[0] is the kName
    kFloat,      // a floating-point literal (always an error in code)
  };
  Kind kind = kNumber;
  int line = 0;
  int64_t value = 0;
  std::string text;   // string literal bytes, operator, or name as written
  TypeLetter type = 0;
  std::vector<ExprPtr> args;
  int depth = 1;      // height of the tree below and including this node
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct VarDecl {
  std::string name;   // as written, "*p", "a$" or "a"
  TypeLetter type = 0;
  ExprPtr init;       // may be null
  int line = 0;
};

struct IfBranch {
  ExprPtr cond;       // null for the Else branch
  int line = 0;       // line of the If, ElseIf or Else
  Block body;
};

struct SelectCase {
  std::vector<ExprPtr> values;  // empty for Default
  std::vector<ExprPtr> range_ends;  // parallel to values: null or the "To" end
  int line = 0;
  Block body;
};

struct Stmt {
  enum Kind {
    kAssign,      // target = value; target is kName or kCall (array element)
    kExpr,        // a call whose result is dropped
    kIf,          // branches, end_line
    kWhile,       // cond, body, end_line (Wend)
    kRepeat,      // body, cond (null: ForEver), end_line
    kFor,         // target (kName), value (from), limit, step, body, end_line
    kBreak,       // value = levels
    kContinue,
    kReturn,      // value may be null
    kEnd,         // value may be null
    kGlobal,      // decls
    kProtected,   // decls
    kDefine,      // decls
    kStatic,      // decls: procedure variables kept between calls
    kDim,         // decls: name, type, init = element count expression
    kInlineAsm,   // text
    kSelect,      // value, cases, end_line
  };
  Kind kind = kExpr;
  std::string module;  // a top-level statement inside a Module: its name as written
  int line = 0;
  int end_line = 0;
  ExprPtr target, value, limit;
  int64_t step = 1;
  ExprPtr cond;
  Block body;
  std::vector<IfBranch> branches;
  std::vector<SelectCase> cases;
  std::vector<VarDecl> decls;
  std::string text;
};

struct Param {
  std::string name;           // as written: "a", "a$", "*p"
  TypeLetter type = 0;
  bool is_array = false;
  bool is_list = false;
  ExprPtr default_value;      // optional parameter
  std::string text;           // the parameter as written, for messages
};

enum class ProcKind { kProcedure, kProcedureC, kProcedureDLL, kProcedureCDLL };

struct Procedure {
  std::string name;           // as declared
  ProcKind kind = ProcKind::kProcedure;
  TypeLetter return_type = 0;
  std::vector<Param> params;
  Block body;
  int decl_line = 0;
  int end_line = 0;
  std::string decl_echo;      // the declaration line as the assembly echoes it
  std::string module;         // the Module it is defined in, as written; empty outside
  bool cdecl() const { return kind == ProcKind::kProcedureC || kind == ProcKind::kProcedureCDLL; }
};

// A function of an Import / ImportC block.
struct ImportFunction {
  std::string name;           // as the program calls it
  std::string symbol;         // the linker symbol (the name, or the As "..." text)
  TypeLetter return_type = 0;
  std::vector<Param> params;
  bool cdecl = true;
  int line = 0;
};

struct Import {
  std::string path;           // may be empty (functions of the C library)
  int line = 0;
};

struct StructureField {
  std::string name;
  TypeLetter type = 0;        // 0 when structure_type is set
  std::string structure_type; // a nested structure by name
  bool pointer = false;
  int64_t count = 1;          // "name.l[4]" gives 4
  int line = 0;
};

struct Structure {
  std::string name;
  std::vector<StructureField> fields;
  int line = 0;
};

struct Constant {
  std::string name;           // without "#", as first written
  bool is_string = false;
  int64_t value = 0;
  std::string text;
  int line = 0;
};

// A compile error: the source line (1-based, 0 when none) and the message.
struct CompileError {
  int line = 0;
  std::string message;
};

// What a compile knows before it reads its source: the constants and the
// structures (name, size in bytes) of the installed residents.
struct KnownDeclarations {
  std::vector<Constant> constants;
  std::vector<std::pair<std::string, int64_t>> structures;
};

struct Program {
  bool x64 = false;                      // set before parsing: an x86-64 compile (64-bit literals)
  std::vector<std::string> lines;        // the source lines, without line ends
  std::vector<Procedure> procedures;
  Block main;
  std::vector<Import> imports;
  std::vector<ImportFunction> import_functions;
  std::vector<Constant> constants;       // in definition order
  std::vector<Structure> structures;
  // The residents' structures by lower-cased name -> size, which the
  // source's own structures may use as field types.
  std::map<std::string, int64_t> resident_structures;
  bool explicit_vars = false;            // EnableExplicit seen (anywhere before use)
  // Lines that hold code (anything but constants, structures, comments,
  // blank lines): what a resident source must not have.
  std::vector<int> code_lines;
  // The "Module Name" and "EndModule" lines, which the assembly echoes
  // around the procedures they enclose.
  std::vector<int> module_lines;
  // Lines at which EnableExplicit / DisableExplicit switch (line, on).
  std::vector<std::pair<int, bool>> explicit_switches;
};

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_AST_H_
