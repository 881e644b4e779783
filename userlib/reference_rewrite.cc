#include "userlib/reference_rewrite.h"

#include <algorithm>
#include <bitset>
#include <string_view>
#include <unordered_map>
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

// Who can change which line. Applying every entry to every line would cost
// lines x entries pattern runs; an entry whose label does not occur in a
// line of another procedure leaves that line as it is, so only the line's
// own entries and those whose label it contains need to run, in list order.
class RewriteIndex {
 public:
  explicit RewriteIndex(Build& build) {
    size_t k = 0;
    for (const DLLFunction& f : Analysis(build).functions) {
      entries_.push_back(&f);
      symbols_.push_back(PublicSymbol(build, f));
      literal_.push_back(IsLiteralLabel(f.asm_label));
      if (!f.asm_label.empty()) {
        by_label_[f.asm_label].push_back(k);
        by_name_[f.name].push_back(k);
        label_lengths_.push_back(f.asm_label.size());
        label_starts_.set(static_cast<unsigned char>(f.asm_label.front()));
      }
      ++k;
    }
    std::sort(label_lengths_.begin(), label_lengths_.end());
    label_lengths_.erase(std::unique(label_lengths_.begin(), label_lengths_.end()), label_lengths_.end());
  }

  void Rewrite(ProcLine& line) const {
    const auto own = by_name_.find(line.name);
    const std::vector<size_t>* own_entries = own == by_name_.end() ? nullptr : &own->second;
    std::vector<size_t> candidates;
    Collect(line, own_entries, kNone, candidates);
    size_t i = 0;
    while (i < candidates.size()) {
      const size_t k = candidates[i];
      if (Apply(k, line)) {
        // The new text may hold labels it did not hold before (a public
        // symbol can contain one): look again, past this entry.
        Collect(line, own_entries, k, candidates);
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
  void Collect(const ProcLine& line, const std::vector<size_t>* own_entries, size_t after,
               std::vector<size_t>& out) const {
    out.clear();
    auto later = [after](size_t k) { return after == kNone || k > after; };
    if (own_entries != nullptr) {
      for (size_t k : *own_entries) {
        if (later(k)) out.push_back(k);
      }
    }
    const std::string_view text = line.text;
    if (TakesCrossReplacement(line.text)) {
      for (size_t length : label_lengths_) {
        if (length > text.size()) break;
        for (size_t at = 0; at + length <= text.size(); ++at) {
          if (!label_starts_.test(static_cast<unsigned char>(text[at]))) continue;
          const auto found = by_label_.find(text.substr(at, length));
          if (found == by_label_.end()) continue;
          for (size_t k : found->second) {
            if (later(k) && entries_[k]->name != line.name) out.push_back(k);
          }
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  // One step of the rewriting; true when the line changed.
  bool Apply(size_t k, ProcLine& line) const {
    const DLLFunction& f = *entries_[k];
    std::string rewritten;
    if (line.name == f.name) {
      // Most of a procedure's own lines do not mention its label: a plain
      // search says so without running the pattern.
      if (literal_[k]) {
        if (line.text.find(f.asm_label) == std::string_view::npos) return false;
        rewritten = ReplaceLiteralLabel(line.text, f.asm_label, symbols_[k]);
      } else {
        rewritten = RegexReplace(RenamingSlot(k), line.text, symbols_[k]);
      }
    } else if (TakesCrossReplacement(line.text)) {
      rewritten = ReplaceToken(line.text, f.asm_label, symbols_[k]);
    } else {
      return false;
    }
    if (rewritten == line.text) return false;
    line.text = std::move(rewritten);
    return true;
  }

  std::vector<const DLLFunction*> entries_;
  std::vector<std::string> symbols_;
  std::vector<bool> literal_;  // the entry's label needs no compiled pattern
  std::unordered_map<std::string_view, std::vector<size_t>> by_label_;
  std::unordered_map<std::string_view, std::vector<size_t>> by_name_;
  std::vector<size_t> label_lengths_;
  std::bitset<256> label_starts_;  // first bytes of the labels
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
  const RewriteIndex index(build);
  for (ProcLine& line : Analysis(build).proc_lines) index.Rewrite(line);
}

LabelsByProcedure DefinedLabels(const LibraryAnalysis& analysis) {
  LabelsByProcedure defined;
  // One procedure's lines follow one another: its list is looked up once.
  std::vector<std::string_view>* labels = nullptr;
  const std::string* owner = nullptr;
  for (const ProcLine& line : analysis.proc_lines) {
    const std::string_view word = Field(TrimBlanks(line.text), 1);
    if (word.size() <= 1 || !EndsWith(word, ":")) continue;
    if (owner == nullptr || *owner != line.name) {
      labels = &defined.by_name[line.name];
      owner = &line.name;
    }
    const std::string_view label = word.substr(0, word.size() - 1);
    labels->push_back(line.text.IsPlace() ? label : defined.copies.Keep(label));
  }
  for (auto& entry : defined.by_name) std::sort(entry.second.begin(), entry.second.end());
  return defined;
}

bool HasLabel(const std::vector<std::string_view>& labels, std::string_view name) {
  return std::binary_search(labels.begin(), labels.end(), name, std::less<>());
}

const std::vector<std::string_view>& LabelsOf(const LabelsByProcedure& defined, std::string_view func_name) {
  static const std::vector<std::string_view> kNone;
  const auto found = defined.by_name.find(func_name);
  return found == defined.by_name.end() ? kNone : found->second;
}

void RewriteRemainingLabels(Build& build, const LabelsByProcedure& defined) {
  struct Target {
    const std::string* func_name;
    std::string symbol;
  };
  std::unordered_map<std::string, Target, AsmNameHash, std::equal_to<>> by_label;  // the first entry of each label
  for (const DLLFunction& f : Analysis(build).functions) {
    if (!f.asm_label.empty()) by_label.emplace(f.asm_label, Target{&f.name, PublicSymbol(build, f)});
  }
  if (by_label.empty()) return;
  std::string text;
  for (ProcLine& line : Analysis(build).proc_lines) {
    if (EndsWith(line.text, ":") || line.text.find("_Procedure") == std::string_view::npos) continue;
    const std::vector<std::string_view>& own_labels = LabelsOf(defined, line.name);
    text.assign(line.text.view());
    const bool renamed = RenameAsmNames(text, [&](std::string_view name) -> const std::string* {
      const auto found = by_label.find(name);
      if (found == by_label.end() || *found->second.func_name == line.name) return nullptr;
      if (HasLabel(own_labels, found->first)) return nullptr;
      return &found->second.symbol;
    });
    if (renamed) line.text = text;
  }
}
