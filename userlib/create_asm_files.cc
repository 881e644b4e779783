#include "userlib/create_asm_files.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/step_progress.h"
#include "core/build.h"
#include "userlib/text_buffer.h"
#include "userlib/asm_file_writer.h"
#include "userlib/asm_target.h"
#include "userlib/asm_names.h"
#include "userlib/name_compare.h"
#include "userlib/reference_rewrite.h"
#include "userlib/shared_code.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/symbol_model.h"
#include "userlib/symbol_scan.h"
#include "userlib/text_fields.h"

namespace {

using LineIterator = ProcLineList::iterator;

void Log(Build& build, const std::string& text, int32_t level) { build.log.Line(text, kLogTargetLog, level); }

// Every procedure's code lines of the analysis in list order, so that writing a
// file costs its own lines and not a walk of the whole list. Each name keeps
// only the runs of its lines (one run as a rule, since a procedure's lines
// follow one another); the list of a procedure is made when its file is
// written and dropped after the last entry of that name (Done). Lines
// inserted while the files are written are entered in their list position.
class ProcLineIndex {
 public:
  explicit ProcLineIndex(LibraryAnalysis& analysis) {
    // The names of the table and of the lines stay where they are while the
    // files are written. One sorted list with a place for each name, sized
    // first: a large program has hundreds of thousands.
    names_.reserve(analysis.functions.size());
    for (const DLLFunction& f : analysis.functions) names_.push_back(Name{f.name, 1, Run{}});
    std::sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) { return a.name < b.name; });
    size_t kept = 0;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (kept > 0 && names_[kept - 1].name == names_[i].name) {
        ++names_[kept - 1].entries;
      } else {
        names_[kept++] = names_[i];
      }
    }
    names_.resize(kept);
    names_.shrink_to_fit();
    // Lines of a name that no entry has are never asked for.
    std::string_view name;
    bool started = false;
    Run* run = nullptr;
    for (auto it = analysis.proc_lines.begin(); it != analysis.proc_lines.end(); ++it) {
      if (!started || name != it->name) {
        started = true;
        name = it->name;
        run = nullptr;
        if (Name* entry = Find(name); entry == nullptr) {
        } else if (entry->run.count == 0) {
          entry->run = Run{it, 0};
          run = &entry->run;
        } else {
          std::vector<Run>& later = more_[name];
          later.push_back(Run{it, 0});
          run = &later.back();
        }
      }
      if (run != nullptr) ++run->count;
    }
  }

  std::vector<LineIterator>& LinesOf(const std::string& func_name) {
    const auto made = made_.find(func_name);
    if (made != made_.end()) return made->second;
    std::vector<LineIterator>& lines = made_[func_name];
    auto add = [&lines](const Run& run) {
      LineIterator it = run.first;
      for (size_t i = 0; i < run.count; ++i, ++it) lines.push_back(it);
    };
    if (const Name* found = Find(func_name); found != nullptr) add(found->run);
    const auto later = more_.find(func_name);
    if (later != more_.end()) {
      for (const Run& run : later->second) add(run);
      more_.erase(later);
    }
    return lines;
  }

  // The file of an entry of this name is written.
  void Done(const std::string& func_name) {
    Name* found = Find(func_name);
    if (found == nullptr || --found->entries > 0) return;
    made_.erase(func_name);
  }

 private:
  struct Run {
    LineIterator first;
    uint32_t count = 0;
  };
  struct Name {
    std::string_view name;
    uint32_t entries = 1;  // entries of this name whose file is not written yet
    Run run;               // its first run of lines
  };
  Name* Find(std::string_view name) {
    const auto found = std::lower_bound(names_.begin(), names_.end(), name,
                                        [](const Name& entry, std::string_view n) { return entry.name < n; });
    return found != names_.end() && found->name == name ? &*found : nullptr;
  }

  std::vector<Name> names_;
  std::unordered_map<std::string_view, std::vector<Run>> more_;  // runs after the first, rare
  std::unordered_map<std::string, std::vector<LineIterator>> made_;
};

