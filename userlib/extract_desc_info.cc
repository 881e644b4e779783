#include "userlib/extract_desc_info.h"

#include <string>
#include <unordered_map>

#include "core/build_log.h"
#include "userlib/asm_reader.h"
#include "userlib/name_compare.h"
#include "userlib/procedure_layout.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_model.h"
#include "userlib/text_fields.h"

namespace {

using FunctionIterator = OrderedList<DLLFunction>::iterator;

void Log(Build& build, std::string_view label, std::string_view value) {
  std::string text(label);
  text.append(value);
  build.log.Line(text, kLogTargetLog, 4);
}

std::string_view CutBeforeDot(std::string_view word) { return Before(TrimBlanks(word), '.'); }

// Every occurrence of `marker`, ignoring case, removed in one pass.
std::string RemoveNoCase(std::string_view text, std::string_view marker) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = FindNoCase(text, marker, start)) != std::string_view::npos; start = at + marker.size()) {
    out.append(text.substr(start, at - start));
  }
  out.append(text.substr(start));
  return out;
}

// The variant suffixes in the order in which they are removed from a base
// name and add their flags; `held` is what the flags, lower-cased, hold once
// the flag is there (the plain SSE flag is told apart from SSE2 separately).
struct Variant {
  std::string_view marker;
  std::string_view flag;
  std::string_view held;
};
constexpr Variant kVariants[] = {
    {"_DEBUG", " | DebuggerCheck", "debuggercheck"}, {"_MMX", " | MMX", "mmx"},
    {"_SSE2", " | SSE2", "sse2"},                    {"_SSE", " | SSE", ""},
    {"_3DNOW", " | 3DNOW", "3dnow"},                 {"_THREAD", " | Thread", "thread"},
    {"_UNICODE", " | Unicode", "unicode"},
};

std::string BaseName(std::string_view declaration) {
  std::string name(Before(declaration, '('));
  for (const Variant& v : kVariants) name = RemoveNoCase(name, v.marker);
  std::string_view base = TrimBlanks(name);
  if (StartsWith(base, ".")) {
    const size_t blank = base.find(' ');
    if (blank != std::string_view::npos) base = TrimBlanks(base.substr(blank + 1));
  }
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.remove_suffix(1);
  return std::string(base);
}

// True when "_SSE" occurs, ignoring case, other than as the start of "_SSE2".
bool HasPlainSseMarker(std::string_view name) {
  for (size_t at = 0; (at = FindNoCase(name, "_SSE", at)) != std::string_view::npos; ++at) {
    if (at + 4 >= name.size() || name[at + 4] != '2') return true;
  }
  return false;
}

// True when `flags` already holds the item " | SSE" itself (" | SSE2" does not count).
bool HasSseFlag(std::string_view flags) {
  for (size_t at = 0; (at = flags.find(" | SSE", at)) != std::string_view::npos; ++at) {
    if (at + 6 >= flags.size() || flags[at + 6] != '2') return true;
  }
  return false;
}

void AddVariantFlags(std::string_view declared_name, std::string& flags) {
  for (const Variant& v : kVariants) {
    if (v.held.empty()) {
      if (HasPlainSseMarker(declared_name) && !HasSseFlag(flags)) flags.append(v.flag);
      continue;
    }
    if (FindNoCase(declared_name, v.marker) == std::string_view::npos) continue;
    if (FindNoCase(flags, v.held) != std::string_view::npos) continue;
    flags.append(v.flag);
  }
}

// The type letter of a parameter: the text after its first "."; without
// "." a name ending in "$" is a string. A default value (" = 5") is not part
// of the parameter's name and type, so ‹d.d = 1.5› is a Double and
// ‹t$ = "x"› a String.
std::string_view ParameterTypeText(std::string_view parameter) {
  const std::string_view declared = TrimBlanks(Before(parameter, '='));
  const size_t dot = declared.find('.');
  if (dot == std::string_view::npos) return EndsWith(declared, "$") ? std::string_view("s") : std::string_view();
  return declared.substr(dot + 1);
}

// Elements by FuncName (the first one of each name), so that finding a base
// function does not walk the table for every declaration.
using NameIndex = std::unordered_map<std::string, FunctionIterator>;

