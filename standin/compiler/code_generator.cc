#include "standin/compiler/code_generator.h"

#include <algorithm>
#include <map>
#include <set>

#include "standin/compiler/lexer.h"
#include "standin/compiler/parser.h"
#include "standin/library_file.h"

namespace pbc {
namespace {

// What an expression left in the accumulator: a number, or the address of a string's text. Callers
// compare it with what they need, since the registers look the same for both.
enum class ValType { kInt, kStr };

// One variable, parameter or array. A global is reached through its symbol, a local or parameter
// through its offset from the frame pointer; Operand picks between them by kind.
struct Var {
  enum Kind { kGlobal, kLocal, kParam } kind = kGlobal;
  std::string name;       // as first written
  TypeLetter type = 'i';  // never 0
  bool array = false;     // array parameter or Dim array
  bool list = false;
  bool visible = false;   // a main variable that procedures see (Global)
  std::string symbol;     // globals: v_...
  int offset = 0;         // locals and parameters: offset from ebp
};

// The jump targets of an enclosing loop: Continue goes to cont and Break to end.
struct Loop {
  std::string cont, end;
  int depth = 0;  // stack words pushed by enclosing Selects when the loop began
};

std::string StripDollar(const std::string& name) {
  return !name.empty() && name.back() == '$' ? name.substr(0, name.size() - 1) : name;
}
// The lookup key of a name. The "$" is dropped, so "a$" and "a" mean the same variable, while the
// star of "*p" stays, so "*p" and "p" are two.
std::string VarKey(const std::string& name) { return Lower(StripDollar(name)); }

// The type as error messages show it.
const char* TypeName(TypeLetter t) {
  switch (t) {
    case 'b': return ".b (Byte)";
    case 'a': return ".a (Ascii)";
    case 'c': return ".c (Character)";
    case 'w': return ".w (Word)";
    case 'u': return ".u (Unicode)";
    case 'l': return ".l (Long)";
    case 'i': return ".i (Integer)";
    case 'f': return ".f (Float)";
    case 'd': return ".d (Double)";
    case 'q': return ".q (Quad)";
    case 's': return ".s (String)";
  }
  return "?";
}

// Types that can be declared and given storage, but whose values the code here does not load,
// store or calculate with.
bool Unsupported(TypeLetter t) { return t == 'f' || t == 'd' || t == 'q'; }
// Bytes of a stack slot on x86. Even a byte variable takes a whole dword, because slots are made
// by PUSH; doubles and quads take two.
int SlotBytes(TypeLetter t) { return t == 'd' || t == 'q' ? 8 : 4; }

// The declared type of a name: the letter, "$" for strings, else Integer.
TypeLetter DeclaredType(const std::string& name, TypeLetter written) {
  // A written letter wins over the "$". DeclareVar checks for itself that the two do not
  // contradict each other.
  if (written) return written;
  if (!name.empty() && name.back() == '$') return 's';
  return 'i';
}

class Generator {
 public:
  Generator(const Program& program, const FunctionCatalogue& functions, const CodegenOptions& options,
            CodegenResult* result, CompileError* error)
      : prog_(program), cat_(functions), opt_(options), res_(result), err_(error) {}

  bool Run();

 private:
  // Records the error and returns false, so that a caller can fail in one statement. A caller must
  // return at once, since a later Fail would overwrite the first message.
  bool Fail(int line, const std::string& message) {
    err_->line = line;
    err_->message = message;
    return false;
  }
  void Emit(const std::string& line) { out_->push_back(line); }
  // The prefix differs for the main program and each procedure, so the counter may restart at 1:
  // procedure 3 gets "l_p3_1", "l_p3_2". The suffix is a number, so it cannot meet the "end" label
  // that GenReturn jumps to.
  std::string NewLabel() { return label_prefix_ + std::to_string(++label_counter_); }
  void EmitLabel(const std::string& label) { Emit(label + ":"); }
  // Writes the source lines up to `line` as comments. region_ holds ascending 1-based line numbers
  // and echo_pos_ moves only forward, so a line is echoed once even when several statements share
  // it or a caller asks for an earlier line.
  void EchoUpTo(int line) {
    while (echo_pos_ < region_.size() && region_[echo_pos_] <= line) {
      Emit("; " + Trim(prog_.lines[static_cast<size_t>(region_[echo_pos_]) - 1]));
      ++echo_pos_;
    }
  }
  // The limit lies above any real line number, so whatever is left of the region comes out, such
  // as trailing comments and end keywords.
  void EchoRest() { EchoUpTo(1 << 30); }
  void UseExtern(const std::string& symbol) { externs_.insert(symbol); }
  // True for both later layouts; the joined one differs in where procedures are placed, not in the
  // code made here.
  bool Later() const { return opt_.layout != Layout::kOlder; }
  bool X64() const { return opt_.target == Target::kX86_64; }
  // Register and size names of the target: the accumulator, the second
  // operand, the third, the frame and stack pointers, the word size.
  const char* Ax() const { return X64() ? "rax" : "eax"; }
  const char* Cx() const { return X64() ? "rcx" : "ecx"; }
  const char* Dx() const { return X64() ? "rdx" : "edx"; }
  const char* Bp() const { return X64() ? "rbp" : "ebp"; }
  const char* Sp() const { return X64() ? "rsp" : "esp"; }
  const char* Word() const { return X64() ? "qword" : "dword"; }
  int WordBytes() const { return X64() ? 8 : 4; }
  // Stack bytes of a variable or parameter: every slot is a word on x86-64.
  int Slot(TypeLetter t) const { return X64() ? 8 : SlotBytes(t); }
  // The instruction that puts the address of a data label into the accumulator.
  std::string AddressOf(const std::string& symbol) const {
    // A bare label stands for its address and brackets for the memory there, so both forms load
    // the same address; they differ just in how each layout spells it.
    return Later() ? std::string("MOV ") + Ax() + "," + symbol : std::string("LEA ") + Ax() + ",[" + symbol + "]";
  }
  // Pushes and pops, counted: on x86-64 the stack must be 16-byte aligned at
  // every call, so the generator knows how many words it has pushed since
  // the aligned start of the code.
  void Push(const std::string& what) {
    // Emitting and counting belong together: a push written with plain Emit would leave depth_
    // wrong, and BeginCall would then misjudge the alignment.
    Emit("PUSH " + what);
    ++depth_;
  }
  void Pop(const std::string& reg) {
    Emit("POP " + reg);
    --depth_;
  }
  void PushZero() { Push(X64() ? "qword 0" : "dword 0"); }
  // x86-64: a function of a narrower type leaves the bits above its result
  // undefined; widen them as a load of that type would.
  void ExtendResult(TypeLetter t) {
    // Integers, strings and pointers already fill the register and need nothing. The unsigned
    // cases write eax, which clears the upper half of rax as well.
    switch (t) {
      case 'l': Emit("MOVSXD rax,eax"); break;
      case 'b': Emit("MOVSX rax,al"); break;
      case 'w': Emit("MOVSX rax,ax"); break;
      case 'a': Emit("MOVZX eax,al"); break;
      case 'u': Emit("MOVZX eax,ax"); break;
      case 'c': Emit(opt_.unicode ? "MOVZX eax,ax" : "MOVZX eax,al"); break;
      default: break;
    }
  }
  // BeginCall must come before the arguments are pushed, and EmitCall after them with the same
  // argument count and the padding BeginCall returned. Calls nested inside an argument make their
  // own pair.
  int BeginCall(size_t args);
  void EmitCall(const std::vector<std::string>& call, size_t args, int pad, int cdecl_bytes);
  bool GenProcedureAddress(const Expr& e);
  // Adds the library once, keeping the order of first use.
  void UseLibrary(const std::string& library) {
    if (std::find(res_->assembly.libraries.begin(), res_->assembly.libraries.end(), library) ==
        res_->assembly.libraries.end())
      res_->assembly.libraries.push_back(library);
  }
  bool ExplicitAt(int line) const {
    bool on = false;
    for (const auto& s : prog_.explicit_switches)
      if (s.first <= line) on = s.second;
    return on;
  }

  // Variables.
  bool DeclareVar(const std::string& name, TypeLetter written, Stmt::Kind how, int line, Var** out);
  bool FindVar(const Expr& e, bool assigning, Var** out);
  Var* FindArray(const std::string& key);
  std::string Operand(const Var& v) const;
  bool Load(const Var& v, int line);
  bool Store(const Var& v, int line);
  std::string GlobalSymbol(const std::string& key, int line, bool* ok);

