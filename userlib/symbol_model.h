// What the compiler's output declares and defines outside the bodies of its
// procedures, read once per loaded assembly: the names its header declares
// "extrn" (imports, the C library, the runtime), its "define" lines (a
// procedure's name for a label of the data), and the macros of its header
// that the data uses (pb_align, pb_bssalign). Together with the shared data
// (shared_code.h), the procedures' own labels and the main program's labels,
// this says for every name a procedure uses where it is defined, and so
// what each file of the library must declare, define or refuse.
#ifndef QUILLON_USERLIB_SYMBOL_MODEL_H_
#define QUILLON_USERLIB_SYMBOL_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/build.h"
#include "userlib/asm_names.h"

struct LibraryAnalysis;

struct AsmSymbolModel {
  // Names of the "extrn" lines, in file order, each once.
  std::vector<std::string> extrns;
  AsmNameSet extrn_set;
  // The "define NAME VALUE" lines (trimmed) by NAME.
  std::unordered_map<std::string, std::string, AsmNameHash, std::equal_to<>> defines;
  // The lines of the macros that are not procedure blocks ("macro pb_align
  // value { ... }"), trimmed, in file order.
  std::vector<std::string> macro_lines;
  // The names (lower-cased) of the exported procedures declared inside a
  // module, which a private procedure outside every module must not take.
  AsmNameSet exported_in_modules;
  // True when an assembly was read (false for none: nothing can be said
  // about which names exist).
  bool loaded = false;
};

// The model of the assembly `analysis` holds, read the first time it is
// asked for (the analysis forgets it with its assembly).
const AsmSymbolModel& SymbolModelOfTheAssembly(LibraryAnalysis& analysis);

// The model of `assembly`.
AsmSymbolModel ReadSymbolModel(std::string_view assembly);

// The names that `line`, a line of a procedure's body, defines in that
// body's file: the label of "name:" (also before data, "l_x: dd 0"), the
// name of "name equ ...", "name = ..." and of a data definition or
// reservation ("name rq 1").
void AddOwnDefinitions(std::string_view line, AsmNameSet& own);

// True for a data definition or reservation directive of any size ("db",
// "rd", "dq", "rb", ...; any letter case).
bool IsDataDirective(std::string_view word);

// Module comment lines: "; Module Name" sets `module` to Name, "; EndModule"
// empties it; returns true for either (other lines: false, `module` kept).
bool TrackModuleComment(std::string_view line, std::string& module);

// The table name of a procedure declared `name` inside `module` (empty
// outside modules): an exported procedure keeps its name (a command of the
// library), a private one inside a module is named module + "_" + name, so
// that the same name in two modules gives two functions; a private one
// outside every module whose name an exported procedure of a module has
// (`exported_in_modules` of the assembly's model) is named "main_" + name.
std::string ProcedureTableName(std::string_view name, std::string_view module, bool exported,
                               const AsmNameSet& exported_in_modules);

// Two exported procedures of the same name (in different modules: a
// library cannot have two commands of one name): 0 when there are none,
// else kResultCommandTwice with build.error_detail naming both. Reads
// the declaration comments of the loaded assembly.
int32_t Quillon_Userlib_Step2_CheckCommandNames(Build& build);

#endif  // QUILLON_USERLIB_SYMBOL_MODEL_H_
