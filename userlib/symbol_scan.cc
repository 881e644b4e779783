#include "userlib/symbol_scan.h"

#include <algorithm>

#include "userlib/regex_slots.h"
#include "userlib/asm_names.h"
#include "userlib/library_analysis.h"
#include "userlib/name_compare.h"
#include "userlib/step0.h"
#include "userlib/text_fields.h"

namespace {

constexpr int kRegisterSlots[] = {kRegexSlotRegistersX, kRegexSlotRegistersP, kRegexSlotRegistersI};

// The text between the first "[" and the first "]", trimmed; empty when the
// "]" comes first.
std::string_view BracketedOperand(std::string_view text) {
  const size_t open = text.find('[');
  const size_t close = text.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return TrimBlanks(text.substr(open + 1, close - open - 1));
}

bool HasBrackets(std::string_view text) {
  return text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos;
}

std::string_view LabelOf(const ProcLabel& label) { return label.text; }
std::string_view LabelOf(std::string_view key) { return key; }

// `text` from position `at` on, cut before the first blank after it.
std::string_view FromMarkerToBlank(std::string_view text, size_t at) { return Before(text.substr(at), ' '); }

}  // namespace

int32_t IsNumeric(std::string_view s) {
  if (s.empty()) return 0;
  std::string_view rest = TrimBlanks(s);
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
  }
  return 1;
}

bool FindSymbol(const std::vector<std::string>& symbols, std::string_view name) {
  const int64_t count = static_cast<int64_t>(symbols.size());
  if (count == 0) return false;
  if (count == 1) return symbols[0] == name;
  auto exact_at = [&](int64_t i) { return i >= 0 && i < count && symbols[i] == name; };
  int64_t lo = 0;
  int64_t hi = count - 1;
  do {
    const int64_t mid = lo + (hi - lo) / 2;
    const int c = CompareNoCase(symbols[mid], name);
    if (c == 0) return true;
    if (c > 0) {
      hi = mid - 1;
      if (exact_at(hi)) return true;
    } else {
      lo = mid + 1;
      if (exact_at(lo)) return true;
    }
  } while (lo < hi);
  return false;
}

bool FindProcLabel(const std::vector<ProcLabel>& labels, std::string_view key, std::string_view func_name) {
  // Several procedures may have a label of the same name (and names may
  // differ in case only): every entry equal to the key ignoring case is
  // looked at, so that the procedure's own label is found wherever the
  // others stand.
  const auto range = std::equal_range(labels.begin(), labels.end(), key, [](const auto& a, const auto& b) {
    return CompareNoCase(LabelOf(a), LabelOf(b)) < 0;
  });
  for (auto it = range.first; it != range.second; ++it) {
    if (it->name == func_name && it->text == key) return true;
  }
  return false;
}

namespace {

// Every register pattern matches at the front only, an "e" of either case
// and two characters more: an operand that does not begin so matches none,
// and most operands are spared the three matches.
bool MayMatchRegisterPattern(std::string_view s) { return s.size() >= 3 && (s[0] == 'e' || s[0] == 'E'); }

// The name that the operand `s` gives, or false for a register or a number.
bool SymbolName(std::string_view s, std::string_view& name) {
  if (MayMatchRegisterPattern(s)) {
    for (int slot : kRegisterSlots) {
      if (RegexMatch(slot, s)) return false;
    }
  }
  if (IsNumeric(s) == 1) return false;
  name = Before(s, '+');
  if (name.empty() || IsNumeric(name) == 1) return false;
  // Only the name at the front of an expression ("v_x-4", "rbp-8") is a
  // symbol, and neither a register of any width, a keyword nor a number is.
  size_t end = 0;
  while (end < name.size() && IsAsmNameChar(name[end])) ++end;
  if (end == 0) return true;  // as written, e.g. an operand in quotes
  name = name.substr(0, end);
  if (name[0] >= '0' && name[0] <= '9') return false;
  return !IsRegisterOrKeyword(name);
}

}  // namespace