  // Code.
  bool GenBlock(const Block& block);
  bool GenStmt(const Stmt& s);
  bool GenIf(const Stmt& s);
  bool GenLoopBody(const Block& body, const Loop& loop);
  bool GenWhile(const Stmt& s);
  bool GenRepeat(const Stmt& s);
  bool GenFor(const Stmt& s);
  bool GenLoopExit(const Stmt& s);
  bool GenReturn(const Stmt& s);
  bool GenEnd(const Stmt& s);
  bool GenDecls(const Stmt& s);
  bool GenDim(const Stmt& s);
  bool GenSelect(const Stmt& s);
  bool GenCaseTest(const SelectCase& c, const std::string& body);
  bool GenExpr(const Expr& e, ValType* type);
  void GenStringLiteral(const std::string& text);
  bool GenAddress(const Expr& e);
  bool GenUnary(const Expr& e);
  bool GenBinary(const Expr& e);
  bool GenShortCircuit(const Expr& e);
  bool GenOperands(const Expr& e);
  bool EmitOperation(const Expr& e);
  bool GenInt(const Expr& e, const char* what);
  bool GenCondition(const Expr& e, const std::string& false_label);
  bool GenCall(const Expr& e, ValType* type, bool as_statement);
  bool GenElementRead(const Var& arr, const Expr& e, ValType* type);
  bool GenProcedureCall(size_t index, const Expr& e, bool as_statement, ValType* type);
  bool GenImportCall(const ImportFunction& f, const Expr& e, bool as_statement, ValType* type);
  bool GenFunctionCall(const KnownFunction& kf, const Expr& e, bool as_statement, ValType* type);
  bool PushFunctionArguments(const KnownFunction& kf, const Expr& e, size_t count, int* bytes);
  void WidenLibraryResult(uint8_t type);
  bool GenElementAddress(const Var& arr, const Expr& index, int line);
  bool GenAssign(const Stmt& s);
  bool GenStoreValue(const Var& v, const Expr& value, const std::string& name, int line);
  bool PushArrayArgument(const Expr& arg, bool base_address, const std::string& callee, int index);
  bool PushParams(const std::vector<Param>& params, const Expr& call, const std::string& callee, bool arrays,
                  int* bytes);
  bool PushScalar(const Expr& arg, bool want_string, const std::string& callee, size_t index);
  bool CallResult(TypeLetter written, const std::string& callee, int line, bool as_statement, ValType* type);
  bool GenProcedure(size_t index);
  bool IndexCallables();
  bool GenMainProgram(std::vector<std::string>* main_code);
  void CollectUserLibraries();
  void AssembleMain(const std::vector<std::string>& main_code);
  void LayOutStorage();

  const Program& prog_;
  const FunctionCatalogue& cat_;
  const CodegenOptions& opt_;
  CodegenResult* res_;
  CompileError* err_;

  // Where Emit appends. It points at a list owned by the caller of the current part, so it must be
  // set before any code is generated and is stale once that part is done.
  std::vector<std::string>* out_ = nullptr;
  std::string label_prefix_;
  int label_counter_ = 0;
  // The source lines that belong to the part being translated, in ascending order; echo_pos_ is
  // the next one to echo.
  std::vector<int> region_;
  size_t echo_pos_ = 0;

  std::map<std::string, Var> globals_;
  std::vector<std::string> global_order_;
  std::vector<std::string> statics_;    // symbols of the procedures' Static variables, in order
  std::vector<int64_t> static_values_;  // their initial values
  // Arrays live apart from plain variables, so a name with brackets and one without are looked up
  // in different places. Their symbols still share symbols_.
  std::map<std::string, Var> arrays_;
  std::vector<std::string> array_order_;
  // Number of elements, which is one more than the last index written in Dim.
  std::map<std::string, int64_t> array_sizes_;
  // Every assembly symbol handed out for a variable or array, to catch two names that would become
  // the same label.
  std::set<std::string> symbols_;
  std::map<std::string, Var> locals_;
  // Bytes in use below the frame pointer, including the stored register parameters on x86-64.
  // GenProcedure turns the final value into the pushes of the prologue.
  int local_bytes_ = 0;
  // The procedure being translated, or null in the main program. Scoping, recursion and the way
  // End leaves the program depend on it.
  const Procedure* proc_ = nullptr;
  size_t proc_number_ = 0;
  std::vector<Loop> loops_;
  // Words held by open Select statements. It is kept apart from depth_, which counts all pushes,
  // because Break and Continue must drop just the Select values.
  int stack_depth_ = 0;
  int depth_ = 0;  // words pushed since the aligned start of the code

