#include "userlib/init_shared_code.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "userlib/text_buffer.h"
#include "userlib/asm_file_writer.h"
#include "userlib/asm_target.h"
#include "userlib/create_asm_files.h"
#include "userlib/name_compare.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/shared_code.h"
#include "userlib/symbol_model.h"

namespace {

void Log(Build& build, const std::string& text, int32_t level) { build.log.Line(text, kLogTargetLog, level); }

// "extrn" lines for what the shared text uses from outside: the public
// symbols of procedures and the names the compiler's header declares.
std::string SharedExtrns(const std::string& shared, const AsmNameSet& procedures,
                         const AsmSymbolModel& model) {
  std::vector<std::string> used;
  AsmNameSet seen;
  size_t start = 0;
  while (start < shared.size()) {
    size_t end = shared.find('\n', start);
    if (end == std::string::npos) end = shared.size();
    ForEachAsmName(std::string_view(shared).substr(start, end - start), [&](std::string_view name) {
      if (seen.contains(name) || (!procedures.contains(name) && !model.extrn_set.contains(name))) return;
      seen.insert(name);
      used.emplace_back(name);
    });
    start = end + 1;
  }
  std::stable_sort(used.begin(), used.end(),
                   [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
  std::string lines;
  for (const std::string& name : used) lines += "extrn " + name + "\n";
  return lines;
}

}  // namespace

int32_t Quillon_Userlib_Step2_InitFunction(Build& build) {
  LibraryAnalysis& analysis = Analysis(build);
  const std::string prefix = LibraryPrefix(build.settings);
  DLLFunction& entry = analysis.functions.AddElement();
  entry.name = prefix + "_Init";
  entry.return_type = "InitFunction";
  entry.calling_convention = "StdCall";
  entry.is_dll = 1;
  entry.in_descriptor = 1;

  const std::string symbol = "PB_" + prefix + "_Init";
  // The format and the call follow the compiler's target.
  const AsmTarget target = TargetOfTheAssembly(analysis);
  TextBuffer buffer(2048);
  buffer.Append(ObjectFormatLine(target));
  buffer.Append("\n\n");
  buffer.Append("extrn SYS_InitString\n");
  buffer.Append("\n");
  buffer.Append("public " + symbol + "\n");
  buffer.Append("\n");
  buffer.Append(symbol + ":\n");
  for (const std::string& line : InitCallLines(target)) buffer.Append(line + "\n");
  buffer.Append("RET \n");
  entry.asm_code = buffer.Text();

  Sentence error;
  if (!WriteAsmFile(build.project_folder, build.settings.asm_dir, entry.name, entry.asm_code, &error))
    return FunctionFileNotWritten(build, error);
  return kResultStepDone;
}

int32_t Quillon_Userlib_Step2_SharedCode(Build& build) {
  LibraryAnalysis& analysis = Analysis(build);
  Log(build, "Adding function in LL_DLLFunctions()", 4);
  DLLFunction& entry = analysis.functions.AddElement();
  entry.name = LibraryPrefix(build.settings) + "_Shared";
  entry.return_type = "SharedCode";
  entry.is_dll = 0;
  entry.in_descriptor = 0;

  Log(build, "Extracting SharedCode from MainFile & Deleting unuseful code", 4);
  const SharedCode& found = SharedCodeOfTheAssembly(analysis);
  std::string shared = found.text;

  Log(build, "Search extrn", 4);
  const std::vector<std::string>& names = found.names;
  analysis.symbols = names;
  // The data goes under names of this library's own, which the function
  // files use as well: another library's data of the same compiler names
  // stays apart when both are linked into one program.
  const auto renaming = SharedRenaming(build, names);
  if (!renaming.empty()) analysis.symbols = RenamedSymbols(names, renaming);
  // The header's macros that the data uses (pb_align, pb_bssalign) come
  // first, naming the section labels as this file does; a procedure's
  // address in the data (an Interface table) is its public symbol.
  const AsmSymbolModel& model = SymbolModelOfTheAssembly(analysis);
  std::string macros;
  for (const std::string& line : model.macro_lines) macros += line + "\n";
  AsmNameMap names_here = SharedRenaming(build, names);
  AsmNameSet procedures;
  for (const DLLFunction& f : analysis.functions) {
    if (f.asm_label.empty()) continue;
    names_here.emplace(f.asm_label, PublicSymbol(build, f));
    procedures.insert(PublicSymbol(build, f));
  }
  shared = RenameInLines(macros + shared, names_here);
  const std::string extrns = SharedExtrns(shared, procedures, model);

  Log(build, "Begin to write the SharedFunction in file", 4);
  std::string publics;
  for (const std::string& name : analysis.symbols) publics += "public " + name + "\n";
  publics += extrns;
  // Each piece is written followed by one "\n".
  const std::string text = std::string(ObjectFormatLine(TargetOfTheAssembly(analysis))) + "\n\n\n" + publics + "\n" + shared;
  Sentence error;
  if (!WriteAsmFile(build.project_folder, build.settings.project_dir + "ASM/", entry.name, text, &error))
    return FunctionFileNotWritten(build, error);
  Log(build, "Write Header", 6);
  Log(build, "Write Extrn", 6);
  Log(build, "Write SharedCode", 6);
  Log(build, "Finish to write the SharedFunction in file", 4);
  return kResultStepDone;
}