void AddSymbol(std::vector<std::string>& symbols, std::string_view s) {
  std::string_view name;
  if (!SymbolName(s, name)) return;
  AddKnownSymbol(symbols, name);
}

void AddKnownSymbol(std::vector<std::string>& symbols, std::string_view name) {
  if (name.empty() || FindSymbol(symbols, name)) return;
  // The list is always in order, so inserting after the names that compare
  // equal gives what appending and a stable re-sort would give.
  auto at = std::upper_bound(symbols.begin(), symbols.end(), name,
                             [](std::string_view key, const std::string& e) { return LessNoCase(key, e); });
  symbols.insert(at, std::string(name));
}

SymbolBatch::SymbolBatch(std::vector<std::string>& symbols) : symbols_(symbols) {
  for (const std::string& name : symbols_) {
    names_.insert(names_.end(), name);
    ++folded_[LowerAscii(name)];
  }
}

const std::vector<std::string>& SymbolBatch::Listed() {
  if (!listed_current_) {
    listed_.assign(names_.begin(), names_.end());
    listed_current_ = true;
  }
  return listed_;
}

void SymbolBatch::Add(std::string_view s) {
  std::string_view name;
  if (!SymbolName(s, name)) return;
  std::string key(name);
  std::string folded = LowerAscii(name);
  // FindSymbol finds nothing when no listed name equals this one ignoring
  // case, and finds it when it is the only such name; only names that
  // differ in case alone need the list's own search.
  const auto same = folded_.find(folded);
  if (same != folded_.end()) {
    if (same->second == 1 && *names_.find(key) == key) return;
    if (FindSymbol(Listed(), name)) return;
  }
  // A multiset puts a new element after its equals, as AddSymbol does.
  names_.insert(std::move(key));
  ++folded_[std::move(folded)];
  listed_current_ = false;
}

void SymbolBatch::Finish() { symbols_.assign(names_.begin(), names_.end()); }

void CollectLineSymbols(LibraryAnalysis& analysis, std::string_view func_name, std::string_view line) {
  std::vector<std::string>& symbols = analysis.symbols;
  const std::string_view t = TrimBlanks(line);
  const std::string w = LowerAscii(Field(t, 1));
  if (w == "call" || w == "push") {
    const size_t last_blank = t.rfind(' ');
    std::string_view op = last_blank == std::string_view::npos ? t : t.substr(last_blank + 1);
    if (HasBrackets(op)) op = BracketedOperand(op);
    AddSymbol(symbols, op);
    return;
  }
  if (StartsWith(t, ";")) return;
  if (HasBrackets(t)) {
    const std::string_view op = BracketedOperand(t);
    if (!op.empty()) AddSymbol(symbols, op);
    return;
  }
  std::string_view op = t;
  if (StartsWith(op, ";") || EndsWith(op, ":")) return;
  if (const size_t at = op.find("_S"); at != std::string_view::npos) {
    op = FromMarkerToBlank(op, at);
    AddSymbol(symbols, op);
  }
  if (const size_t at = op.find("l_"); at != std::string_view::npos) {
    op = FromMarkerToBlank(op, at);
    if (!FindProcLabel(analysis.proc_labels, std::string(op) + ":", func_name)) AddSymbol(symbols, op);
  }
}

bool CollectKnownSymbols(std::vector<std::string>& symbols, std::string_view line, const AsmNameSet& known,
                         std::span<const std::string_view> own, std::string_view own_symbol,
                         const AsmNameMap& renaming) {
  bool renamed = false;
  ForEachAsmName(line, [&](std::string_view name) {
    if (!known.contains(name)) return;
    renamed = renamed || renaming.Find(name) != nullptr;
    if (name == own_symbol) return;
    // A name the output defines or imports is one, even where it looks like
    // a register to AddSymbol's patterns ("exit" as "esi").
    if (!std::binary_search(own.begin(), own.end(), name, std::less<>())) AddKnownSymbol(symbols, name);
  });
  return renamed;
}