  std::map<std::string, size_t> procs_;  // by Scoped(lower-cased name)
  // The module whose code is generated (lower-cased), empty outside; its
  // procedures and globals are found under Scoped keys.
  std::string module_;
  std::string Scoped(const std::string& key) const { return module_.empty() ? key : module_ + "::" + key; }
  // Module globals are named as the compiler names them: "module.v_name".
  std::string ModulePrefix() const { return module_.empty() ? std::string() : module_ + "."; }
  std::map<std::string, const ImportFunction*> imports_;
  std::map<std::string, std::string> strings_;
  std::set<std::string> externs_;
  std::vector<std::string> direct_user_libraries_;
};

std::string Generator::GlobalSymbol(const std::string& key, int line, bool* ok) {
  // As the compiler names them: "p_" for a pointer, "v_" for the others.
  std::string symbol = ModulePrefix() + (key[0] == '*' ? "p_" + key.substr(1) : "v_" + key);
  *ok = symbols_.insert(symbol).second;
  if (!*ok) Fail(line, "The name '" + key + "' clashes with another variable or array of the program");
  return symbol;
}

bool Generator::DeclareVar(const std::string& name, TypeLetter written, Stmt::Kind how, int line, Var** out) {
  std::string key = VarKey(name);
  TypeLetter type = DeclaredType(name, written);
  if (!StripDollar(name).empty() && name.back() == '$' && written && written != 's')
    return Fail(line, "A name ending in '$' is a string: " + name);
  bool local = proc_ != nullptr;
  std::map<std::string, Var>& scope = local ? locals_ : globals_;
  const std::string scope_key = local ? key : Scoped(key);
  auto it = scope.find(scope_key);
  if (it != scope.end()) {
    Var& v = it->second;
    if ((written || name.back() == '$') && v.type != type)
      return Fail(line, "Variable " + name + " is already declared with the type " + TypeName(v.type));
    if (v.kind == Var::kParam && how == Stmt::kProtected)
      return Fail(line, "Protected " + name + " has the name of a parameter");
    if (how == Stmt::kGlobal) v.visible = true;
    *out = &v;
    return true;
  }
  Var v;
  v.name = name;
  v.type = type;
  if (local && how == Stmt::kStatic) {
    // Kept between calls: storage of the program named after the procedure
    // ("so_" + procedure + ".v_" + name), seen only by the procedure.
    bool ok;
    v.kind = Var::kGlobal;
    const std::string plain = key[0] == '*' ? "p_" + key.substr(1) : "v_" + key;
    v.symbol = ModulePrefix() + "so_" + Lower(proc_->name) + "." + plain;
    ok = symbols_.insert(v.symbol).second;
    if (!ok) return Fail(line, "Static " + name + " is already declared");
    statics_.push_back(v.symbol);
    static_values_.push_back(0);
    *out = &(scope[key] = v);
    return true;
  }
  if (local) {
    v.kind = Var::kLocal;
    local_bytes_ += Slot(type);
    v.offset = -local_bytes_;
  } else {
    bool ok;
    v.kind = Var::kGlobal;
    v.symbol = GlobalSymbol(key, line, &ok);
    if (!ok) return false;
    v.visible = how == Stmt::kGlobal;
    global_order_.push_back(scope_key);
  }
  *out = &(scope[scope_key] = v);
  return true;
}

bool Generator::FindVar(const Expr& e, bool assigning, Var** out) {
  std::string key = VarKey(e.text);
  Var* found = nullptr;
  if (proc_) {
    auto it = locals_.find(key);
    if (it != locals_.end()) found = &it->second;
    if (!found) {
      auto g = globals_.find(Scoped(key));
      if (g != globals_.end() && g->second.visible) found = &g->second;
    }
  } else {
    auto g = globals_.find(Scoped(key));
    if (g != globals_.end()) found = &g->second;
  }
  if (found) {
    if (e.type && e.type != found->type)
      return Fail(e.line, "Variable " + e.text + " is already declared with the type " + TypeName(found->type));
    if (e.text.back() == '$' && found->type != 's')
      return Fail(e.line, "Variable " + StripDollar(e.text) + " is not a string");
    if (found->array || found->list)
      return Fail(e.line, std::string(found->array ? "Array " : "List ") + e.text +
                              " needs its brackets: " + StripDollar(e.text) + "()");
    *out = found;
    return true;
  }
  if (ExplicitAt(e.line)) return Fail(e.line, "Variable not declared (EnableExplicit): " + e.text);
  (void)assigning;
  return DeclareVar(e.text, e.type, Stmt::kDefine, e.line, out);
}

Var* Generator::FindArray(const std::string& key) {
  if (proc_) {
    auto it = locals_.find(key);
    if (it != locals_.end() && (it->second.array || it->second.list)) return &it->second;
    if (it != locals_.end()) return nullptr;
  }
  // A module sees no array of the main program (and has none of its own).
  if (!module_.empty()) return nullptr;
  auto a = arrays_.find(key);
  return a == arrays_.end() ? nullptr : &a->second;
}

std::string Generator::Operand(const Var& v) const {
  if (v.kind == Var::kGlobal) return "[" + v.symbol + "]";
  // The number brings its own minus sign, as in "[ebp-4]", while a positive offset needs the plus
  // written, as in "[ebp+8]".
  return v.offset < 0 ? std::string("[") + Bp() + std::to_string(v.offset) + "]"
                      : std::string("[") + Bp() + "+" + std::to_string(v.offset) + "]";
}

// Loads a variable and widens it to the whole accumulator, because later arithmetic and
// comparisons work on the full register. Signed types copy the sign and unsigned ones fill with
// zeros: a byte holding 255 in memory reads as -1 for ".b" and as 255 for ".a". For a string the
// address of its text is loaded.
bool Generator::Load(const Var& v, int line) {
  if (Unsupported(v.type))
    return Fail(line, "Variables of type " + std::string(TypeName(v.type)) + " are not supported in code: " + v.name);
  std::string op = Operand(v);
  if (X64()) {
    switch (v.type) {
      case 'b': Emit("MOVSX rax,byte " + op); break;
      case 'a': Emit("MOVZX rax,byte " + op); break;
      case 'c': Emit(std::string("MOVZX rax,") + (opt_.unicode ? "word " : "byte ") + op); break;
      case 'w': Emit("MOVSX rax,word " + op); break;
      case 'u': Emit("MOVZX rax,word " + op); break;
      // A long is half a register here, so its sign must be spread over the upper 32 bits; on x86
      // it fills the register and takes the default case.
      case 'l': Emit("MOVSXD rax,dword " + op); break;
      default: Emit("MOV rax,qword " + op); break;
    }
    return true;
  }
  switch (v.type) {
    case 'b': Emit("MOVSX eax,byte " + op); break;
    case 'a': Emit("MOVZX eax,byte " + op); break;
    case 'c': Emit(std::string("MOVZX eax,") + (opt_.unicode ? "word " : "byte ") + op); break;
    case 'w': Emit("MOVSX eax,word " + op); break;
    case 'u': Emit("MOVZX eax,word " + op); break;
    default: Emit("MOV eax,dword " + op); break;
  }
  return true;
}

// Writes as many low bits of the accumulator as the type holds, so larger values wrap: 300 stored
// in a byte leaves 44. The operand size keeps neighbouring variables untouched.
bool Generator::Store(const Var& v, int line) {
  if (Unsupported(v.type))
    return Fail(line, "Variables of type " + std::string(TypeName(v.type)) + " are not supported in code: " + v.name);
  std::string op = Operand(v);
  switch (v.type) {
    case 'b':
    case 'a': Emit("MOV byte " + op + ",al"); break;
    case 'c': Emit(opt_.unicode ? "MOV word " + op + ",ax" : "MOV byte " + op + ",al"); break;
    case 'w':
    case 'u': Emit("MOV word " + op + ",ax"); break;
    case 'l': Emit("MOV dword " + op + ",eax"); break;
    default: Emit(std::string("MOV ") + Word() + " " + op + "," + Ax()); break;
  }
  return true;
}

// Generates an expression that has to be a number; `what` becomes the start of the error message.
bool Generator::GenInt(const Expr& e, const char* what) {
  ValType t;
  if (!GenExpr(e, &t)) return false;
  if (t != ValType::kInt) return Fail(e.line, std::string(what) + " must be a number, not a string");
  return true;
}

bool Generator::GenCondition(const Expr& e, const std::string& false_label) {
  if (!GenInt(e, "A condition")) return false;
  // TEST sets the zero flag only for a value of 0, so any other number, negative ones included,
  // counts as true.
  Emit(std::string("TEST ") + Ax() + "," + Ax());
  Emit("JE " + false_label);
  return true;
}

// Leaves the address of the element's array base in ecx and the index in
// eax; the caller scales the index by the element size.
bool Generator::GenElementAddress(const Var& arr, const Expr& index, int line) {
  if (arr.list) return Fail(line, "Lists are not supported: " + arr.name + "()");
  // The index comes first because evaluating it may use ecx; the base is loaded once nothing else
  // can overwrite it.
  if (!GenInt(index, "An array index")) return false;
  const std::string load = std::string("MOV ") + Cx() + "," + Word() + " ";
  if (arr.kind == Var::kGlobal) {
    Emit(load + "[" + arr.symbol + "]");
  } else {
    // An array parameter holds the address of the caller's cell, not of the elements, so it takes
    // two loads: the cell's address, then the base stored in it.
    Emit(load + Operand(arr));
    Emit(load + "[" + Cx() + "]");
  }
  return true;
}

namespace {
// Bytes of an array element. On x86-64 an Integer, a string and a pointer
// take a quad.
int ElementSize(TypeLetter t, bool unicode, bool x64) {
  // On x86 doubles and quads fall through to 4 below; LayOutStorage makes up for that when it
  // reserves their space.
  if (x64 && (t == 'i' || t == 's' || t == 'q' || t == 'd')) return 8;
  return t == 'b' || t == 'a' || (t == 'c' && !unicode) ? 1 : t == 'w' || t == 'u' || t == 'c' ? 2 : 4;
}
// Element operand for an index in the accumulator and a base in ecx / rcx.
std::string ElementOperand(TypeLetter t, bool unicode, bool x64) {
  // Builds for example "dword [ecx+eax*4]" for a long on x86 and "byte [rcx+rax]" for a byte. The
  // sizes 1, 2, 4 and 8 are exactly the scales the processor can apply in an address, so no
  // multiplication is needed.
  int size = ElementSize(t, unicode, x64);
  std::string scale = size == 1 ? "" : "*" + std::to_string(size);
  const char* width = size == 1 ? "byte" : size == 2 ? "word" : size == 4 ? "dword" : "qword";
  return std::string(width) + (x64 ? " [rcx+rax" : " [ecx+eax") + scale + "]";
}
}  // namespace

// Pushes an array in one of two forms. Procedures get the address of the cell (base_address
// false), which is what GenElementAddress expects of a parameter; library functions get the
// address of the elements themselves.
bool Generator::PushArrayArgument(const Expr& arg, bool base_address, const std::string& callee, int index) {
  std::string name;
  // "name()" is parsed as a call without arguments, so that form is accepted here along with the
  // bare name.
  if (arg.kind == Expr::kCall && arg.args.empty()) name = arg.text;
  else if (arg.kind == Expr::kName) name = arg.text;
  Var* arr = name.empty() ? nullptr : FindArray(VarKey(name));
  if (!arr || !arr->array)
    return Fail(arg.line, "Parameter " + std::to_string(index) + " of " + callee + "() must be an array, written name()");
  const std::string load = std::string("MOV ") + Ax() + "," + Word() + " ";
  if (arr->kind == Var::kGlobal) {
    if (base_address) Emit(load + "[" + arr->symbol + "]");
    else Emit(AddressOf(arr->symbol));
  } else {
    // An array parameter holds the address of the cell with the base.
    Emit(load + Operand(*arr));
    if (base_address) Emit(load + "[" + Ax() + "]");
  }
  Push(Ax());
  return true;
}

// Pushes the arguments from last to first, so the first ends on top of the stack, where EmitCall
// and the x86 parameter offsets expect it. It follows that argument expressions also run from
// right to left. `bytes` gets the size of all parameters, defaults included, for the caller's
// clean-up.
bool Generator::PushParams(const std::vector<Param>& params, const Expr& call, const std::string& callee,
                           bool arrays, int* bytes) {
  *bytes = 0;
  const std::vector<ExprPtr>& args = call.args;
  int line = call.line;
  if (args.size() > params.size())
    return Fail(line, "Too many parameters for " + callee + "(): " + std::to_string(params.size()) + " expected");
  // The index is unsigned, so it is tested before it is decremented; a plain i >= 0 would hold
  // forever.
  for (size_t i = params.size(); i-- > 0;) {
    const Param& param = params[i];
    TypeLetter pt = DeclaredType(param.name, param.type);
    *bytes += param.is_array || param.is_list ? WordBytes() : Slot(pt);
    if (param.is_list || (param.is_array && !arrays))
      return Fail(line, "Parameter " + param.text + " of " + callee + "() is not supported in calls");
    if (i >= args.size() && !param.default_value)
      return Fail(line, "Not enough parameters for " + callee + "(): " + std::to_string(params.size()) + " expected");
    if (param.is_array) {
      if (!PushArrayArgument(*args[i], false, callee, static_cast<int>(i) + 1)) return false;
      continue;
    }
    if (Unsupported(pt))
      return Fail(line, "Parameter " + param.text + " of " + callee + "() has the type " + TypeName(pt) +
                            ", which is not supported in calls");
    // A left-out argument is generated from the default expression again at each call, so the
    // callee finds its full set of parameters.
    const Expr& arg = i < args.size() ? *args[i] : *param.default_value;
    if (!PushScalar(arg, pt == 's', callee, i + 1)) return false;
  }
  return true;
}

// Evaluates one argument, checks that it is a string or a number as required, and pushes it as one
// word.
bool Generator::PushScalar(const Expr& arg, bool want_string, const std::string& callee, size_t index) {
  ValType at;
  if (!GenExpr(arg, &at)) return false;
  if (want_string != (at == ValType::kStr))
    return Fail(arg.line, "Parameter " + std::to_string(index) + " of " + callee + "() must be " +
                              (want_string ? "a string" : "a number"));
  Push(Ax());
  return true;
}

bool Generator::CallResult(TypeLetter written, const std::string& callee, int line, bool as_statement,
                           ValType* type) {
  // No return letter means Integer. A result that is dropped may be of an unsupported type, since
  // nothing reads it.
  TypeLetter rt = DeclaredType("", written);
  if (Unsupported(rt) && !as_statement)
    return Fail(line, callee + "() returns " + TypeName(rt) + ", which is not supported in expressions");
  if (X64() && !as_statement) ExtendResult(rt);
  *type = rt == 's' ? ValType::kStr : ValType::kInt;
  return true;
}

// A name followed by brackets: an array element, a procedure of the program,
// an imported function or a function of a library, in that order.
bool Generator::GenCall(const Expr& e, ValType* type, bool as_statement) {
  std::string key = VarKey(e.text);
  *type = ValType::kInt;
  if (Var* arr = FindArray(key)) {
    if (as_statement) return Fail(e.line, "Syntax error: " + e.text + "() is an array, not a procedure");
    return GenElementRead(*arr, e, type);
  }
  auto pit = procs_.find(Scoped(key));
  if (pit != procs_.end()) return GenProcedureCall(pit->second, e, as_statement, type);
  auto iit = imports_.find(key);
  if (iit != imports_.end()) return GenImportCall(*iit->second, e, as_statement, type);
  const KnownFunction* kf = cat_.Find(key);
  if (!kf) return Fail(e.line, StripDollar(e.text) + "() is not a function, array, list or procedure");
  return GenFunctionCall(*kf, e, as_statement, type);
}

bool Generator::GenElementRead(const Var& arr, const Expr& e, ValType* type) {
  if (e.args.size() != 1) return Fail(e.line, "Array " + e.text + "() takes exactly one index");
  if (!GenElementAddress(arr, *e.args[0], e.line)) return false;
  TypeLetter t = arr.type;
  if (Unsupported(t))
    return Fail(e.line, "Arrays of type " + std::string(TypeName(t)) + " are not supported in code");
  // An element as wide as the register is simply moved. On x86-64 a long needs MOVSXD, as MOVSX
  // takes no dword source, and narrower elements are widened by sign or with zeros according to
  // the type.
  int size = ElementSize(t, opt_.unicode, X64());
  std::string op = ElementOperand(t, opt_.unicode, X64());
  bool sign = t == 'b' || t == 'w';
  if (size == WordBytes())
    Emit(std::string("MOV ") + Ax() + "," + op);
  else if (size == 4)
    Emit("MOVSXD rax," + op);
  else
    Emit(std::string(sign ? "MOVSX " : "MOVZX ") + Ax() + "," + op);
  *type = t == 's' ? ValType::kStr : ValType::kInt;
  return true;
}

// Calls a procedure of the program by its number, so the call may come before the definition in
// the source.
bool Generator::GenProcedureCall(size_t index, const Expr& e, bool as_statement, ValType* type) {
  const Procedure& p = prog_.procedures[index];
  int bytes;
  int pad = BeginCall(p.params.size());
  if (!PushParams(p.params, e, p.name, true, &bytes)) return false;
  std::string label = "_Procedure" + std::to_string(index);
  // A procedure calling itself goes through the accumulator: a direct CALL of its own label inside
  // its block would be taken for a reference to another one. The argument registers are filled
  // before this code runs, and the accumulator is not one of them.
  if (&p == proc_)
    EmitCall({std::string("MOV ") + Ax() + "," + label, std::string("CALL ") + Ax()}, p.params.size(), pad,
             0);
  else
    EmitCall({"CALL " + label}, p.params.size(), pad, 0);
  // EmitCall was given 0 bytes, so the clean-up of a CDecl procedure happens here. On x86-64
  // EmitCall has already removed what was left on the stack.
  if (!X64() && p.cdecl() && bytes) Emit("ADD esp," + std::to_string(bytes));
  return CallResult(p.return_type, p.name, e.line, as_statement, type);
}

bool Generator::GenImportCall(const ImportFunction& f, const Expr& e, bool as_statement, ValType* type) {
  int bytes;
  int pad = BeginCall(f.params.size());
  if (!PushParams(f.params, e, f.name, false, &bytes)) return false;
  // The linker symbol may differ from the name the program uses, so the extern and the CALL take
  // the symbol.
  UseExtern(f.symbol);
  // A C function may take variable arguments: al says how many of them
  // are in vector registers (none).
  if (X64())
    EmitCall({"XOR eax,eax", "CALL " + f.symbol}, f.params.size(), pad, 0);
  else
    EmitCall({"CALL " + f.symbol}, f.params.size(), pad, f.cdecl ? bytes : 0);
  return CallResult(f.return_type, f.name, e.line, as_statement, type);
}

// A function of the runtime or of an installed user library, which links
// that library in. A command with bracket groups is a chain of functions
// (PB_Name, PB_Name2, ...): the number of arguments picks one, which gets
// exactly those arguments.
bool Generator::GenFunctionCall(const KnownFunction& kf, const Expr& e, bool as_statement, ValType* type) {
  if (!kf.available)
    return Fail(e.line, kf.name + "() (library " + kf.library + ") is not available in the stand-in runtime");
  const std::vector<size_t> counts = standin::ChainArgumentCounts(kf.params);
  size_t place = counts.size();
  for (size_t k = 0; k < counts.size(); ++k)
    if (counts[k] == e.args.size()) place = k;
  if (place == counts.size()) {
    std::string expected;
    for (size_t k = 0; k < counts.size(); ++k)
      expected += (k == 0 ? "" : k + 1 == counts.size() ? " or " : ", ") + std::to_string(counts[k]);
    const char* what = e.args.size() > counts.back()    ? "Too many"
                       : e.args.size() < counts.front() ? "Not enough"
                                                        : "Incorrect number of";
    return Fail(e.line, std::string(what) + " parameters for " + kf.name + "(): " + expected + " expected");
  }
  const uint8_t ret = kf.return_type;
  if (ret == standin::kTypeFloat || ret == standin::kTypeDouble || (ret == standin::kTypeQuad && !X64()))
    return Fail(e.line, kf.name + "() returns a " + standin::TypeWord(ret) + ", which is not supported" +
                            (ret == standin::kTypeQuad ? " on x86" : ""));
  if (ret == standin::kTypeNone && !as_statement)
    return Fail(e.line, kf.name + "() returns nothing and cannot be used in an expression");
  const size_t args = counts[place];
  const std::string symbol = standin::ChainSymbol(kf.name, place);
  int bytes;
  int pad = BeginCall(args);
  if (!PushFunctionArguments(kf, e, args, &bytes)) return false;
  UseExtern(symbol);
  UseLibrary(kf.library);
  if (kf.user_library && std::find(direct_user_libraries_.begin(), direct_user_libraries_.end(),
                                   kf.library) == direct_user_libraries_.end())
    direct_user_libraries_.push_back(kf.library);
  size_t on_stack = args;
  if (kf.first_in_eax && !X64() && args > 0) {
    Pop("eax");
    --on_stack;
    bytes -= 4;
  }
  const std::string call =
      kf.indirect ? std::string("CALL ") + Word() + " [" + symbol + "]" : "CALL " + symbol;
  EmitCall({call}, on_stack, pad, kf.cdecl ? bytes : 0);
  if (!as_statement) WidenLibraryResult(ret);
  *type = ret == standin::kTypeString ? ValType::kStr : ValType::kInt;
  return true;
}

// A result keeps the bits of its type's size, sign-extended (a Character
// zero-extended) to the accumulator: what lies above them is not the
// function's.
void Generator::WidenLibraryResult(uint8_t type) {
  switch (type) {
    case standin::kTypeLong:
      if (X64()) Emit("MOVSXD rax,eax");
      break;
    case standin::kTypeByte:
      Emit(X64() ? "MOVSX rax,al" : "MOVSX eax,al");
      break;
    case standin::kTypeWord:
      Emit(X64() ? "MOVSX rax,ax" : "MOVSX eax,ax");
      break;
    case standin::kTypeCharacter:
      ExtendResult('c');
      break;
    default:
      break;  // Quad, String and the word-sized types as they are
  }
}

// Pushes the first `count` arguments of a library function, the last first.
// `bytes` gets their size on the x86 stack.
bool Generator::PushFunctionArguments(const KnownFunction& kf, const Expr& e, size_t count, int* bytes) {
  *bytes = 0;
  for (size_t i = count; i-- > 0;) {
    const uint8_t code = kf.params[i] & standin::kTypeCodeMask;
    *bytes += 4;
    if (code == standin::kTypeArray) {
      if (!PushArrayArgument(*e.args[i], true, kf.name, static_cast<int>(i) + 1)) return false;
      continue;
    }
    if (code == standin::kTypeLinkedList || code == standin::kTypeFloat || code == standin::kTypeDouble ||
        (code == standin::kTypeQuad && !X64()))
      return Fail(e.line, "Parameter " + std::to_string(i + 1) + " of " + kf.name + "() is a " +
                              standin::TypeWord(code) + ", which is not supported" +
                              (code == standin::kTypeQuad ? " on x86" : ""));
    if (code == standin::kTypeString && opt_.unicode && !kf.user_library)
      return Fail(e.line, kf.name + "() reads its string as bytes and is not supported in Unicode mode (-u)");
    if (code == standin::kTypeAny) {
      // Passed as it is: a number, or the address of a string.
      ValType at;
      if (!GenExpr(*e.args[i], &at)) return false;
      Push(Ax());
      continue;
    }
    if (!PushScalar(*e.args[i], code == standin::kTypeString, kf.name, i + 1)) return false;
  }
  return true;
}

bool Generator::GenProcedureAddress(const Expr& e) {
  auto it = procs_.find(Scoped(Lower(e.text)));
  if (it == procs_.end()) return Fail(e.line, "@" + e.text + "() needs a procedure of this program: " + e.text);
  std::string label = "_Procedure" + std::to_string(it->second);
  if (!proc_ || it->second == proc_number_) {
    // The main program is never cut apart, and a procedure may name its own
    // label in an operand (only a CALL of it would be taken for a reference).
    Emit(std::string("MOV ") + Ax() + "," + label);
    return true;
  }
  std::string table = NewLabel(), after = NewLabel();
  Emit("JMP " + after);
  EmitLabel(table);
  Emit((X64() ? "dq " : "dd ") + label);
  EmitLabel(after);
  // Through a register: a label in brackets would be taken for an outside
  // symbol even though the block defines it.
  Emit(std::string("MOV ") + Ax() + "," + table);
  Emit(std::string("MOV ") + Ax() + "," + Word() + " [" + Ax() + "]");
  return true;
}

// Generates any expression, leaves its value in the accumulator and stores its kind in `type`.
// Other registers may be overwritten, so a caller that needs a value afterwards must push it
// first. Pushes made on the way are balanced again by the end.
bool Generator::GenExpr(const Expr& e, ValType* type) {
  *type = ValType::kInt;
  switch (e.kind) {
    case Expr::kNumber:
      if (X64()) Emit("MOV rax," + std::to_string(e.value));
      else Emit("MOV eax," + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(e.value))));
      return true;
    case Expr::kFloat:
      return Fail(e.line, "Floating-point numbers are not supported: " + e.text);
    case Expr::kString:
      GenStringLiteral(e.text);
      *type = ValType::kStr;
      return true;
    case Expr::kName: {
      Var* v;
      if (!FindVar(e, false, &v) || !Load(*v, e.line)) return false;
      *type = v->type == 's' ? ValType::kStr : ValType::kInt;
      return true;
    }
    case Expr::kAddressOf:
      return GenAddress(e);
    case Expr::kCall:
      return GenCall(e, type, false);
    case Expr::kUnary:
      return GenUnary(e);
    case Expr::kBinary:
      break;
  }
  return GenBinary(e);
}