// Puts the call of SYS_InitString at the very front of the code lines for an
// init procedure; it becomes that procedure's first code. On x86-64 the
// stack is 16-byte aligned at every call: at the entry the return address
// leaves it 8 bytes off, so the call is wrapped in a move of 8 bytes.
void InsertInitCall(LibraryAnalysis& analysis, const DLLFunction& f, AsmTarget target,
                    std::vector<LineIterator>& mine) {
  ProcLineList& items = analysis.proc_lines;
  std::vector<std::string> call = InitCallLines(target);
  for (auto line = call.rbegin(); line != call.rend(); ++line) {
    items.push_front(ProcLine::OfEntry(f, *line));
    mine.insert(mine.begin(), items.begin());
  }
}

// The public label: after the internal label of an exported procedure,
// before the first line otherwise. A procedure without lines gets it as its
// only line, placed before the list's last element.
void InsertEntryLabel(Build& build, const DLLFunction& f, std::vector<LineIterator>& mine) {
  LibraryAnalysis& analysis = Analysis(build);
  ProcLineList& items = analysis.proc_lines;
  ProcLine label = ProcLine::OfEntry(f, PublicSymbol(build, f) + ":");
  if (mine.empty()) {
    const LineIterator before = items.empty() ? items.end() : std::prev(items.end());
    mine.push_back(items.insert(before, std::move(label)));
    return;
  }
  const bool after_first = f.is_dll == 1 && EndsWith(mine.front()->text, ":");
  const LineIterator before = after_first ? std::next(mine.front()) : mine.front();
  const LineIterator added = items.insert(before, std::move(label));
  mine.insert(mine.begin() + (after_first ? 1 : 0), added);
}

size_t CountOccurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// The code of a procedure that takes arrays: the prologue after the leading
// labels, the lines, then the ".arrays" section with one cell per array.
void AppendArrayCode(Build& build, const DLLFunction& f, AsmTarget target,
                     const std::vector<LineIterator>& mine, TextBuffer& buffer) {
  bool prologue_written = false;
  for (const LineIterator& line : mine) {
    const std::string_view t = TrimBlanks(line->text);
    if (!prologue_written && !EndsWith(t, ":")) {
      Log(build, "Quillon_Userlib_Step2_WriteASMForArrays() > " + f.name, 2);
      buffer.Append(Quillon_Userlib_Step2_WriteASMForArrays(Analysis(build)) + "\n");
      prologue_written = true;
    }
    buffer.Append(t);
    buffer.Append("\n");
  }
  buffer.Append("\n");
  buffer.Append("macro align value { rb (value-1) - ($-_" + f.name + " + value-1) mod value }\n");
  buffer.Append("\n");
  buffer.Append("section '.arrays' writeable\n");
  buffer.Append("_" + f.name + ":\n");
  // A cell holds an address: 4 bytes on x86, 8 on x86-64.
  const bool x64 = target == AsmTarget::kX86_64;
  buffer.Append(x64 ? "align 8\n" : "align 4\n");
  // The count is kept in a byte, like the cell numbers of the prologue.
  const uint8_t cells = static_cast<uint8_t>(CountOccurrences(LowerAscii(f.param_types), "array"));
  for (unsigned i = 0; i < cells; ++i) {
    buffer.Append("_ptr_array_" + std::to_string(i) + ":\n");
    buffer.Append(x64 ? "rq 1\n" : "rd 1\n");
  }
}

// The x86-64 prologue lines of the array that is integer argument `n`
// (counted from 1): in its register (rdi, rsi, rdx, rcx, r8, r9) or, from
// the seventh on, in its stack slot above the return address, where no
// instruction has moved the stack yet. rax is free at a procedure's entry.
void AppendArrayArgument64(size_t n, const std::string& ptr, TextBuffer& buffer) {
  static const char* const kRegisters[] = {"rdi", "rsi", "rdx", "rcx", "r8", "r9"};
  if (n <= 6) {
    const std::string reg = kRegisters[n - 1];
    buffer.Append("MOV  qword [" + ptr + "], " + reg + "\n");
    buffer.Append("LEA  " + reg + ", [" + ptr + "]\n");
    return;
  }
  const std::string slot = "qword [rsp+" + std::to_string(8 * (n - 6)) + "]";
  buffer.Append("MOV  rax, " + slot + "\n");
  buffer.Append("MOV  qword [" + ptr + "], rax\n");
  buffer.Append("LEA  rax, [" + ptr + "]\n");
  buffer.Append("MOV  " + slot + ", rax\n");
}

