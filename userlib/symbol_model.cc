#include "userlib/symbol_model.h"

#include <memory>
#include <unordered_map>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "userlib/asm_reader.h"
#include "userlib/name_compare.h"
#include "userlib/procedure_layout.h"
#include "userlib/library_analysis.h"
#include "userlib/text_fields.h"

namespace {

// The word after the first one, past any run of blanks.
std::string_view SecondWord(std::string_view line) {
  const size_t gap = line.find(' ');
  if (gap == std::string_view::npos) return {};
  return Field(TrimBlanks(line.substr(gap)), 1);
}

// A procedure's block in the older layout: "macro MP<n>{" (or with blanks).
bool IsProcedureMacro(std::string_view line) {
  std::string_view name = TrimBlanks(line.substr(5));
  name = Before(name, '{');
  if (!StartsWith(name, "MP") || name.size() < 3) return false;
  for (char c : TrimBlanks(name.substr(2))) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The names of an "extrn" line: "extrn a", "extrn a, b", "extrn 'x' as y",
// "extrn a:qword".
void AddExtrnNames(std::string_view rest, AsmSymbolModel& model) {
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t comma = rest.find(',', start);
    std::string_view item =
        TrimBlanks(rest.substr(start, comma == std::string_view::npos ? rest.npos : comma - start));
    const size_t as = item.find(" as ");
    if (as != std::string_view::npos) item = TrimBlanks(item.substr(as + 4));
    item = TrimBlanks(Before(item, ':'));
    if (!item.empty() && item.front() != '\'' && item.front() != '"' && !model.extrn_set.contains(item)) {
      model.extrn_set.insert(item);
      model.extrns.emplace_back(item);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// The declared name of an exported procedure's declaration comment.
void NoteExportedInModule(std::string_view comment, AsmSymbolModel& model) {
  const std::string_view rest = TrimBlanks(comment.substr(1));
  const DeclarationKeyword* keyword = FindDeclarationKeyword(Before(Field(rest, 1), '.'));
  if (keyword == nullptr || keyword->is_dll != 1) return;
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string name = LowerAscii(TrimBlanks(Before(rest.substr(blank), '(')));
  if (!name.empty()) model.exported_in_modules.insert(name);
}

}  // namespace

bool IsDataDirective(std::string_view word) {
  if (word.size() != 2) return false;
  const char kind = static_cast<char>(word[0] | 0x20);
  const char size = static_cast<char>(word[1] | 0x20);
  if (kind != 'r' && kind != 'd') return false;
  const std::string_view sizes = kind == 'r' ? "bwdpfqt" : "bwudpfqt";
  return sizes.find(size) != std::string_view::npos;
}

AsmSymbolModel ReadSymbolModel(std::string_view assembly) {
  AsmSymbolModel model;
  model.loaded = !assembly.empty();
  AsmLineCursor cursor(assembly.data(), static_cast<int32_t>(assembly.size()));
  bool in_macro = false;            // a macro of the header, up to its "}"
  bool in_procedure_macro = false;  // an older layout's procedure block
  std::string module;
  std::string_view previous;
  std::string_view raw;
  while (cursor.Next(raw)) {
    const std::string_view line = TrimBlanks(raw);
    const std::string_view before = previous;
    previous = line;
    if (!line.empty() && line[0] == ';') TrackModuleComment(line, module);
    if (line.empty() || line[0] == ';') continue;
    const std::string_view word = Field(line, 1);
    if (!module.empty() && IsDeclarationComment(before) && (word == "macro" || IsProcedureLabelLine(line))) {
      NoteExportedInModule(before, model);
    }
    if (in_macro) {
      model.macro_lines.emplace_back(line);
      if (line.find('}') != std::string_view::npos) in_macro = false;
      continue;
    }
    if (in_procedure_macro) {
      if (word == "}") in_procedure_macro = false;
      continue;
    }
    if (word == "macro" || StartsWith(line, "macro{")) {
      if (IsProcedureMacro(line)) {
        in_procedure_macro = line.find('}') == std::string_view::npos;
      } else {
        model.macro_lines.emplace_back(line);
        in_macro = line.find('}') == std::string_view::npos;
      }
    } else if (word == "extrn") {
      AddExtrnNames(TrimBlanks(line.substr(5)), model);
    } else if (word == "define") {
      const std::string_view name = SecondWord(line);
      if (!name.empty() && model.defines.find(name) == model.defines.end()) {
        model.defines.emplace(std::string(name), std::string(line));
      }
    }
  }
  return model;
}

const AsmSymbolModel& SymbolModelOfTheAssembly(LibraryAnalysis& analysis) {
  if (analysis.symbol_model == nullptr)
    analysis.symbol_model = std::make_unique<AsmSymbolModel>(ReadSymbolModel(analysis.assembly()));
  return *analysis.symbol_model;
}

void AddOwnDefinitions(std::string_view line, AsmNameSet& own) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t[0] == ';') return;
  std::string_view first = Field(t, 1);
  if (const size_t colon = first.find(':'); colon != std::string_view::npos) {
    // "name:" alone or before data on the same line.
    own.insert(first.substr(0, colon));
    return;
  }
  if (const size_t equals = first.find('='); equals != std::string_view::npos) {
    // "PS2=48": a constant of the procedure.
    own.insert(first.substr(0, equals));
    return;
  }
  const std::string_view second = SecondWord(t);
  if (second == "equ" || second == "=" || StartsWith(second, "=") || IsDataDirective(second) ||
      EqualsNoCase(second, "label")) {
    own.insert(first);
  }
}

bool TrackModuleComment(std::string_view line, std::string& module) {
  const std::string_view t = TrimBlanks(line);
  if (t.size() < 2 || t[0] != ';') return false;
  const std::string_view rest = TrimBlanks(t.substr(1));
  const std::string_view keyword = Field(rest, 1);
  if (EqualsNoCase(keyword, "Module")) {
    module = std::string(TrimBlanks(Before(SecondWord(rest), ';')));
    return true;
  }
  if (EqualsNoCase(keyword, "EndModule")) {
    module.clear();
    return true;
  }
  return false;
}

std::string ProcedureTableName(std::string_view name, std::string_view module, bool exported,
                               const AsmNameSet& exported_in_modules) {
  if (exported) return std::string(name);
  if (!module.empty()) return std::string(module) + "_" + std::string(name);
  if (!exported_in_modules.contains(LowerAscii(name))) return std::string(name);
  return "main_" + std::string(name);
}

int32_t Quillon_Userlib_Step2_CheckCommandNames(Build& build) {
  const LibraryAnalysis& analysis = Analysis(build);
  if (analysis.assembly().empty()) return kResultStepDone;
  struct Command {
    std::string name;
    std::string module;
  };
  std::unordered_map<std::string, Command> seen;  // by lower-cased name
  AsmLineCursor cursor(analysis.assembly_data(), analysis.assembly_size());
  std::string module;
  std::string_view line;
  bool have = cursor.Next(line);
  while (have) {
    std::string_view next;
    const bool have_next = cursor.Next(next);
    TrackModuleComment(line, module);
    const std::string_view t = TrimBlanks(line);
    if (have_next && IsDeclarationComment(t)) {
      const std::string_view rest = TrimBlanks(t.substr(1));
      const DeclarationKeyword* keyword = FindDeclarationKeyword(Before(Field(rest, 1), '.'));
      const std::string_view following = TrimBlanks(next);
      const bool opens = Field(following, 1) == "macro" || IsProcedureLabelLine(following);
      if (keyword != nullptr && keyword->is_dll == 1 && opens) {
        const size_t blank = rest.find(' ');
        const std::string_view declared = blank == std::string_view::npos
                                              ? std::string_view()
                                              : TrimBlanks(Before(rest.substr(blank), '('));
        const std::string name(declared);
        const auto [at, added] = seen.emplace(LowerAscii(name), Command{name, module});
        if (!added) {
          auto where = [](const Command& c) {
            return c.module.empty() ? Sentence(kTextOutsideEveryModule)
                                    : Sentence(kTextInTheModule, {c.module});
          };
          const Sentence twice(kTextCommandTwice,
                               {at->second.name, where(at->second), where(Command{name, module})});
          build.log.Line(SetErrorDetail(build, twice), kLogTargetLog, 4);
          return kResultCommandTwice;
        }
      }
    }
    line = next;
    have = have_next;
  }
  return kResultStepDone;
}