// Each distinct text is one "_S<n>" data line, shared by all its uses.
void Generator::GenStringLiteral(const std::string& text) {
  auto it = strings_.find(text);
  std::string label;
  if (it == strings_.end()) {
    // The size is read before the new entry goes in, so the first text becomes "_S1", the second
    // "_S2".
    label = "_S" + std::to_string(strings_.size() + 1);
    strings_[text] = label;
    res_->assembly.data.push_back(StringDataLine(label, text, opt_.unicode, Later() ? '"' : '\''));
  } else {
    label = it->second;
  }
  Emit(std::string("MOV ") + Ax() + "," + label);
}

// @name, @name$ and @Procedure().
bool Generator::GenAddress(const Expr& e) {
  const Expr& name = *e.args[0];
  // A name with brackets after @ is taken as a procedure, not as an array element.
  if (name.kind == Expr::kCall) return GenProcedureAddress(name);
  Var* v;
  if (!FindVar(name, false, &v)) return false;
  if (v->type == 's') return Load(*v, e.line);  // @a$ is the address of the text
  // A local has no label; its address is worked out from the frame pointer and is valid just while
  // the procedure runs.
  Emit(v->kind == Var::kGlobal ? AddressOf(v->symbol) : std::string("LEA ") + Ax() + "," + Operand(*v));
  return true;
}