// The "define" lines of the compiler's output whose names the procedure
// uses and does not define itself, in the order of first use.
std::vector<std::string> UsedDefines(const AsmSymbolModel& model, const std::vector<LineIterator>& mine,
                                     const AsmNameSet& own_names) {
  std::vector<std::string> lines;
  if (model.defines.empty()) return lines;
  AsmNameSet taken;
  for (const LineIterator& line : mine) {
    ForEachAsmName(line->text, [&](std::string_view name) {
      const auto found = model.defines.find(name);
      if (found == model.defines.end() || own_names.contains(name) || taken.contains(name)) return;
      taken.insert(name);
      lines.push_back(found->second);
    });
  }
  return lines;
}

// Leaves in `symbols` the names a file may declare extrn: never one that
// the file defines itself (a recursive call, an own label, an "equ" name),
// and, when an assembly was read, only names that the output defines
// elsewhere or its header declares. A name the collection guessed from a
// part of a longer one ("l_x" of "ll_x" or "mymod.ll_x") is nobody's.
void KeepDeclarableSymbols(std::vector<std::string>& symbols, const AsmSymbolModel& model,
                           const AsmNameSet& known, const AsmNameSet& own_names) {
  std::vector<std::string> kept;
  kept.reserve(symbols.size());
  for (std::string& name : symbols) {
    if (own_names.contains(name)) continue;
    if (model.loaded && !known.contains(name)) continue;
    kept.push_back(std::move(name));
  }
  symbols = std::move(kept);
}

}  // namespace

std::vector<std::string> InitCallLines(AsmTarget target) {
  if (target == AsmTarget::kX86_64) return {"SUB rsp,8", "CALL SYS_InitString", "ADD rsp,8"};
  return {"CALL SYS_InitString"};
}

