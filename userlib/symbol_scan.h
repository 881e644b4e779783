// The outside symbols a procedure's code uses: the filter that turns an
// operand into a symbol name, the sorted list of collected names, and the
// scan of one procedure's lines.
#ifndef QUILLON_USERLIB_SYMBOL_SCAN_H_
#define QUILLON_USERLIB_SYMBOL_SCAN_H_

#include <cstdint>
#include <set>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "userlib/asm_names.h"
#include "userlib/name_compare.h"
#include "userlib/step2_data.h"

struct LibraryAnalysis;

// 1 when `s`, without blanks at both ends and one leading "-", is made of
// decimal digits only (nothing left counts as digits); 0 for the empty text
// and anything else.
int32_t IsNumeric(std::string_view s);

// Adds the symbol named by the operand `s` to `symbols` (a file's list of
// the names it declares) unless it is a register (pattern slots 0 to 2), a
// number, or already listed. An operand such as "v_total+8" names
// "v_total". The list stays in ascending order ignoring case, a new name
// going after the names equal to it.
void AddSymbol(std::vector<std::string>& symbols, std::string_view s);

// Adds `name` as it is (a name the compiler's output defines or imports)
// to `symbols` unless already listed, in the same order as AddSymbol.
void AddKnownSymbol(std::vector<std::string>& symbols, std::string_view name);

// AddSymbol for a long run of operands (the shared code's labels): the same
// names in the same order in `symbols` once Finish is called, but without
// moving the whole list for every name added. Starts from `symbols` as it
// is; nothing else may change that list before Finish.
class SymbolBatch {
 public:
  explicit SymbolBatch(std::vector<std::string>& symbols);
  void Add(std::string_view s);
  void Finish();

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return LessNoCase(a, b); }
  };
  const std::vector<std::string>& Listed();

  // Equal names ignoring case in the order AddSymbol would list them.
  std::multiset<std::string, NoCaseLess> names_;
  // How many listed names fold to each lower-case text.
  std::unordered_map<std::string, size_t> folded_;
  std::vector<std::string>& symbols_;
  std::vector<std::string> listed_;  // names_ as a list, when current
  bool listed_current_ = false;
};

// The search by which AddSymbol decides that a name is already listed. It
// is a binary search whose probes after a step compare exactly, so a name
// that differs from a listed one only in case can be taken as listed or not
// depending on where it falls.
bool FindSymbol(const std::vector<std::string>& symbols, std::string_view name);

// Whether `key` (a label line such as "l_loop:") is a local label of the
// procedure `func_name` in `labels` (sorted by label ignoring case); other
// procedures' labels of the same name do not hide it.
bool FindProcLabel(const std::vector<ProcLabel>& labels, std::string_view key, std::string_view func_name);

// Passes the operands of one code line of the procedure `func_name` that
// may name an outside symbol to AddSymbol on the analysis's symbol list:
// the operand of a call or push, the first bracketed operand of any other
// line, else a string reference "_S..." and a label "l_..." that is not one
// of the procedure's own (the analysis's labels).
void CollectLineSymbols(LibraryAnalysis& analysis, std::string_view func_name, std::string_view line);

// Passes every name of `line` (an operand anywhere: bare, in brackets,
// after a size keyword, in an expression or a data directive) that is in
// `known` (what the compiler's output defines) and neither in `own` (the
// labels the procedure's file defines, sorted) nor `own_symbol` (its public
// symbol) to AddSymbol. Returns whether the line holds a name of
// `renaming` (whose names are all in `known`).
bool CollectKnownSymbols(std::vector<std::string>& symbols, std::string_view line, const AsmNameSet& known,
                         std::span<const std::string_view> own, std::string_view own_symbol,
                         const AsmNameMap& renaming);

#endif  // QUILLON_USERLIB_SYMBOL_SCAN_H_