bool Generator::GenUnary(const Expr& e) {
  int64_t folded;
  if (EvaluateConstant(e, &folded, X64())) {
    Emit(std::string("MOV ") + Ax() + "," + std::to_string(folded));
    return true;
  }
  if (!GenInt(*e.args[0], ("The operand of " + e.text).c_str())) return false;
  if (e.text == "-") Emit(std::string("NEG ") + Ax());
  else if (e.text == "~") Emit(std::string("NOT ") + Ax());
  else {
    Emit(std::string("TEST ") + Ax() + "," + Ax());
    Emit("SETE al");
    Emit("MOVZX eax,al");
  }
  return true;
}

// A binary operation on numbers; its result is a number too.
bool Generator::GenBinary(const Expr& e) {
  const std::string& op = e.text;
  int64_t folded;
  if (EvaluateConstant(e, &folded, X64())) {
    Emit(std::string("MOV ") + Ax() + "," + std::to_string(folded));
    return true;
  }
  int64_t divisor;
  if ((op == "/" || op == "%") && EvaluateConstant(*e.args[1], &divisor, X64()) && divisor == 0)
    return Fail(e.line, "Division by zero");
  if (op == "And" || op == "Or") return GenShortCircuit(e);
  if (!GenOperands(e)) return false;
  return EmitOperation(e);
}

// And / Or: the right operand is evaluated only when the left one leaves
// the result open.
bool Generator::GenShortCircuit(const Expr& e) {
  const std::string test_ax = std::string("TEST ") + Ax() + "," + Ax();
  // Both paths reach this label with the flags of the last TEST still set, and SETNE turns them
  // into 0 or 1. "0 And x" jumps with the zero flag set and gives 0; "3 Or x" jumps with it clear
  // and gives 1; otherwise the right operand decides. Nothing that changes flags may be put
  // between a TEST and the SETNE.
  std::string done = NewLabel();
  if (!GenInt(*e.args[0], "An operand of And/Or")) return false;
  Emit(test_ax);
  Emit(e.text == "And" ? "JE " + done : "JNE " + done);
  if (!GenInt(*e.args[1], "An operand of And/Or")) return false;
  Emit(test_ax);
  EmitLabel(done);
  Emit("SETNE al");
  Emit("MOVZX eax,al");
  return true;
}

// The left operand in the accumulator and the right one in ecx / rcx; a
// constant right operand is loaded directly instead of through the stack.
bool Generator::GenOperands(const Expr& e) {
  const std::string& op = e.text;
  const std::string ax = Ax(), cx = Cx();
  ValType lt, rt;
  int64_t constant;
  if (!GenExpr(*e.args[0], &lt)) return false;
  bool constant_rhs = EvaluateConstant(*e.args[1], &constant, X64());
  if (constant_rhs) {
    rt = ValType::kInt;
  } else {
    Push(ax);
    if (!GenExpr(*e.args[1], &rt)) return false;
  }
  if (lt == ValType::kStr || rt == ValType::kStr) {
    if (op == "+") return Fail(e.line, "String concatenation is not supported");
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
      return Fail(e.line, "String comparison is not supported");
    return Fail(e.line, "The operator " + op + " needs numbers, not strings");
  }
  if (constant_rhs) {
    Emit("MOV " + cx + "," + std::to_string(constant));
  } else {
    Emit("MOV " + cx + "," + ax);
    Pop(ax);
  }
  return true;
}

// The instructions of operator `e.text` on the operands GenOperands left.
bool Generator::EmitOperation(const Expr& e) {
  const std::string& op = e.text;
  const std::string ax = Ax(), cx = Cx();
  const std::string operands = ax + "," + cx;
  if (op == "+") Emit("ADD " + operands);
  else if (op == "-") Emit("SUB " + operands);
  else if (op == "*") Emit("IMUL " + operands);
  else if (op == "/" || op == "%") {
    // IDIV divides the pair edx:eax (rdx:rax), so the sign of the left operand must first be
    // spread into the upper half. The quotient lands in the accumulator and the remainder in edx /
    // rdx, rounded toward zero: -7 / 2 gives -3, and -7 % 2 gives -1.
    Emit(X64() ? "CQO" : "CDQ");
    Emit("IDIV " + cx);
    if (op == "%") Emit("MOV " + ax + "," + Dx());
  } else if (op == "&") Emit("AND " + operands);
  else if (op == "|") Emit("OR " + operands);
  else if (op == "!") Emit("XOR " + operands);
  else if (op == "<<") Emit("SHL " + ax + ",cl");
  else if (op == ">>") Emit("SAR " + ax + ",cl");
  else if (op == "XOr") {
    // Each side is reduced to 0 or 1 before the XOR, as this operator asks for truth and not for
    // bits: 2 XOr 4 gives 0, while the bitwise "!" gives 6.
    Emit("TEST " + ax + "," + ax);
    Emit("SETNE al");
    Emit("TEST " + cx + "," + cx);
    Emit("SETNE cl");
    Emit("XOR al,cl");
    Emit("MOVZX eax,al");
  } else {
    // The comparisons are signed and yield 0 or 1, so a condition and an ordinary number can be
    // mixed freely.
    static const std::map<std::string, std::string> kSet = {{"=", "SETE"},  {"<>", "SETNE"}, {"<", "SETL"},
                                                            {">", "SETG"},  {"<=", "SETLE"}, {">=", "SETGE"}};
    auto it = kSet.find(op);
    if (it == kSet.end()) return Fail(e.line, "Unknown operator " + op);
    Emit("CMP " + operands);
    Emit(it->second + " al");
    Emit("MOVZX eax,al");
  }
  return true;
}

