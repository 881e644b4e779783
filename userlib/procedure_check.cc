#include "userlib/procedure_check.h"

#include <optional>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "userlib/asm_names.h"
#include "userlib/entry_function_check.h"
#include "userlib/name_compare.h"
#include "userlib/reference_rewrite.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/text_fields.h"

namespace {

void Fail(Build& build, const Sentence& detail) {
  build.log.Line(SetErrorDetail(build, detail), kLogTargetLog, 4);
}

// The labels of the main program's end, where "End" jumps.
bool IsEndOfProgramLabel(std::string_view label) { return StartsWith(label, "_PB_EOP"); }

}  // namespace

std::string JumpTarget(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  const std::string w = LowerAscii(Field(t, 1));
  const bool jumps = (w.size() >= 2 && w[0] == 'j') || w == "call" || StartsWith(w, "loop");
  if (!jumps) return "";
  const size_t blank = t.find(' ');
  // A bare mnemonic has no operand. This also drops a label line such as "joined:", which passes
  // the test for words starting with j.
  if (blank == std::string_view::npos) return "";
  const std::string_view operand = TrimBlanks(Before(t.substr(blank + 1), ';'));
  if (operand.find('[') != std::string_view::npos) return "";
  std::string target;
  ForEachAsmName(operand, [&target](std::string_view name) {
    if (target.empty() && !IsRegisterOrKeyword(name)) target = std::string(name);
  });
  return target;
}

int32_t Quillon_Userlib_Step2_CheckProcedures(Build& build) {
  const LibraryAnalysis& analysis = Analysis(build);
  bool exported = false;
  for (const DLLFunction& f : analysis.functions) exported = exported || f.is_dll == 1;
  if (!exported) {
    // The result's own message says all there is to say.
    build.log.Line("No exported procedure (ProcedureDLL or ProcedureCDLL): no library is made", kLogTargetLog,
                   4);
    return kResultNoExportedProcedure;
  }
  if (const int32_t entry = CheckEntryFunctions(build); entry != 0) return entry;
  const AsmNameSet main_labels(analysis.main_labels.begin(), analysis.main_labels.end());
  // A label that the procedure defines itself is its own, even when the main
  // program has one of the same name. The table of every procedure's labels
  // is made only when some line names a main label at all.
  std::optional<LabelsByProcedure> own;
  for (const ProcLine& line : analysis.proc_lines) {
    // Every name of the line counts, not only a jump's target: the address
    // of a main label in a data line or a MOV needs the main program too.
    // The end of the main program is End's, whether or not the output
    // shows where it lies.
    std::string target;
    ForEachAsmName(line.text, [&](std::string_view name) {
      if (!target.empty()) return;
      if (!IsEndOfProgramLabel(name) && !main_labels.contains(name)) return;
      if (IsEndOfProgramLabel(name)) {
        target = std::string(name);
        return;
      }
      if (!own) own = DefinedLabels(analysis);
      if (!HasLabel(LabelsOf(*own, line.name), name)) target = std::string(name);
    });
    if (target.empty()) continue;
    const std::string text(TrimBlanks(line.text));
    const int goes = JumpTarget(line.text) == target ? kTextProcedureGoesToMain : kTextProcedureUsesMain;
    Fail(build,
         Sentence(IsEndOfProgramLabel(target) ? kTextProcedureUsesEnd : goes, {line.name, text, target}));
    return kResultNeedsMainProgram;
  }
  return kResultStepDone;
}
