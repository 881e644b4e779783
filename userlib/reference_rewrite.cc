#include "userlib/reference_rewrite.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/build_log.h"
#include "userlib/regex_slots.h"
#include "userlib/asm_names.h"
#include "userlib/library_analysis.h"
#include "userlib/text_fields.h"
#include "userlib/token_replace.h"

namespace {

// A label of letters, digits and "_" only: its renaming pattern matches the
// label itself followed by a blank (pattern \s) or "]", which a plain scan
// finds without compiling the pattern (a compiled pattern for each of many
// thousand procedures takes more memory than the procedure's lines).
bool IsLiteralLabel(const std::string& label) {
  if (label.empty()) return false;
  for (char c : label) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

bool EndsRenamedLabel(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == ']'; }

// What the renaming pattern of a literal `label` makes of `text`: every
// occurrence followed by a blank or "]", from left to right, replaced.
std::string ReplaceLiteralLabel(std::string_view text, std::string_view label, std::string_view replacement) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(label); at != std::string_view::npos; at = text.find(label, at)) {
    const size_t end = at + label.size();
    if (end < text.size() && EndsRenamedLabel(text[end])) {
      out.append(text.substr(from, at - from));
      out.append(replacement);
      from = end;
      at = end;
    } else {
      ++at;
    }
  }
  out.append(text.substr(from));
  return out;
}

// Entries of the function table under a name (a label or a procedure's
// name), sorted by name and then by their place in the table: a large
// program has hundreds of thousands, so each costs a view and a number
// rather than a node of a hash table and a list of its own.
class EntriesByName {
 public:
  void Reserve(size_t count) { entries_.reserve(count); }
  void Add(std::string_view name, size_t k) {
    entries_.push_back(Entry{name, static_cast<uint32_t>(k)});
    filter_.Add(name);
  }
  void Sort() {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.name != b.name ? a.name < b.name : a.k < b.k; });
  }
  // The entries of `name`, in table order.
  template <typename Visit>
  void ForEach(std::string_view name, const Visit& visit) const {
    if (!name.empty() && !filter_.MayHold(name)) return;
    auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    for (; at != entries_.end() && at->name == name; ++at) visit(static_cast<size_t>(at->k));
  }

 private:
  struct Entry {
    std::string_view name;
    uint32_t k;
  };
  std::vector<Entry> entries_;
  AsmNameFilter filter_;
};

// Who can change which line. Applying every entry to every line would cost
// lines x entries pattern runs; an entry whose label does not occur in a
// line of another procedure leaves that line as it is, so only the line's
// own entries and those whose label it contains need to run, in list order.
class RewriteIndex {
 public:
  explicit RewriteIndex(Build& build) : build_(build) {
    const OrderedList<DLLFunction>& functions = Analysis(build).functions;
    size_t labelled = 0;
    for (const DLLFunction& f : functions) labelled += f.asm_label.empty() ? 0 : 1;
    entries_.reserve(functions.size());
    literal_.reserve(functions.size());
    by_label_.Reserve(labelled);
    by_name_.Reserve(labelled);
    size_t k = 0;
    for (const DLLFunction& f : functions) {
      entries_.push_back(&f);
      literal_.push_back(IsLiteralLabel(f.asm_label));
      if (!f.asm_label.empty()) {
        by_label_.Add(f.asm_label, k);
        by_name_.Add(f.name, k);
        const size_t length = f.asm_label.size();
        // Few lengths occur: a look through them is enough.
        if (std::find(label_lengths_.begin(), label_lengths_.end(), length) == label_lengths_.end())
          label_lengths_.push_back(length);
        label_starts_.set(static_cast<unsigned char>(f.asm_label.view().front()));
      }
      ++k;
    }
    by_label_.Sort();
    by_name_.Sort();
    std::sort(label_lengths_.begin(), label_lengths_.end());
  }