// The declaration after its keyword with the blanks the compiler may put in
// normalised, so that names, types and parameters split the same way.
std::string NormalizedDeclaration(std::string_view rest, std::string_view keyword_word) {
  std::string text(TrimBlanks(rest.substr(keyword_word.size())));
  text = ReplaceAll(text, "  ", " ");
  text = ReplaceAll(text, " .", ".");
  text = ReplaceAll(text, " ,", ",");
  text = ReplaceAll(text, ", ", ",");
  return ReplaceAll(text, " (", "(");
}

// Splits off the description after ";" into FuncDesc; the rest of the
// declaration (without it) is returned.
std::string_view TakeDescription(Build& build, std::string_view declaration, DLLFunction& function) {
  if (const size_t semicolon = declaration.find(';'); semicolon != std::string_view::npos) {
    function.FuncDesc = std::string(declaration.substr(semicolon + 1));
    declaration = TrimBlanks(declaration.substr(0, semicolon));
  }
  Log(build, "LL_DLLFunctions()\\FuncDesc > ", function.FuncDesc);
  return declaration;
}

// The text between the parentheses; a declaration without "(" has no
// parameters.
std::string ParameterList(std::string_view declaration) {
  const size_t open = declaration.find('(');
  if (open == std::string_view::npos) return "";
  std::string_view params = declaration.substr(open + 1);
  if (EndsWith(params, ")")) {
    params.remove_suffix(1);
  } else {
    const size_t close = params.rfind(')');
    params = close == std::string_view::npos ? std::string_view() : params.substr(0, close);
  }
  return std::string(params);
}

// NbParams, ParamsRetType and ParamsClean from Params. Parameters beyond the
// base function's count (`base_count`, -1 without a base) are optional and
// stand in brackets.
void FillParameters(Build& build, DLLFunction& function, int32_t base_count) {
  const std::string_view params = function.Params;
  function.NbParams = 0;
  if (!TrimBlanks(params).empty()) {
    function.NbParams = 1;
    for (char c : params) function.NbParams += (c == ',');
  }
  size_t field_start = 0;
  for (int32_t i = 1; i <= function.NbParams; ++i) {
    // The i-th ","-field, taken in turn so that a long list costs one pass.
    const size_t comma = params.find(',', field_start);
    const std::string_view parameter = TrimBlanks(params.substr(
        field_start, comma == std::string_view::npos ? std::string_view::npos : comma - field_start));
    field_start = comma == std::string_view::npos ? params.size() : comma + 1;
    const bool optional = base_count >= 0 && i > base_count;
    const std::string_view open = optional ? "[" : "";
    const std::string_view close = optional ? "]" : "";
    const std::string first_word = LowerAscii(TrimBlanks(Field(parameter, 1)));
    std::string type_word;
    std::string_view clean = parameter;
    if (first_word == "list" || first_word == "array") {
      type_word = first_word == "list" ? "LinkedList" : "Array";
      const size_t blank = parameter.find(' ');
      clean = blank == std::string_view::npos ? std::string_view() : TrimBlanks(parameter.substr(blank + 1));
    } else {
      type_word = TypeWord(ParameterTypeText(parameter));
    }
    function.ParamsRetType.append(", ").append(open).append(type_word).append(close);
    if (!function.ParamsClean.empty()) function.ParamsClean.append(", ");
    function.ParamsClean.append(open).append(clean).append(close);
  }
  Log(build, "LL_DLLFunctions()\\ParamsRetType > ", function.ParamsRetType);
  Log(build, "LL_DLLFunctions()\\ParamsClean > ", function.ParamsClean);
}

