#include "userlib/remove_asm_code.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/build_log.h"
#include "userlib/asm_reader.h"
#include "userlib/function_catalogue.h"
#include "userlib/name_compare.h"
#include "userlib/procedure_layout.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_model.h"
#include "userlib/text_fields.h"

namespace {

using FunctionIterator = OrderedList<DLLFunction>::iterator;

constexpr std::string_view kLibrariesMarker = "; The header must remain intact for Re-Assembly";

// The n-th word of a line, counting runs of blanks as one separator.
std::string_view Word(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t k = 1;; ++k) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (start == i) return {};
    if (k == n) return text.substr(start, i - start);
  }
}

// The libraries that the analysis's libs_used and dlls_used hold, lower-cased, so that
// each "extrn" line costs one catalogue bisection and two hash look-ups.
struct LibraryInventory {
  explicit LibraryInventory(std::vector<std::string>& libs) : libs_used(libs) {}

  std::vector<std::string>& libs_used;
  std::unordered_set<std::string> dll_used;
  std::unordered_set<std::string> lib_used;
  bool lib_used_sorted = false;

  void AddHeaderLibrary(std::string name) {
    lib_used.insert(LowerAscii(name));
    libs_used.push_back(std::move(name));
    lib_used_sorted = false;
  }

  // Adds a library found for a symbol and keeps the list sorted ignoring
  // case; once sorted, an insertion after its equals gives the same order
  // as sorting the whole list again (stably).
  void AddFoundLibrary(const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (dll_used.count(lower) != 0 || lib_used.count(lower) != 0) return;
    lib_used.insert(lower);
    if (lib_used_sorted) {
      const auto at =
          std::upper_bound(libs_used.begin(), libs_used.end(), name,
                           [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
      libs_used.insert(at, name);
      return;
    }
    libs_used.push_back(name);
    std::stable_sort(libs_used.begin(), libs_used.end(),
                     [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
    lib_used_sorted = true;
  }
};

class CleanupPass {
 public:
  explicit CleanupPass(Build& build)
      : build_(build),
        analysis_(Analysis(build)),
        lines_(analysis_.assembly_data(), analysis_.assembly_size()) {
    for (auto it = analysis_.functions.begin(); it != analysis_.functions.end(); ++it)
      index_.emplace(it->name, it);
    for (const std::string& name : analysis_.dlls_used) inventory_.dll_used.insert(LowerAscii(name));
    for (const std::string& name : analysis_.libs_used) inventory_.lib_used.insert(LowerAscii(name));
    MakeLastCurrent();
  }

  void Run() {
    std::string_view raw;
    bool have = lines_.Next(raw);
    while (have) {
      const std::string_view line = TrimBlanks(raw);
      Handle(line);
      previous_ = line;
      if (pending_) {
        raw = pending_line_;
        have = pending_have_;
        pending_ = false;
      } else {
        have = lines_.Next(raw);
      }
    }
    std::stable_sort(analysis_.proc_labels.begin(), analysis_.proc_labels.end(),
                     [](const ProcLabel& a, const ProcLabel& b) { return LessNoCase(a.text, b.text); });
  }

 private:
  void MakeLastCurrent() {
    current_ = analysis_.functions.empty() ? analysis_.functions.end() : std::prev(analysis_.functions.end());
    analysis_.functions.SetCurrent(current_);
    if (current_ != analysis_.functions.end()) analysis_.proc_names.Prefer(current_->name);
  }

  std::string_view CurrentName() const {
    return current_ == analysis_.functions.end() ? std::string_view() : std::string_view(current_->name);
  }

  void Handle(std::string_view line) {
    if (!line.empty() && line[0] == ';' && TrackModuleComment(line, module_)) return;
    if (line.empty() || (line[0] == ';' && !header_)) return;
    const bool runtime_label = StartsWith(line, "_PB_") && line != "_PB_EOP:" && line != "_PB_EOP_NoValue:" &&
                               line != "_PB_BSSSection:";
    if (later_block_ && IsMainProgramLabelLine(line)) {
      // The main program's code goes on after the procedures: a later
      // layout's procedure ends where it does.
      in_procedure_ = false;
      in_block_ = false;
      later_block_ = false;
    }
    if (!runtime_label) Dispatch(line);
    if (!header_) NoteMainLabel(line);
    if (EndsWith(line, ":") && StartsWith(line, "l_") && line.find(' ') == std::string_view::npos) {
      analysis_.proc_labels.push_back(ProcLabel{analysis_.proc_names, CurrentName(),
                                                AsmLineText::InAssembly(line, analysis_.assembly())});
    }
  }

  void Dispatch(std::string_view line) {
    const std::string_view word = TrimBlanks(Field(line, 1));
    if (word == "extrn") {
      LookUpLibrary(line);
    } else if (word == "public") {
    } else if (header_macro_) {
      // A macro of the header (pb_align and the like) is no procedure's.
      header_macro_ = line.find('}') == std::string_view::npos;
    } else if (word == "macro" && !IsDeclarationComment(previous_) && !IsProcedureBlockMacro(line)) {
      header_macro_ = line.find('}') == std::string_view::npos;
    } else if (word == "macro") {
      StartProcedure();
      in_block_ = true;
      later_block_ = false;
    } else if (word == "main:") {
      in_main_ = true;
    } else if (word == "JMP") {
      if (in_main_) {
        in_main_ = false;
      } else {
        Record(line);
      }
    } else if (word == "}") {
      in_procedure_ = false;
      in_block_ = false;
    } else if (word == "section") {
      Section(line);
    } else if (word == ";") {
      HeaderComment(line);
    } else if (word == "format") {
      header_ = false;
    } else if (IsProcedureLabelLine(line) && IsDeclarationComment(previous_)) {
      StartLaterProcedure(line);
      Record(line);
    } else {
      Record(line);  // "RET" and every other word
    }
  }

  // A "section" line ends a procedure of the later layout, whose body has
  // no closing line of its own. Inside a macro block it is code as any other.
  void Section(std::string_view line) {
    if (in_block_ && !later_block_) {
      Record(line);
      return;
    }
    if (later_block_) {
      in_procedure_ = false;
      in_block_ = false;
      later_block_ = false;
    }
    in_code_section_ = IsCodeSectionLine(line);
  }

  // The later layout: the label line right after the declaration comment
  // opens the procedure; the block before it, if any, ends here.
  void StartLaterProcedure(std::string_view label_line) {
    in_main_ = false;
    in_block_ = true;
    later_block_ = true;
    const auto found = index_.find(TableName(previous_));
    if (found == index_.end()) {
      in_procedure_ = false;
      MakeLastCurrent();
      return;
    }
    current_ = found->second;
    analysis_.functions.SetCurrent(current_);
    if (current_ != analysis_.functions.end()) analysis_.proc_names.Prefer(current_->name);
    in_procedure_ = true;
    current_->asm_label = RemoveChar(label_line, ':');
  }

  // Labels of the main program's code: defined in a code section outside
  // every procedure block. A procedure that jumps there cannot go into a
  // library, which has no main program.
  void NoteMainLabel(std::string_view line) {
    if (!in_code_section_ || in_block_) return;
    const std::string_view word = Field(line, 1);
    if (word.size() < 2 || !EndsWith(word, ":")) return;
    analysis_.main_labels.emplace_back(word.substr(0, word.size() - 1));
  }

  // The procedure name of a declaration comment such as
  // "; ProcedureDLL.l Foo(a.l)": its third word, cut before "(" and ".".
  // Runs of blanks count as one here, as they do where the declaration
  // itself is read, so that "ProcedureDLL  Foo()" still finds Foo.
  static std::string_view DeclaredName(std::string_view comment) {
    return Before(Before(Word(comment, 3), '('), '.');
  }

  // The table's name of the procedure that a declaration comment declares
  // in the running module.
  std::string TableName(std::string_view comment) const {
    const DeclarationKeyword* keyword = FindDeclarationKeyword(Before(Word(comment, 2), '.'));
    return ProcedureTableName(DeclaredName(comment), module_, keyword != nullptr && keyword->is_dll == 1,
                              exported_in_modules_);
  }

  // The labels that only the main program's code has: its start and its end.
  static bool IsMainProgramLabelLine(std::string_view line) {
    return line == "_PB_EOP:" || line == "_PB_EOP_NoValue:" || line == "main:" || line == "PureBasicStart:";
  }

  // "macro MP<n>{": the older layout's block of a procedure.
  static bool IsProcedureBlockMacro(std::string_view line) {
    const std::string_view name = TrimBlanks(Before(TrimBlanks(line.substr(5)), '{'));
    if (name.size() < 3 || !StartsWith(name, "MP")) return false;
    for (char c : name.substr(2)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }

  void Record(std::string_view line) {
    if (!in_procedure_ || in_main_) return;
    // The line stays where it is in the assembly block.
    analysis_.proc_lines.AddLast(
        ProcLine{analysis_.proc_names, CurrentName(), AsmLineText::InAssembly(line, analysis_.assembly())});
  }

  void StartProcedure() {
    in_main_ = false;
    const auto found = index_.find(TableName(previous_));
    if (found == index_.end()) {
      MakeLastCurrent();
      return;
    }
    current_ = found->second;
    analysis_.functions.SetCurrent(current_);
    if (current_ != analysis_.functions.end()) analysis_.proc_names.Prefer(current_->name);
    in_procedure_ = true;
    std::string_view next;
    pending_have_ = lines_.Next(next);
    pending_line_ = next;
    pending_ = true;
    current_->asm_label = RemoveChar(TrimBlanks(next), ':');
  }

  void HeaderComment(std::string_view line) {
    const std::string_view field = Field(line, 2);
    if (field == ":System") {
      system_ = true, import_ = false, libraries_ = false;
    } else if (field == ":Import") {
      system_ = false, import_ = true, libraries_ = false;
    } else if (line == kLibrariesMarker) {
      system_ = false, import_ = false, libraries_ = true;
    } else if (StartsWith(field, ":")) {
      system_ = false, import_ = false, libraries_ = false;
    } else if (field.empty()) {
    } else if (system_) {
      analysis_.dlls_used.emplace_back(field);
      inventory_.dll_used.insert(LowerAscii(field));
      build_.log.Line("LL_DLLUsed() > " + std::string(field), kLogTargetLog, 4);
    } else if (import_) {
      std::string entry(TrimBlanks(RemoveChar(line, ';')));
      build_.log.Line("LL_ImportUsed() > " + entry, kLogTargetLog, 4);
      analysis_.imports_used.push_back(std::move(entry));
    } else if (libraries_) {
      std::string entry(TrimBlanks(LowerAscii(RemoveChar(line, ';'))));
      build_.log.Line("LL_LibUsed() > " + entry, kLogTargetLog, 4);
      inventory_.AddHeaderLibrary(std::move(entry));
    }
  }

  void LookUpLibrary(std::string_view line) {
    const std::string name(
        TrimBlanks(FindCommandLibrary(analysis_.catalogue, ExtrnLookupName(Field(line, 2)))));
    if (!name.empty()) inventory_.AddFoundLibrary(name);
  }

  Build& build_;
  LibraryAnalysis& analysis_;
  AsmLineCursor lines_;
  std::unordered_map<std::string, FunctionIterator> index_;
  LibraryInventory inventory_{analysis_.libs_used};
  FunctionIterator current_;
  bool header_ = true;
  bool system_ = false;
  bool import_ = false;
  bool libraries_ = false;
  bool in_procedure_ = false;
  bool in_main_ = false;
  bool in_block_ = false;         // inside any procedure block, known or not
  bool later_block_ = false;      // that block is of the later layout
  bool in_code_section_ = false;  // the last "section" line opened code
  bool header_macro_ = false;     // inside a macro of the header, up to its "}"
  std::string module_;            // the module whose code runs ("; Module" ... "; EndModule")
  const AsmNameSet& exported_in_modules_ = SymbolModelOfTheAssembly(analysis_).exported_in_modules;
  std::string_view previous_;
  bool pending_ = false;
  bool pending_have_ = false;
  std::string_view pending_line_;
};

}  // namespace

std::string_view ExtrnLookupName(std::string_view symbol) {
  const size_t underscore = symbol.size() > 1 ? symbol.find('_', 1) : std::string_view::npos;
  const size_t k = underscore == std::string_view::npos ? 0 : underscore + 1;  // counted from 1
  if (static_cast<int64_t>(k) < static_cast<int64_t>(symbol.size()) - 2) return symbol.substr(k);
  return symbol;
}

void Quillon_Userlib_Step2_RemoveASMCode(Build& build) {
  CleanupPass pass(build);
  pass.Run();
}