bool Generator::GenAssign(const Stmt& s) {
  const Expr& target = *s.target;
  if (target.kind == Expr::kCall) {
    Var* arr = FindArray(VarKey(target.text));
    if (!arr) return Fail(s.line, "Cannot assign to " + target.text + "(): it is not an array");
    if (target.args.size() != 1) return Fail(s.line, "Array " + target.text + "() takes exactly one index");
    if (Unsupported(arr->type))
      return Fail(s.line, "Arrays of type " + std::string(TypeName(arr->type)) + " are not supported in code");
    ValType vt;
    // The value is generated before the index, so calls in it run first. It then waits on the
    // stack, because the index needs the accumulator and ecx, and a division in it would use edx
    // as well.
    if (!GenExpr(*s.value, &vt)) return false;
    if ((arr->type == 's') != (vt == ValType::kStr))
      return Fail(s.line, std::string("Array ") + arr->name + "() holds " + (arr->type == 's' ? "strings" : "numbers"));
    Push(Ax());
    if (!GenElementAddress(*arr, *target.args[0], s.line)) return false;
    // edx / rdx is free once the address is ready; the element's size then decides how much of it
    // is written.
    Pop(Dx());
    int size = ElementSize(arr->type, opt_.unicode, X64());
    Emit("MOV " + ElementOperand(arr->type, opt_.unicode, X64()) + "," +
         (size == 1 ? "dl" : size == 2 ? "dx" : size == 4 ? "edx" : "rdx"));
    return true;
  }
  Var* v;
  // The target is looked up before the value is generated, so an undeclared target is created
  // first and comes before any new variable of the value in the storage order.
  if (!FindVar(target, true, &v)) return false;
  if (Unsupported(v->type))
    return Fail(s.line, "Variables of type " + std::string(TypeName(v->type)) + " are not supported in code: " + v->name);
  return GenStoreValue(*v, *s.value, v->name, s.line);
}

// Evaluates `value` into the variable `v`, written `name` where the error
// names it.
bool Generator::GenStoreValue(const Var& v, const Expr& value, const std::string& name, int line) {
  ValType vt;
  if (!GenExpr(value, &vt)) return false;
  if ((v.type == 's') != (vt == ValType::kStr))
    return Fail(line, v.type == 's' ? "A number cannot be assigned to the string " + name
                                    : "A string cannot be assigned to the numeric variable " + name);
  return Store(v, line);
}

bool Generator::GenBlock(const Block& block) {
  for (const auto& s : block)
    if (!GenStmt(*s)) return false;
  return true;
}

bool Generator::GenStmt(const Stmt& s) {
  EchoUpTo(s.line);
  switch (s.kind) {
    case Stmt::kAssign: return GenAssign(s);
    case Stmt::kExpr: {
      ValType t;
      return GenCall(*s.value, &t, true);
    }
    case Stmt::kIf: return GenIf(s);
    case Stmt::kWhile: return GenWhile(s);
    case Stmt::kRepeat: return GenRepeat(s);
    case Stmt::kFor: return GenFor(s);
    case Stmt::kBreak:
    case Stmt::kContinue: return GenLoopExit(s);
    case Stmt::kReturn: return GenReturn(s);
    case Stmt::kEnd: return GenEnd(s);
    case Stmt::kGlobal:
    case Stmt::kProtected:
    case Stmt::kStatic:
    case Stmt::kDefine: return GenDecls(s);
    case Stmt::kDim: return GenDim(s);
    case Stmt::kInlineAsm:
      if (!opt_.inline_asm) return Fail(s.line, "Inline assembly needs the inline assembler option (-i)");
      Emit(s.text);
      return true;
    case Stmt::kSelect: return GenSelect(s);
  }
  return Fail(s.line, "Unsupported statement");
}

// Each branch tests its condition, jumps to its `next` label when that fails, and otherwise runs
// its body and jumps to `end`. Else has no condition and is entered by falling through from the
// label before it.
bool Generator::GenIf(const Stmt& s) {
  std::string end = NewLabel();
  for (size_t i = 0; i < s.branches.size(); ++i) {
    const IfBranch& b = s.branches[i];
    EchoUpTo(b.line);
    std::string next = NewLabel();
    if (b.cond && !GenCondition(*b.cond, next)) return false;
    if (!GenBlock(b.body)) return false;
    // The last branch stands directly before `end`, so it needs no jump.
    if (i + 1 < s.branches.size()) Emit("JMP " + end);
    EmitLabel(next);
  }
  EchoUpTo(s.end_line);
  EmitLabel(end);
  return true;
}

// The body of a loop, where Break and Continue find `loop`.
bool Generator::GenLoopBody(const Block& body, const Loop& loop) {
  // Popped again only on success; after a failure the translation stops, so the leftover entry is
  // not seen.
  loops_.push_back(loop);
  if (!GenBlock(body)) return false;
  loops_.pop_back();
  return true;
}

bool Generator::GenWhile(const Stmt& s) {
  // The condition sits at the cont label, so Continue tests it again. The Select depth is noted
  // now so that a jump out of the body knows how much to drop.
  Loop loop{NewLabel(), NewLabel(), stack_depth_};
  EmitLabel(loop.cont);
  if (!GenCondition(*s.cond, loop.end)) return false;
  if (!GenLoopBody(s.body, loop)) return false;
  EchoUpTo(s.end_line);
  Emit("JMP " + loop.cont);
  EmitLabel(loop.end);
  return true;
}

bool Generator::GenRepeat(const Stmt& s) {
  std::string top = NewLabel();
  // Continue must reach the Until test at the bottom, so cont is a label of its own and not `top`.
  Loop loop{NewLabel(), NewLabel(), stack_depth_};
  EmitLabel(top);
  if (!GenLoopBody(s.body, loop)) return false;
  EchoUpTo(s.end_line);
  EmitLabel(loop.cont);
  if (s.cond) {
    // The "false" label of the condition is the top of the loop: the body repeats until the
    // condition holds, then falls out.
    if (!GenCondition(*s.cond, top)) return false;
  } else {
    Emit("JMP " + top);
  }
  EmitLabel(loop.end);
  return true;
}

bool Generator::GenFor(const Stmt& s) {
  Var* v;
  // The pointer is used until the end of the loop, across a body that may declare more variables.
  if (!FindVar(*s.target, true, &v)) return false;
  if (v->type == 's' || Unsupported(v->type))
    return Fail(s.line, "A For loop needs an integer variable, not " + std::string(TypeName(v->type)));
  if (!GenInt(*s.value, "The start of a For loop") || !Store(*v, s.line)) return false;
  std::string top = NewLabel();
  Loop loop{NewLabel(), NewLabel(), stack_depth_};
  // Everything from here runs in each round, the limit expression included, so changing a variable
  // used in the limit changes the number of rounds.
  EmitLabel(top);
  if (!GenInt(*s.limit, "The end of a For loop")) return false;
  // The limit moves to ecx because loading the counter uses the accumulator.
  Emit(std::string("MOV ") + Cx() + "," + Ax());
  if (!Load(*v, s.line)) return false;
  Emit(std::string("CMP ") + Ax() + "," + Cx());
  // The test comes before the body, so "For i = 5 To 1" with a positive step runs no round. After
  // "For i = 1 To 3" the variable holds 4, the value that failed the test. A negative step needs
  // the opposite comparison.
  Emit((s.step > 0 ? "JG " : "JL ") + loop.end);
  if (!GenLoopBody(s.body, loop)) return false;
  EchoUpTo(s.end_line);
  // Continue lands before the step is added; jumping to `top` instead would repeat the round with
  // the same value.
  EmitLabel(loop.cont);
  if (!Load(*v, s.line)) return false;
  Emit(std::string("ADD ") + Ax() + "," + std::to_string(static_cast<int32_t>(s.step)));
  if (!Store(*v, s.line)) return false;
  Emit("JMP " + top);
  EmitLabel(loop.end);
  return true;
}

// Break and Continue: drops what the Selects inside the loop pushed, then
// jumps to the loop's end or its next round.
bool Generator::GenLoopExit(const Stmt& s) {
  if (loops_.empty())
    return Fail(s.line, std::string(s.kind == Stmt::kBreak ? "Break" : "Continue") + " outside a loop");
  if (static_cast<size_t>(s.step) > loops_.size())
    return Fail(s.line, "Break " + std::to_string(s.step) + " leaves more loops than there are");
  // The step field holds how many loops to leave. With three open loops, plain Break (1) picks
  // index 2, the innermost, and "Break 2" picks index 1.
  const Loop& loop = loops_[loops_.size() - static_cast<size_t>(s.step)];
  // The counters are not changed, since the code written after this jump is still inside those
  // Selects. For one open Select on x86 this emits "ADD esp,4".
  if (stack_depth_ > loop.depth)
    Emit(std::string("ADD ") + Sp() + "," + std::to_string(WordBytes() * (stack_depth_ - loop.depth)));
  Emit("JMP " + (s.kind == Stmt::kBreak ? loop.end : loop.cont));
  return true;
}

// Puts the result in the accumulator and jumps to the end label that GenProcedure writes. It needs
// a current procedure. Open Select values need no clean-up, because the epilogue resets the stack
// pointer from the frame pointer.
bool Generator::GenReturn(const Stmt& s) {
  TypeLetter rt = DeclaredType("", proc_->return_type);
  if (s.value) {
    if (Unsupported(rt))
      return Fail(s.line, "ProcedureReturn with a value is not supported in a procedure of type " +
                              std::string(TypeName(rt)));
    ValType vt;
    if (!GenExpr(*s.value, &vt)) return false;
    if ((rt == 's') != (vt == ValType::kStr))
      return Fail(s.line, std::string("ProcedureReturn needs ") + (rt == 's' ? "a string" : "a number") +
                              " in " + proc_->name + "()");
  } else {
    // Without a value the procedure returns 0.
    Emit("XOR eax,eax");
  }
  Emit("JMP " + label_prefix_ + "end");
  return true;
}