// Appends the function of one declaration comment to LL_DLLFunctions. A
// variant or overload of a function declared before (same base name) is not
// written to the descriptor itself: it adds its flags to the base function
// and hands it its (longer) parameter list.
void ParseDeclaration(Build& build, std::string_view rest, std::string_view keyword_word,
                      const DeclarationKeyword& keyword, std::string_view module,
                      const AsmNameSet& exported_in_modules, NameIndex& index) {
  const std::string text = NormalizedDeclaration(rest, keyword_word);
  const std::string base_name =
      ProcedureTableName(BaseName(text), module, keyword.is_dll == 1, exported_in_modules);
  Log(build, "LL_DLLFunctions()\\sFuncNameCleared > ", base_name);

  FunctionIterator base = LL_DLLFunctions.end();
  int32_t base_count = -1;
  if (auto found = index.find(base_name); found != index.end()) {
    base = found->second;
    base_count = base->NbParams;
    AddVariantFlags(Before(text, '('), base->FuncFlags);
  }

  DLLFunction& function = LL_DLLFunctions.AddLast();
  const FunctionIterator self = LL_DLLFunctions.current();
  function.FuncName = text;
  Log(build, "LL_DLLFunctions()\\FuncName Full> ", function.FuncName);
  function.IsDLL = keyword.is_dll;
  function.CallingConvention = std::string(keyword.convention);
  Log(build, "LL_DLLFunctions()\\CallingConvention > ", function.CallingConvention);

  const std::string_view declaration = TakeDescription(build, text, function);
  function.Params = ParameterList(declaration);
  Log(build, "LL_DLLFunctions()\\Params > ", function.Params);

  const std::string_view letter = StartsWith(text, ".") ? std::string_view(text).substr(1, 1) : std::string_view();
  std::string_view name = TrimBlanks(Before(declaration, '('));
  if (const size_t blank = name.find(' '); blank != std::string_view::npos) name = TrimBlanks(name.substr(blank + 1));
  function.FuncRetType = TypeWord(letter);
  function.FuncName = ProcedureTableName(name, module, keyword.is_dll == 1, exported_in_modules);
  Log(build, "LL_DLLFunctions()\\FuncName Light> ", function.FuncName);
  Log(build, "LL_DLLFunctions()\\FuncRetType > ", function.FuncRetType);

  FillParameters(build, function, base_count);

  if (base != LL_DLLFunctions.end()) {
    function.InDescFile = 0;
    base->ParamsClean = function.ParamsClean;
    base->ParamsRetType = function.ParamsRetType;
  } else {
    function.InDescFile = 1;
  }

  const std::string lower = LowerAscii(function.FuncName);
  if (EndsWith(lower, "_init")) {
    function.FuncRetType = "InitFunction";
  } else if (EndsWith(lower, "_end")) {
    function.FuncRetType = "EndFunction";
  }
  Log(build, "LL_DLLFunctions()\\InDescFile > ", function.InDescFile == 1 ? "1" : "0");
  build.log.Line("", kLogTargetLog, 4);

  index.emplace(function.FuncName, self);
}

}  // namespace

std::string TypeWord(std::string_view letter) {
  if (letter.size() == 1) {
    switch (letter[0]) {
      case 'b': return "Byte";
      case 'c': return "Character";
      case 'd': return "Double";
      case 'f': return "Float";
      case 'q': return "Quad";
      case 's': return "String";
      case 'w': return "Word";
      default: break;
    }
  }
  return "Long";
}

void Quillon_Userlib_Step2_ExtractDescInfo(Build& build) {
  NameIndex index;
  for (auto it = LL_DLLFunctions.begin(); it != LL_DLLFunctions.end(); ++it) index.emplace(it->FuncName, it);

  const AsmSymbolModel& model = SymbolModelOfTheAssembly();
  std::string module;
  std::string_view line;
  bool have_line = ReadASMLineView(gAsmBuffer, gAsmBufferSize, line);
  // Lines are views into the block, which stays put, so the comment line
  // can still be parsed after the look-ahead line has been read.
  while (have_line) {
    if (line.empty() || line[0] != ';' || line.size() <= 2) {
      have_line = ReadASMLineView(nullptr, 0, line);
      continue;
    }
    TrackModuleComment(line, module);
    const std::string_view rest = line.substr(2);
    const std::string_view keyword_word = CutBeforeDot(Field(rest, 1));

    std::string_view next;
    const bool have_next = ReadASMLineView(nullptr, 0, next);
    const DeclarationKeyword* keyword = FindDeclarationKeyword(keyword_word);
    // The older layout wraps the body in a macro block; the later one puts
    // the procedure's label line right after its declaration.
    if (keyword != nullptr && have_next && (CutBeforeDot(Field(next, 1)) == "macro" || IsProcedureLabelLine(next))) {
      ParseDeclaration(build, rest, keyword_word, *keyword, module, model.exported_in_modules, index);
    }
    line = next;
    have_line = have_next;
  }
}