std::string Quillon_Userlib_Step2_WriteASMForArrays(LibraryAnalysis& analysis) {
  if (!analysis.functions.HasCurrent()) return "";
  const bool x64 = TargetOfTheAssembly(analysis) == AsmTarget::kX86_64;
  const std::string& ret_types = analysis.functions.current()->param_types;
  const std::string types = LowerAscii(ret_types.empty() ? std::string_view() : std::string_view(ret_types).substr(1));
  TextBuffer buffer(2048);
  int cell = 0;
  size_t parameter = 1;
  // x86-64: the integer and pointer arguments in order, floats and doubles
  // going to the vector registers instead.
  size_t integer_argument = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = types.find(',', start);
    const std::string_view field =
        TrimBlanks(std::string_view(types).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const std::string ptr = "_ptr_array_" + std::to_string(cell);
    if (!x64 && field == "array") {
      const std::string offset = std::to_string(4 * parameter);
      buffer.Append("MOV  edx, dword [esp+" + offset + "]\n");
      buffer.Append("MOV  dword [" + ptr + "], edx \n");
      buffer.Append("MOV  dword [esp+" + offset + "], " + ptr + "\n");
      ++cell;
    } else if (x64 && field != "float" && field != "double") {
      ++integer_argument;
      if (field == "array") {
        AppendArrayArgument64(integer_argument, ptr, buffer);
        ++cell;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
    ++parameter;
  }
  return buffer.Text();
}

int32_t Quillon_Userlib_Step2_CreateASMFiles(Build& build, bool* own_init_function) {
  LibraryAnalysis& analysis = Analysis(build);
  // The data that the shared file will define, under the compiler's names
  // and under the names of this library that every file uses instead.
  const std::vector<std::string>& shared_names = SharedCodeOfTheAssembly(analysis).names;
  const auto renaming = SharedRenaming(build, shared_names);

  // The rewriting leaves label lines as they are.
  const LabelsByProcedure defined = DefinedLabels(analysis);
  CompileRenamingPatterns(build);
  RewriteReferences(build);
  RewriteRemainingLabels(build, defined);
  FreeRenamingPatterns(build);
  ReturnFreedMemory();

  // Every name the compiler's output defines, to be declared wherever a
  // file uses one that it does not define itself: the data, each
  // procedure's public symbol and the labels of every procedure's body.
  const AsmSymbolModel& model = SymbolModelOfTheAssembly(analysis);
  AsmNameSet known;
  known.reserve(shared_names.size() + analysis.functions.size() + defined.labels.size() +
                model.extrns.size());
  // Only the public symbols are made here; the other names are views of
  // tables that outlive the set.
  for (const std::string& name : shared_names) known.insert_kept(name);
  for (const DLLFunction& f : analysis.functions) known.insert(PublicSymbol(build, f));
  for (std::string_view label : defined.labels) known.insert_kept(label);
  // And what the compiler's header declares outside (imports, the C
  // library, the runtime): each file that uses such a name declares it.
  for (const std::string& name : model.extrns) known.insert_kept(name);

  Log(build, "Asm code", 4);
  const AsmTarget target = TargetOfTheAssembly(analysis);
  ProcLineIndex index(analysis);
  if (own_init_function != nullptr) *own_init_function = false;
  size_t written = 0;
  for (auto it = analysis.functions.begin(); it != analysis.functions.end(); ++it) {
    if (StepCheckpoint(build, written++, analysis.functions.size())) return kResultInterrupted;
    analysis.functions.SetCurrent(it);
    const DLLFunction& f = *it;
    const bool is_init = f.return_type == "InitFunction";
    std::vector<LineIterator>& mine = index.LinesOf(f.name);

    Log(build, f.name + " > Loading sASMContent", 6);
    analysis.symbols.clear();
    TextBuffer buffer(2048);

    Log(build, "Format", 8);
    buffer.Append(ObjectFormatLine(target));
    buffer.Append("\n");
    buffer.Append("\n");

    Log(build, "Main Declaration", 8);
    buffer.Append("public " + PublicSymbol(build, f) + "\n");
    buffer.Append("\n");

    Log(build, "Extrn", 8);
    const std::span<const std::string_view> own = LabelsOf(defined, f.name);
    const std::string own_symbol = PublicSymbol(build, f);
    std::vector<AsmLineText*> to_rename;
    AsmNameSet own_names;
    for (const LineIterator& line : mine) AddOwnDefinitions(line->text, own_names);
    own_names.insert(own_symbol);
    if (!f.asm_label.empty()) own_names.insert(f.asm_label);
    for (const LineIterator& line : mine) {
      CollectLineSymbols(analysis, f.name, line->text);
      if (CollectKnownSymbols(analysis.symbols, line->text, known, own, own_symbol, renaming))
        to_rename.push_back(&line->text);
    }
    std::vector<std::string> defines = UsedDefines(model, mine, own_names);
    for (const std::string& line : defines)
      CollectKnownSymbols(analysis.symbols, line, known, own, own_symbol, renaming);
    KeepDeclarableSymbols(analysis.symbols, model, known, own_names);
    if (!renaming.empty()) {
      analysis.symbols = RenamedSymbols(analysis.symbols, renaming);
      std::string text;
      for (AsmLineText* line : to_rename) {
        text.assign(line->view());
        if (RenameAsmNames(text, renaming)) *line = text;
      }
      for (std::string& line : defines) RenameAsmNames(line, renaming);
    }
    Log(build, "Extrn > Write", 10);
    for (const std::string& name : analysis.symbols) buffer.Append("extrn " + name + "\n");
    Log(build, "Extrn > InitFunction", 10);
    if (is_init) {
      buffer.Append("extrn SYS_InitString\n");
      if (own_init_function != nullptr) *own_init_function = true;
    }
    buffer.Append("\n");

    Log(build, "Code", 8);
    for (const std::string& line : defines) buffer.Append(line + "\n");
    if (is_init) InsertInitCall(analysis, f, target, mine);
    InsertEntryLabel(build, f, mine);
    if (LowerAscii(f.param_types).find("array") != std::string::npos) {
      AppendArrayCode(build, f, target, mine, buffer);
    } else {
      for (const LineIterator& line : mine) {
        buffer.Append(line->text);
        buffer.Append("\n");
      }
    }

    Log(build, f.name + " > Writing File", 6);
    Sentence error;
    if (!WriteAsmFile(build.project_folder, build.settings.asm_dir, f.name, buffer.View(), &error))
      return FunctionFileNotWritten(build, error);
    index.Done(f.name);
  }
  return kResultStepDone;
}