bool Generator::GenEnd(const Stmt& s) {
  if (s.value) {
    if (!GenInt(*s.value, "The exit code of End")) return false;
  } else {
    Emit("XOR eax,eax");
  }
  if (proc_) {
    // A procedure may end up in a user library, where the main program's
    // exit code does not exist: leave through the C library instead.
    int pad = BeginCall(1);
    Push(Ax());
    UseExtern("exit");
    // The byte count is 0 because exit does not return, so no clean-up would ever run. The count
    // of pushed words is still brought back for the code that follows.
    EmitCall({"CALL exit"}, 1, pad, 0);
  } else {
    // The exit code is in the accumulator, and the shared exit code resets the stack pointer from
    // the frame, so it does not matter how deep the main program was.
    Emit("JMP _PB_EOP");
  }
  return true;
}

// Global, Protected and Define: declares the variables and stores their
// initial values.
bool Generator::GenDecls(const Stmt& s) {
  for (const VarDecl& d : s.decls) {
    Var* v;
    const size_t statics_before = statics_.size();
    if (!DeclareVar(d.name, d.type, s.kind, d.line, &v)) return false;
    if (s.kind == Stmt::kStatic) {
      if (Unsupported(v->type))
        return Fail(d.line, "Variables of type " + std::string(TypeName(v->type)) +
                                " are not supported in code: " + d.name);
      if (v->type == 's') return Fail(d.line, "Static strings are not supported: " + d.name);
      if (statics_.size() == statics_before) return Fail(d.line, "Static " + d.name + " is already declared");
      // The initial value is the storage's, set once when the program loads.
      if (d.init && !EvaluateConstant(*d.init, &static_values_.back(), X64()))
        return Fail(d.line, "The initial value of Static " + d.name + " must be a constant");
      continue;
    }
    if (!d.init) continue;
    if (Unsupported(v->type))
      return Fail(d.line, "Variables of type " + std::string(TypeName(v->type)) +
                              " cannot be initialised here: " + d.name);
    if (!GenStoreValue(*v, *d.init, d.name, d.line)) return false;
  }
  return true;
}

// Dim: arrays are global storage of a constant size, laid out by Run.
bool Generator::GenDim(const Stmt& s) {
  for (const VarDecl& d : s.decls) {
    std::string key = VarKey(d.name);
    int64_t last;
    // The number is the last index, not the count, and it must be known now because the storage is
    // reserved in the file.
    if (!EvaluateConstant(*d.init, &last) || last < 0 || last > (1 << 24))
      return Fail(d.line, "The size of array " + d.name + "() must be a constant from 0 to 16777216");
    if (arrays_.count(key)) return Fail(d.line, "Array " + d.name + "() is already declared");
    Var v;
    v.name = d.name;
    v.type = DeclaredType(d.name, d.type);
    v.array = true;
    v.visible = true;
    bool ok;
    // Arrays take symbols from the same pool as variables, so a global "a" and an array "a()" are
    // reported as a clash.
    v.symbol = GlobalSymbol(key, d.line, &ok);
    if (!ok) return false;
    arrays_[key] = v;
    array_order_.push_back(key);
    array_sizes_[key] = last + 1;
  }
  return true;
}

// The value of a Select stays on the stack while the cases compare with it;
// Default runs when no case matched.
bool Generator::GenSelect(const Stmt& s) {
  if (!GenInt(*s.value, "The value of Select")) return false;
  Push(Ax());
  // Pushed words are counted twice on purpose: depth_ for call alignment, stack_depth_ for Break
  // and Continue.
  ++stack_depth_;
  std::string end = NewLabel();
  const SelectCase* fallback = nullptr;
  for (const SelectCase& c : s.cases) {
    // Default is kept back and generated after the other cases, so it is reached when all of their
    // tests have failed, wherever it stands in the source.
    if (c.values.empty()) {
      fallback = &c;
      continue;
    }
    EchoUpTo(c.line);
    std::string body = NewLabel(), next = NewLabel();
    if (!GenCaseTest(c, body)) return false;
    // The order is tests, jump to `next`, then the body. A match jumps over that JMP into the
    // body; no match takes it to the next case.
    Emit("JMP " + next);
    EmitLabel(body);
    if (!GenBlock(c.body)) return false;
    Emit("JMP " + end);
    EmitLabel(next);
  }
  if (fallback) {
    EchoUpTo(fallback->line);
    if (!GenBlock(fallback->body)) return false;
  }
  EchoUpTo(s.end_line);
  EmitLabel(end);
  // The value is dropped without loading it into a register, so the two counters are corrected by
  // hand. Every path to `end` arrives with the value still on the stack.
  Emit(std::string("ADD ") + Sp() + "," + std::to_string(WordBytes()));
  --depth_;
  --stack_depth_;
  return true;
}

// Jumps to `body` when the Select value on the stack matches one of the
// case's values or ranges; falls through otherwise.
bool Generator::GenCaseTest(const SelectCase& c, const std::string& body) {
  // The Select value is on top of the stack because evaluating a case value leaves the stack
  // balanced. It is the left operand, so JL below means that it is less than the case value.
  const std::string compare = std::string("CMP ") + Word() + " [" + Sp() + "]," + Ax();
  for (size_t i = 0; i < c.values.size(); ++i) {
    if (!GenInt(*c.values[i], "A Case value")) return false;
    Emit(compare);
    if (c.range_ends[i]) {
      // For "3 To 7" a value of 2 is below the start and skips; 5 passes the start and, being at
      // most 7, jumps to the body; 9 passes the start, fails the second test and goes on to the
      // next value. Both ends belong to the range.
      std::string skip = NewLabel();
      Emit("JL " + skip);
      if (!GenInt(*c.range_ends[i], "A Case value")) return false;
      Emit(compare);
      Emit("JLE " + body);
      EmitLabel(skip);
    } else {
      Emit("JE " + body);
    }
  }
  return true;
}

// On x86-64 (System V): pads the stack by one word first when the call's
// stack arguments (those after the sixth) would leave it off 16-byte
// alignment at the CALL. Returns the words of padding.
int Generator::BeginCall(size_t args) {
  if (!X64()) return 0;
  // All arguments are pushed, but the first six are popped into registers before the CALL, so just
  // the rest affect the alignment. With one word already pushed, a call of two arguments needs
  // padding; with none pushed, a call of seven does too.
  int on_stack = args > 6 ? static_cast<int>(args) - 6 : 0;
  if ((depth_ + on_stack) % 2 == 0) return 0;
  // The padding goes below the arguments, since the callee expects the seventh argument directly
  // above its return address.
  Emit("SUB rsp,8");
  ++depth_;
  return 1;
}

// The call itself once its `args` arguments are pushed, the first on top.
// On x86-64 the first six go to rdi, rsi, rdx, rcx, r8 and r9, the rest
// stay on the stack, and the caller removes them with the padding. On x86
// the callee removes them (StdCall), or the caller `cdecl_bytes` (CDecl).
void Generator::EmitCall(const std::vector<std::string>& call, size_t args, int pad, int cdecl_bytes) {
  static const char* const kArgumentRegisters[] = {"rdi", "rsi", "rdx", "rcx", "r8", "r9"};
  if (!X64()) {
    for (const std::string& l : call) Emit(l);
    // The words disappear without a POP here, removed by the callee or by the ADD after the call,
    // so the count is lowered by hand.
    depth_ -= static_cast<int>(args);
    if (cdecl_bytes) Emit("ADD esp," + std::to_string(cdecl_bytes));
    return;
  }
  // The first argument is on top, so popping in register order puts each one in its place. Pop
  // keeps depth_ right by itself.
  for (size_t i = 0; i < args && i < 6; ++i) Pop(kArgumentRegisters[i]);
  for (const std::string& l : call) Emit(l);
  // What remains is the stack arguments and the padding: eight arguments without padding give "ADD
  // rsp,16". The ADD leaves the result in rax alone.
  int words = (args > 6 ? static_cast<int>(args) - 6 : 0) + pad;
  if (words) {
    Emit("ADD rsp," + std::to_string(8 * words));
    depth_ -= words;
  }
}