  void Rewrite(ProcLine& line) {
    // One procedure's lines follow one another: its entries are looked up
    // once.
    if (own_name_ != &line.name) {
      own_name_ = &line.name;
      own_entries_.clear();
      by_name_.ForEach(line.name, [this](size_t k) { own_entries_.push_back(k); });
    }
    std::vector<size_t>& candidates = candidates_;
    Collect(line, kNone, candidates);
    size_t i = 0;
    while (i < candidates.size()) {
      const size_t k = candidates[i];
      if (Apply(k, line)) {
        // The new text may hold labels it did not hold before (a public
        // symbol can contain one): look again, past this entry.
        Collect(line, k, candidates);
        i = 0;
      } else {
        ++i;
      }
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  static bool TakesCrossReplacement(std::string_view text) {
    return text.find("_Procedure") != std::string_view::npos && !EndsWith(text, ":");
  }

  // The entries after `after` (all when kNone) that may change `line`, in
  // list order.
  void Collect(const ProcLine& line, size_t after, std::vector<size_t>& out) const {
    out.clear();
    auto later = [after](size_t k) { return after == kNone || k > after; };
    for (size_t k : own_entries_) {
      if (later(k)) out.push_back(k);
    }
    const std::string_view text = line.text;
    if (TakesCrossReplacement(line.text)) {
      for (size_t length : label_lengths_) {
        if (length > text.size()) break;
        for (size_t at = 0; at + length <= text.size(); ++at) {
          if (!label_starts_.test(static_cast<unsigned char>(text[at]))) continue;
          by_label_.ForEach(text.substr(at, length), [&](size_t k) {
            if (later(k) && entries_[k]->name != line.name) out.push_back(k);
          });
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  // One step of the rewriting; true when the line changed. The public
  // symbol is made only for a line that holds the label.
  bool Apply(size_t k, ProcLine& line) const {
    const DLLFunction& f = *entries_[k];
    std::string rewritten;
    if (line.name == f.name) {
      // Most of a procedure's own lines do not mention its label: a plain
      // search says so without running the pattern.
      if (literal_[k]) {
        if (line.text.find(f.asm_label) == std::string_view::npos) return false;
        rewritten = ReplaceLiteralLabel(line.text, f.asm_label, PublicSymbol(build_, f));
      } else {
        rewritten = RegexReplace(RenamingSlot(k), line.text, PublicSymbol(build_, f));
      }
    } else if (TakesCrossReplacement(line.text)) {
      rewritten = ReplaceToken(line.text, f.asm_label, PublicSymbol(build_, f));
    } else {
      return false;
    }
    if (rewritten == line.text) return false;
    line.text = std::move(rewritten);
    return true;
  }

  const Build& build_;
  std::vector<const DLLFunction*> entries_;
  std::vector<bool> literal_;  // the entry's label needs no compiled pattern
  EntriesByName by_label_;
  EntriesByName by_name_;
  std::vector<size_t> label_lengths_;
  std::bitset<256> label_starts_;  // first bytes of the labels
  const std::string* own_name_ = nullptr;
  std::vector<size_t> own_entries_;  // the entries of the line's own procedure
  std::vector<size_t> candidates_;
};

}  // namespace

std::string RenamingPattern(const std::string& asm_label) { return asm_label + "(?=\\s|])"; }

void CompileRenamingPatterns(Build& build) {
  build.log.Line("Private functions", kLogTargetLog, 4);
  build.log.Line("Create Regex for searching all PBName Functions and replacing ASM Name Functions",
                 kLogTargetLog, 6);
  size_t k = 0;
  for (const DLLFunction& f : Analysis(build).functions) {
    // An entry without a label takes no part in the rewriting, and its
    // pattern would match before every blank.
    if (!f.asm_label.empty() && !IsLiteralLabel(f.asm_label) &&
        !RegexCreate(RenamingSlot(k), RenamingPattern(f.asm_label))) {
      build.log.Line("ERREUR Regex > " + RegexLastError(), kLogTargetLog, 8);
    }
    ++k;
  }
}

void FreeRenamingPatterns(Build& build) {
  build.log.Line("Free Regex", kLogTargetLog, 6);
  for (size_t k = 0; k < Analysis(build).functions.size(); ++k) RegexFree(RenamingSlot(k));
}

void RewriteReferences(Build& build) {
  build.log.Line("Replace pb name functions by asm name functions", kLogTargetLog, 6);
  RewriteIndex index(build);
  for (ProcLine& line : Analysis(build).proc_lines) index.Rewrite(line);
}

LabelsByProcedure DefinedLabels(const LibraryAnalysis& analysis) {
  LabelsByProcedure defined;
  // One procedure's lines follow one another: each run of them adds its
  // labels together. The lists are sized first, since for a large program
  // each is a block of its own that growth would leave partly unused.
  std::vector<LabelsByProcedure::Procedure>& runs = defined.procedures;
  auto for_each_label = [&analysis](const auto& visit) {
    const std::string* owner = nullptr;
    for (const ProcLine& line : analysis.proc_lines) {
      const std::string_view word = Field(TrimBlanks(line.text), 1);
      if (word.size() <= 1 || !EndsWith(word, ":")) continue;
      visit(line, word.substr(0, word.size() - 1), owner == nullptr || *owner != line.name);
      owner = &line.name;
    }
  };
  size_t label_count = 0, run_count = 0;
  for_each_label([&](const ProcLine&, std::string_view, bool new_run) {
    ++label_count;
    if (new_run) ++run_count;
  });
  defined.labels.reserve(label_count);
  runs.reserve(run_count);
  for_each_label([&](const ProcLine& line, std::string_view label, bool new_run) {
    if (new_run) runs.push_back({line.name, static_cast<uint32_t>(defined.labels.size()), 0});
    defined.labels.push_back(line.text.IsPlace() ? label : defined.copies.Keep(label));
    ++runs.back().count;
  });
  std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  bool one_run_each = true;
  for (size_t i = 1; i < runs.size(); ++i) one_run_each = one_run_each && runs[i - 1].name != runs[i].name;
  if (!one_run_each) {
    // A name whose lines lie in several places: its runs are joined, in
    // the order of the lines.
    std::vector<std::string_view> joined;
    joined.reserve(defined.labels.size());
    std::vector<LabelsByProcedure::Procedure> procedures;
    for (const auto& run : runs) {
      if (procedures.empty() || procedures.back().name != run.name)
        procedures.push_back({run.name, static_cast<uint32_t>(joined.size()), 0});
      joined.insert(joined.end(), defined.labels.begin() + run.first,
                    defined.labels.begin() + run.first + run.count);
      procedures.back().count += run.count;
    }
    defined.labels = std::move(joined);
    runs = std::move(procedures);
  }
  for (const auto& procedure : runs) {
    const auto first = defined.labels.begin() + procedure.first;
    std::sort(first, first + procedure.count);
  }
  return defined;
}

bool HasLabel(std::span<const std::string_view> labels, std::string_view name) {
  return std::binary_search(labels.begin(), labels.end(), name, std::less<>());
}

std::span<const std::string_view> LabelsOf(const LabelsByProcedure& defined, std::string_view func_name) {
  const auto found =
      std::lower_bound(defined.procedures.begin(), defined.procedures.end(), func_name,
                       [](const auto& procedure, std::string_view name) { return procedure.name < name; });
  if (found == defined.procedures.end() || found->name != func_name) return {};
  return std::span<const std::string_view>(defined.labels).subspan(found->first, found->count);
}

void RewriteRemainingLabels(Build& build, const LabelsByProcedure& defined) {
  // The first entry of each label.
  const OrderedList<DLLFunction>& functions = Analysis(build).functions;
  EntriesByName by_label;
  std::vector<const DLLFunction*> entries;
  entries.reserve(functions.size());
  size_t labelled = 0;
  for (const DLLFunction& f : functions) labelled += f.asm_label.empty() ? 0 : 1;
  by_label.Reserve(labelled);
  bool any_label = false;
  for (const DLLFunction& f : functions) {
    if (!f.asm_label.empty()) {
      by_label.Add(f.asm_label, entries.size());
      any_label = true;
    }
    entries.push_back(&f);
  }
  if (!any_label) return;
  by_label.Sort();
  std::string text;
  std::string symbol;
  for (ProcLine& line : Analysis(build).proc_lines) {
    if (EndsWith(line.text, ":") || line.text.find("_Procedure") == std::string_view::npos) continue;
    const std::span<const std::string_view> own_labels = LabelsOf(defined, line.name);
    text.assign(line.text.view());
    const bool renamed = RenameAsmNames(text, [&](std::string_view name) -> const std::string* {
      const DLLFunction* first = nullptr;
      by_label.ForEach(name, [&](size_t k) {
        if (first == nullptr) first = entries[k];
      });
      if (first == nullptr || first->name == line.name) return nullptr;
      if (HasLabel(own_labels, name)) return nullptr;
      symbol = PublicSymbol(build, *first);
      return &symbol;
    });
    if (renamed) line.text = text;
  }
}
