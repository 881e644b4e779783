#include "userlib/extract_desc_info.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/build_log.h"
#include "userlib/asm_reader.h"
#include "userlib/asm_target.h"
#include "userlib/command_variants.h"
#include "userlib/name_compare.h"
#include "userlib/procedure_layout.h"
#include "userlib/library_analysis.h"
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

// The variant suffixes in the order in which they add their flags; `held`
// is what the flags, lower-cased, hold once the flag is there (the plain SSE
// flag is told apart from SSE2 separately).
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

// Every occurrence of `marker`, ignoring case, removed in one pass.
std::string RemoveNoCase(std::string_view text, std::string_view marker) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = FindNoCase(text, marker, start)) != std::string_view::npos;
       start = at + marker.size()) {
    out.append(text.substr(start, at - start));
  }
  out.append(text.substr(start));
  return out;
}

// The declared name without any variant marker and trailing digits, as the
// log shows it before the declaration is weighed against the ones before.
std::string ClearedName(std::string_view declaration) {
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

// Adds the flag of each suffix in `suffixes` ("_SSE_THREAD") that `flags`
// does not hold yet.
void AddVariantFlags(std::string_view suffixes, std::string& flags) {
  for (const Variant& v : kVariants) {
    if (v.held.empty()) {
      if (HasPlainSseMarker(suffixes) && !HasSseFlag(flags)) flags.append(v.flag);
      continue;
    }
    if (FindNoCase(suffixes, v.marker) == std::string_view::npos) continue;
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

// What the folding of later declarations needs to know of a procedure
// declared before: its own parameter types, and for a command the places of
// its chain so far and the parameter types of the last of them. The types
// are read again from the table's entries (their parameter types are the
// type words, each after ", ") and the names are views of the table's names,
// since a large program has hundreds of thousands of procedures.
struct KnownProcedure {
  FunctionIterator self;
  std::string_view command;  // name of the command it belongs to (its own for a command)
  bool typed = false;        // it has the types of its own parameters (else none)
  int chain_places = 1;
  const DLLFunction* last_place = nullptr;  // the chain's last place, from its second on
};

// The type words of `function`'s parameters.
std::vector<std::string> TypesOf(const DLLFunction& function) {
  std::vector<std::string> types;
  const std::string_view text = function.param_types;
  for (size_t at = 0; at < text.size();) {
    at += 2;  // ", "
    const size_t end = std::min(text.find(", ", at), text.size());
    types.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return types;
}

std::vector<std::string> OwnTypes(const KnownProcedure& known) {
  return known.typed ? TypesOf(*known.self) : std::vector<std::string>();
}

std::vector<std::string> LastTypes(const KnownProcedure& known) {
  return known.chain_places == 1 ? OwnTypes(known) : TypesOf(*known.last_place);
}

// Procedures by name (the first one of each name), so that finding a
// base function does not walk the table for every declaration.
using NameIndex = std::unordered_map<std::string_view, KnownProcedure>;

// `text` with `from` replaced by `to` everywhere outside double-quoted
// strings, whose bytes are the user's.
std::string ReplaceOutsideQuotes(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  while (!text.empty()) {
    const size_t quote = text.find('"');
    out += ReplaceAll(text.substr(0, quote), from, to);
    if (quote == std::string_view::npos) break;
    const size_t close = text.find('"', quote + 1);
    const size_t end = close == std::string_view::npos ? text.size() : close + 1;
    out.append(text.substr(quote, end - quote));
    text.remove_prefix(end);
  }
  return out;
}

// The declaration after its keyword with the blanks the compiler may put in
// normalised, so that names, types and parameters split the same way.
std::string NormalizedDeclaration(std::string_view rest, std::string_view keyword_word) {
  std::string text(TrimBlanks(rest.substr(keyword_word.size())));
  text = ReplaceOutsideQuotes(text, "  ", " ");
  text = ReplaceOutsideQuotes(text, " .", ".");
  text = ReplaceOutsideQuotes(text, " ,", ",");
  text = ReplaceOutsideQuotes(text, ", ", ",");
  return ReplaceOutsideQuotes(text, " (", "(");
}

// Splits off the description after the first ";" outside strings into
// description; the rest of the declaration (without it) is returned.
std::string_view TakeDescription(Build& build, std::string_view declaration, DLLFunction& function) {
  if (const size_t semicolon = FindOutsideQuotes(declaration, ';'); semicolon != std::string_view::npos) {
    function.description = std::string(declaration.substr(semicolon + 1));
    declaration = TrimBlanks(declaration.substr(0, semicolon));
  }
  Log(build, "LL_DLLFunctions()\\FuncDesc > ", function.description);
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

struct ParameterText {
  std::string type_word;
  std::string_view clean;
};

// The descriptor's type word and shown text of one parameter. On x86-64 an
// Integer (also a parameter without a type) and a pointer are 8 bytes.
ParameterText DescribeParameter(std::string_view parameter, AsmTarget target) {
  const std::string first_word = LowerAscii(TrimBlanks(Field(parameter, 1)));
  if (first_word == "list" || first_word == "array") {
    const size_t blank = parameter.find(' ');
    return {first_word == "list" ? "LinkedList" : "Array",
            blank == std::string_view::npos ? std::string_view() : TrimBlanks(parameter.substr(blank + 1))};
  }
  if (target == AsmTarget::kX86_64 && StartsWith(parameter, "*")) return {"Quad", parameter};
  return {TypeWord(ParameterTypeText(parameter), target), parameter};
}

// param_count, param_types and params_clean from params, every parameter
// plain; their type words go to `types`.
void FillParameters(Build& build, DLLFunction& function, AsmTarget target, std::vector<std::string>& types) {
  const std::vector<std::string_view> parameters = SplitParameters(function.params);
  function.param_count = static_cast<int32_t>(parameters.size());
  std::string param_types = function.param_types;
  std::string params_clean = function.params_clean;
  for (std::string_view raw : parameters) {
    const std::string_view parameter = TrimBlanks(raw);
    const ParameterText described = DescribeParameter(parameter, target);
    types.push_back(described.type_word);
    param_types.append(", ").append(described.type_word);
    if (!params_clean.empty()) params_clean.append(", ");
    params_clean.append(described.clean);
  }
  function.param_types = param_types;
  function.params_clean = params_clean;
  Log(build, "LL_DLLFunctions()\\ParamsRetType > ", function.param_types);
  Log(build, "LL_DLLFunctions()\\ParamsClean > ", function.params_clean);
}

// Whether `function` may be called through `base`'s descriptor entry:
// exported alike, the same convention and result.
bool SameCallShape(const DLLFunction& function, const DLLFunction& base) {
  return function.is_dll == base.is_dll && function.calling_convention == base.calling_convention &&
         function.return_type == base.return_type;
}

// A name with a variant suffix ("Foo_THREAD") is a variant of the procedure
// before the suffixes when that one was declared before with the same
// parameters and call shape: its flags go to that procedure's command.
// Returns whether it was folded; `why_not` says why not when the name looked
// like a variant.
bool FoldSuffixVariant(Build& build, const DLLFunction& function, const std::vector<std::string>& types, NameIndex& index,
                       std::string& why_not) {
  std::string base_name, suffixes;
  if (!SplitVariantSuffixes(function.name, &base_name, &suffixes)) return false;
  const auto base = index.find(base_name);
  if (base == index.end()) {
    why_not = "no procedure " + base_name + " is declared before it";
    return false;
  }
  if (OwnTypes(base->second) != types || !SameCallShape(function, *base->second.self)) {
    why_not = "its parameters, result or convention differ from those of " + base_name;
    return false;
  }
  DLLFunction& command = *index.at(base->second.command).self;
  AddVariantFlags(suffixes, command.flags.edit());
  build.log.Line(
      "Variant " + function.name + " folded into " + command.name + " (flags" + command.flags + ")",
      kLogTargetLog, 4);
  return true;
}

// A name ending in a number K ("Box2") is the K-th place of the chain of
// the command before the number when K is the chain's next place and its
// parameters begin with all of the place before it and add at least one:
// the command gains one bracket group holding what it adds. Returns whether
// it was folded; `why_not` as above.
bool FoldChainPlace(Build& build, const DLLFunction& function, const std::vector<std::string>& types, NameIndex& index,
                    std::string& why_not) {
  std::string stem;
  int place = 0;
  if (!SplitChainPlace(function.name, &stem, &place)) return false;
  const auto found = index.find(stem);
  if (found == index.end() || found->second.command != stem) {
    why_not = "no command " + stem + " is declared before it";
    return false;
  }
  KnownProcedure& chain = found->second;
  const std::vector<std::string> before = LastTypes(chain);
  if (place != chain.chain_places + 1) {
    why_not = "the next place of the chain of " + stem + " is " + std::to_string(chain.chain_places + 1);
    return false;
  }
  if (types.size() <= before.size() || !std::equal(before.begin(), before.end(), types.begin()) ||
      !SameCallShape(function, *chain.self)) {
    why_not =
        "its parameters do not begin with those of the place before it and add to them, or its result or "
        "convention differ";
    return false;
  }
  DLLFunction& command = *chain.self;
  const std::vector<std::string_view> parameters = SplitParameters(function.params);
  std::string group_types, group_names;
  for (size_t i = before.size(); i < types.size(); ++i) {
    group_types += (group_types.empty() ? "" : ", ") + types[i];
    group_names += std::string(group_names.empty() ? "" : ", ") + std::string(TrimBlanks(parameters[i]));
  }
  command.chain_types += ", [" + group_types + "]";
  if (!command.chain_clean.empty()) command.chain_clean += ", ";
  command.chain_clean += "[" + group_names + "]";
  chain.last_place = &function;
  ++chain.chain_places;
  build.log.Line("Overload " + function.name + " folded into " + stem + " as place " + std::to_string(place) +
                     " of its chain (adds [" + group_types + "])",
                 kLogTargetLog, 4);
  return true;
}

// Appends the function of one declaration comment to the function table. A
// variant or a place of a chain of a command declared before is not written
// to the descriptor itself: it adds its flags or its bracket group to the
// command; any other name is a command of its own.
void ParseDeclaration(Build& build, std::string_view rest, std::string_view keyword_word, const DeclarationKeyword& keyword,
                      std::string_view module, const AsmNameSet& exported_in_modules, NameIndex& index,
                      AsmTarget target) {
  const std::string text = NormalizedDeclaration(rest, keyword_word);
  Log(build, "LL_DLLFunctions()\\sFuncNameCleared > ",
      ProcedureTableName(ClearedName(text), module, keyword.is_dll == 1, exported_in_modules));

  DLLFunction& function = Analysis(build).functions.AddLast();
  const FunctionIterator self = Analysis(build).functions.current();
  function.name = text;
  Log(build, "LL_DLLFunctions()\\FuncName Full> ", function.name);
  function.is_dll = keyword.is_dll;
  function.calling_convention = std::string(keyword.convention);
  Log(build, "LL_DLLFunctions()\\CallingConvention > ", function.calling_convention);

  const std::string_view declaration = TakeDescription(build, text, function);
  function.params = ParameterList(declaration);
  Log(build, "LL_DLLFunctions()\\Params > ", function.params);

  const std::string_view letter = StartsWith(text, ".") ? std::string_view(text).substr(1, 1) : std::string_view();
  std::string_view name = TrimBlanks(Before(declaration, '('));
  if (const size_t blank = name.find(' '); blank != std::string_view::npos) name = TrimBlanks(name.substr(blank + 1));
  function.return_type = TypeWord(letter, target);
  function.name = ProcedureTableName(name, module, keyword.is_dll == 1, exported_in_modules);
  Log(build, "LL_DLLFunctions()\\FuncName Light> ", function.name);
  Log(build, "LL_DLLFunctions()\\FuncRetType > ", function.return_type);

  std::vector<std::string> types;
  FillParameters(build, function, target, types);

  std::string why_not;
  const bool folded =
      FoldSuffixVariant(build, function, types, index, why_not) || FoldChainPlace(build, function, types, index, why_not);
  function.in_descriptor = folded ? 0 : 1;
  if (!folded && !why_not.empty())
    build.log.Line(function.name + " is a command of its own: " + why_not, kLogTargetLog, 4);

  const std::string lower = LowerAscii(function.name);
  if (EndsWith(lower, "_init")) {
    function.return_type = "InitFunction";
  } else if (EndsWith(lower, "_end")) {
    function.return_type = "EndFunction";
  }
  Log(build, "LL_DLLFunctions()\\InDescFile > ", function.in_descriptor == 1 ? "1" : "0");
  build.log.Line("", kLogTargetLog, 4);

  if (index.count(function.name) == 0) {
    KnownProcedure known;
    known.self = self;
    known.typed = true;
    // A folded procedure belongs to the command it was folded into.
    known.command = function.name;
    if (folded) {
      std::string base, suffixes, stem;
      int place;
      if (SplitVariantSuffixes(function.name, &base, &suffixes) && index.count(base) != 0)
        known.command = index.at(base).command;
      else if (SplitChainPlace(function.name, &stem, &place))
        // The chain's command is in the index (its place was folded into it).
        known.command = index.find(stem)->first;
    }
    index.emplace(function.name, std::move(known));
  }
}

}  // namespace

std::string TypeWord(std::string_view letter, AsmTarget target) {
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
  // An Integer, and a value of no type (an Integer too), is 8 bytes on x86-64.
  if (target == AsmTarget::kX86_64 && (letter.empty() || letter == "i")) return "Quad";
  return "Long";
}

void Quillon_Userlib_Step2_ExtractDescInfo(Build& build) {
  LibraryAnalysis& analysis = Analysis(build);
  const AsmTarget target = TargetOfTheAssembly(analysis);
  NameIndex index;
  for (auto it = analysis.functions.begin(); it != analysis.functions.end(); ++it) {
    KnownProcedure known;
    known.self = it;
    known.command = it->name;
    index.emplace(it->name, std::move(known));
  }

  const AsmSymbolModel& model = SymbolModelOfTheAssembly(analysis);
  std::string module;
  std::string_view line;
  AsmLineCursor lines(analysis.assembly_data(), analysis.assembly_size());
  bool have_line = lines.Next(line);
  // Lines are views into the block, which stays put, so the comment line
  // can still be parsed after the look-ahead line has been read.
  while (have_line) {
    if (line.empty() || line[0] != ';' || line.size() <= 2) {
      have_line = lines.Next(line);
      continue;
    }
    TrackModuleComment(line, module);
    const std::string_view rest = line.substr(2);
    const std::string_view keyword_word = CutBeforeDot(Field(rest, 1));

    std::string_view next;
    const bool have_next = lines.Next(next);
    const DeclarationKeyword* keyword = FindDeclarationKeyword(keyword_word);
    // The older layout wraps the body in a macro block; the later one puts
    // the procedure's label line right after its declaration.
    if (keyword != nullptr && have_next && (CutBeforeDot(Field(next, 1)) == "macro" || IsProcedureLabelLine(next))) {
      ParseDeclaration(build, rest, keyword_word, *keyword, module, model.exported_in_modules, index, target);
    }
    line = next;
    have_line = have_next;
  }
}
