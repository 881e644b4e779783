// Rewriting the compiler's procedure labels into public symbols in the code
// lines of every procedure (the analysis's code lines), using the renaming patterns in
// pattern slots 3 + k.
#ifndef QUILLON_USERLIB_REFERENCE_REWRITE_H_
#define QUILLON_USERLIB_REFERENCE_REWRITE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/build.h"
#include "userlib/asm_names.h"
#include "userlib/step2_data.h"

struct LibraryAnalysis;

// Slot of the renaming pattern of the k-th entry of the function table.
inline int RenamingSlot(size_t k) { return 3 + static_cast<int>(k); }

// The renaming pattern of a label: the label as written (not escaped),
// matching only before white space or "]".
std::string RenamingPattern(const std::string& asm_label);

// Compiles the renaming pattern of every entry with a label into its slot;
// a pattern that does not compile is logged and its slot left empty.
void CompileRenamingPatterns(Build& build);

// Frees slots 3 to 3 + n - 1, n being the number of entries.
void FreeRenamingPatterns(Build& build);

// Rewrites every code line of the analysis. In its own procedure a line gets the
// own renaming pattern replaced by the public symbol; a line of another
// procedure that contains "_Procedure" and is not a label gets each
// procedure's label replaced as a token (ReplaceToken). The entries are
// applied in list order, each to the result of the one before, and an entry
// without a label is passed over. Only the entries that can change a line
// are applied to it: its own, and those whose label occurs in it.
void RewriteReferences(Build& build);

// The labels that the lines of each procedure define (the first word of a
// line that ends with ":", without it), by name, each list sorted. Names and
// labels are views, since a large program has hundreds of thousands: of the
// analysis's names, of the assembly for a line that is a place in it (which
// stays while lines are rewritten), else of the table's own copies. The
// labels of all procedures lie in one list, each procedure's together.
struct LabelsByProcedure {
  struct Procedure {
    std::string_view name;
    uint32_t first = 0;  // in `labels`
    uint32_t count = 0;
  };
  std::vector<Procedure> procedures;  // sorted by name, one for each name
  std::vector<std::string_view> labels;
  AsmNameStore copies;
};
LabelsByProcedure DefinedLabels(const LibraryAnalysis& analysis);

// After RewriteReferences: a label of another procedure that is still
// there as a name of its own (followed by "+", "-" or any other character
// that does not end a token for the rewriting, as in "dd _Procedure0+4")
// becomes that procedure's public symbol too, unless the line's own
// procedure defines a label of that name (`defined`, from DefinedLabels).
// Label lines are left alone.
void RewriteRemainingLabels(Build& build, const LabelsByProcedure& defined);

// Whether `labels` (one sorted list of DefinedLabels) holds `name`.
bool HasLabel(std::span<const std::string_view> labels, std::string_view name);

// The list of `func_name` in `defined`, or an empty one.
std::span<const std::string_view> LabelsOf(const LabelsByProcedure& defined, std::string_view func_name);

#endif  // QUILLON_USERLIB_REFERENCE_REWRITE_H_