bool Generator::GenProcedure(size_t index) {
  const Procedure& p = prog_.procedures[index];
  AsmProcedure block;
  block.decl_echo = p.decl_echo;
  block.number = static_cast<int>(index);
  proc_ = &p;
  proc_number_ = index;
  module_ = Lower(p.module);
  // The Module and EndModule lines since the procedure before.
  const int after = index == 0 ? 0 : prog_.procedures[index - 1].end_line;
  for (int l : prog_.module_lines) {
    if (l > after && l < p.decl_line) block.before.push_back(Trim(prog_.lines[static_cast<size_t>(l) - 1]));
  }
  locals_.clear();
  local_bytes_ = 0;
  loops_.clear();
  stack_depth_ = 0;
  label_prefix_ = "l_p" + std::to_string(index) + "_";
  label_counter_ = 0;
  depth_ = 0;
  int offset = 8;
  // x86-64: the register parameters are stored below the frame pointer,
  // the locals below them; parameters after the sixth are above the return
  // address.
  const size_t in_registers = X64() ? std::min<size_t>(p.params.size(), 6) : 0;
  local_bytes_ = static_cast<int>(8 * in_registers);
  for (size_t i = 0; i < p.params.size(); ++i) {
    const Param& param = p.params[i];
    Var v;
    v.kind = Var::kParam;
    v.name = param.name;
    v.type = DeclaredType(param.name, param.type);
    v.array = param.is_array;
    v.list = param.is_list;
    if (X64()) {
      v.offset = i < 6 ? -8 * static_cast<int>(i + 1) : 16 + 8 * static_cast<int>(i - 6);
    } else {
      v.offset = offset;
      offset += param.is_array || param.is_list ? 4 : SlotBytes(v.type);
    }
    locals_[VarKey(param.name)] = v;
  }
  std::vector<std::string> code;
  out_ = &code;
  region_.clear();
  for (int l = p.decl_line + 1; l <= p.end_line; ++l) region_.push_back(l);
  echo_pos_ = 0;
  if (!GenBlock(p.body)) return false;
  EchoRest();
  Emit("XOR eax,eax");
  EmitLabel(label_prefix_ + "end");
  if (X64()) {
    Emit("MOV rsp,rbp");
    Emit("POP rbp");
    Emit("RET");
    static const char* const kArgumentRegisters[] = {"rdi", "rsi", "rdx", "rcx", "r8", "r9"};
    block.body.push_back("PUSH rbp");
    block.body.push_back("MOV rbp,rsp");
    for (size_t i = 0; i < in_registers; ++i) block.body.push_back(std::string("PUSH ") + kArgumentRegisters[i]);
    int slots = local_bytes_ / 8;
    for (int i = static_cast<int>(in_registers); i < slots; ++i) block.body.push_back("PUSH qword 0");
    // The body's calls count their pushes from a 16-byte aligned frame.
    if (slots % 2) block.body.push_back("PUSH qword 0");
  } else {
    Emit("MOV esp,ebp");
    Emit("POP ebp");
    int bytes = offset - 8;
    Emit(p.cdecl() || bytes == 0 ? "RET" : "RET " + std::to_string(bytes));
    block.body.push_back("PUSH ebp");
    block.body.push_back("MOV ebp,esp");
    for (int i = 0; i < local_bytes_ / 4; ++i) block.body.push_back("PUSH dword 0");
  }
  block.body.insert(block.body.end(), code.begin(), code.end());
  res_->assembly.procedures.push_back(std::move(block));
  proc_ = nullptr;
  module_.clear();
  return true;
}

bool Generator::Run() {
  if (!IndexCallables()) return false;
  std::vector<std::string> main_code;
  if (!GenMainProgram(&main_code)) return false;
  for (size_t i = 0; i < prog_.procedures.size(); ++i)
    if (!GenProcedure(i)) return false;
  const int last_end = prog_.procedures.empty() ? 0 : prog_.procedures.back().end_line;
  for (int l : prog_.module_lines) {
    if (l > last_end)
      res_->assembly.after_procedures.push_back(Trim(prog_.lines[static_cast<size_t>(l) - 1]));
  }
  CollectUserLibraries();
  AssembleMain(main_code);
  LayOutStorage();
  res_->assembly.externs.assign(externs_.begin(), externs_.end());
  if (opt_.unicode) res_->assembly.notes.push_back("Unicode mode: strings are UTF-16");
  if (opt_.thread_safe) res_->assembly.notes.push_back("Thread-safe mode");
  if (opt_.inline_asm) res_->assembly.notes.push_back("Inline assembler enabled");
  if (!opt_.subsystem.empty()) res_->assembly.notes.push_back("Subsystem " + opt_.subsystem);
  return true;
}

// Names the procedures and imported functions before any code, since a call
// may come before the definition; the imported library paths once each.
bool Generator::IndexCallables() {
  for (size_t i = 0; i < prog_.procedures.size(); ++i) {
    const Procedure& p = prog_.procedures[i];
    procs_[(p.module.empty() ? std::string() : Lower(p.module) + "::") + Lower(p.name)] = i;
  }
  for (const ImportFunction& f : prog_.import_functions) {
    std::string key = Lower(f.name);
    if (procs_.count(key)) return Fail(f.line, "Imported function " + f.name + "() has the name of a procedure");
    imports_[key] = &f;
  }
  for (const Import& imp : prog_.imports) {
    if (imp.path.empty()) continue;
    if (std::find(res_->import_paths.begin(), res_->import_paths.end(), imp.path) == res_->import_paths.end())
      res_->import_paths.push_back(imp.path);
  }
  res_->assembly.imports = res_->import_paths;
  res_->assembly.layout = opt_.layout;
  res_->assembly.target = opt_.target;
  return true;
}

// The code of the main program: every statement outside the procedures,
// with the source lines outside them echoed as comments.
bool Generator::GenMainProgram(std::vector<std::string>* main_code) {
  out_ = main_code;
  label_prefix_ = "l_main_";
  label_counter_ = 0;
  depth_ = 0;
  std::vector<bool> in_proc(prog_.lines.size() + 1, false);
  for (const Procedure& p : prog_.procedures)
    for (int l = p.decl_line; l <= p.end_line; ++l) in_proc[static_cast<size_t>(l)] = true;
  // The Module and EndModule lines stand around the procedures instead.
  for (int l : prog_.module_lines) in_proc[static_cast<size_t>(l)] = true;
  for (size_t l = 1; l <= prog_.lines.size(); ++l)
    if (!in_proc[l]) region_.push_back(static_cast<int>(l));
  echo_pos_ = 0;
  for (const auto& s : prog_.main) {
    module_ = Lower(s->module);
    if (!GenStmt(*s)) return false;
  }
  module_.clear();
  EchoRest();
  Emit("XOR eax,eax");
  return true;
}

// User libraries with everything they need, in link order.
void Generator::CollectUserLibraries() {
  std::vector<std::string>& libs = res_->user_libraries;
  std::vector<std::string> pending = direct_user_libraries_;
  while (!pending.empty()) {
    std::string name = pending.front();
    pending.erase(pending.begin());
    const UserLibrary* lib = cat_.FindUserLibrary(name);
    // A name the catalogue does not know is skipped without an error.
    if (!lib) continue;
    bool seen = false;
    // Names are compared in lowered form, so different spellings of one library count as the same.
    for (const std::string& l : libs) seen = seen || Lower(l) == Lower(lib->file_name);
    if (seen) continue;
    libs.push_back(lib->file_name);
    for (const std::string& need : lib->needs) pending.push_back(need);
  }
}

// The main section: the frame, the string system and the libraries'
// initialisation, then the program's code; and its exit.
void Generator::AssembleMain(const std::vector<std::string>& main_code) {
  const std::vector<std::string>& libs = res_->user_libraries;
  std::vector<std::string>& main = res_->assembly.main;
  // x86-64: two pushes after rbp keep the stack 16-byte aligned for the
  // main program's calls.
  if (X64()) main = {"PUSH rbp", "MOV rbp,rsp", "PUSH rbx", "PUSH r12", "CALL SYS_InitString"};
  else main = {"PUSH ebp", "MOV ebp,esp", "PUSH ebx", "PUSH esi", "PUSH edi", "CALL SYS_InitString"};
  UseExtern("SYS_InitString");
  // Libraries initialise before the code that uses them: dependencies first.
  for (size_t i = libs.size(); i-- > 0;) {
    const UserLibrary* lib = cat_.FindUserLibrary(libs[i]);
    for (const std::string& init : lib->init_functions) {
      UseExtern("PB_" + init);
      main.push_back("CALL PB_" + init);
    }
  }
  main.insert(main.end(), main_code.begin(), main_code.end());
  // The stack pointer is set from the frame to the last saved register, two words (16 bytes) or
  // three (12 bytes) below it, so the pops match even if the program left words on the stack. The
  // accumulator keeps the exit code.
  if (X64()) res_->assembly.exit = {"LEA rsp,[rbp-16]", "POP r12", "POP rbx", "POP rbp", "RET"};
  else res_->assembly.exit = {"LEA esp,[ebp-12]", "POP edi", "POP esi", "POP ebx", "POP ebp", "RET"};
}

// The storage of the arrays (a cell with the address of the elements) and
// of the global variables.
void Generator::LayOutStorage() {
  for (const std::string& key : array_order_) {
    const Var& a = arrays_[key];
    std::string storage = "t_" + a.symbol.substr(2);
    int64_t bytes = array_sizes_[key] * ElementSize(a.type, opt_.unicode, X64()) *
                    (!X64() && Unsupported(a.type) ? 2 : 1);
    if (X64()) {
      res_->assembly.data.push_back(a.symbol + ": dq " + storage);
      res_->assembly.bss.push_back(storage + " rq " + std::to_string((bytes + 7) / 8));
    } else {
      res_->assembly.data.push_back(a.symbol + ": dd " + storage);
      res_->assembly.bss.push_back(storage + " rd " + std::to_string((bytes + 3) / 4));
    }
  }
  for (size_t k = 0; k < statics_.size(); ++k) {
    // In the data with its value, or reserved when it starts at 0.
    const std::string value = std::to_string(static_values_[k]);
    if (static_values_[k] != 0)
      res_->assembly.data.push_back(statics_[k] + (X64() ? " dq " : " dd ") + value);
    else
      res_->assembly.bss.push_back(statics_[k] + (X64() ? " rq 1" : " rd 1"));
  }
  for (const std::string& key : global_order_) {
    const Var& v = globals_[key];
    if (X64()) res_->assembly.bss.push_back(v.symbol + " rq 1");
    else res_->assembly.bss.push_back(v.symbol + " rd " + std::to_string(SlotBytes(v.type) / 4));
  }
}

}  // namespace

// The entry point of the generator. It returns false with `error` filled at the first problem, and
// `result` may then be partly written. Lines are appended to `result`, so it should come in empty.
bool GenerateCode(const Program& program, const FunctionCatalogue& functions, const CodegenOptions& options,
                  CodegenResult* result, CompileError* error) {
  Generator g(program, functions, options, result, error);
  return g.Run();
}

}  // namespace pbc
