#include "userlib/shared_code.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "userlib/asm_names.h"
#include "userlib/asm_reader.h"
#include "userlib/name_compare.h"
#include "userlib/procedure_layout.h"
#include "userlib/library_analysis.h"
#include "userlib/symbol_model.h"
#include "userlib/symbol_scan.h"
#include "userlib/text_fields.h"

namespace {

// The next line of `cursor`, trimmed, as a view into the scanned block (no
// copy per line), or the end-of-data text. A line that is that text itself
// ends the scan too, as it does for the text form of the reader.
std::string_view ReadTrimmed(AsmLineCursor& cursor) {
  std::string_view line;
  if (!cursor.Next(line)) return kEndOfDataText;
  line = TrimBlanks(line);
  if (line == kEndOfDataText) cursor = AsmLineCursor();
  return line;
}

bool IsSignificant(std::string_view line) { return !line.empty() && line[0] != ';'; }

bool IsMainMarker(std::string_view line) { return line == "public main" || line == "PureBasicStart:"; }

// Cuts the lines after the program's main section out of the assembly.
// The main section is recognised by its second line ("public main" or
// "PureBasicStart:"), read ahead into a queue of three places; a look past
// comment lines reads on a copy of the cursor, so that it consumes nothing
// and no list of the file's lines is needed.
class SharedCodeExtractor {
 public:
  explicit SharedCodeExtractor(std::string_view assembly) : assembly_(assembly) {}

  std::string Run() {
    if (assembly_.empty()) return shared_;
    cursor_ = AsmLineCursor(assembly_.data(), static_cast<int32_t>(assembly_.size()));
    std::string_view line = Read();
    while (line != kEndOfDataText) {
      if (!line.empty()) Handle(line);
      line = Next();
    }
    if (state_ == -1) return WithoutMainProgram();
    return shared_;
  }

  // Output without a main program's code (as a DLL's): the data and bss
  // are every data section's lines, wherever they stand.
  std::string WithoutMainProgram() {
    shared_.clear();
    queue_ = {};
    cursor_ = AsmLineCursor(assembly_.data(), static_cast<int32_t>(assembly_.size()));
    state_ = 2;
    no_main_ = true;
    for (std::string_view line = Read(); line != kEndOfDataText; line = Read()) {
      if (!line.empty()) Handle(line);
    }
    return shared_;
  }

 private:
  std::string_view Read() { return ReadTrimmed(cursor_); }

  void Handle(std::string_view line) {
    const std::string_view w = Field(line, 1);
    if (w == "pb_public") {
      // The data line after a pb_public declaration goes with it, past any
      // comment or empty line between them.
      std::string_view data = Read();
      while (data != kEndOfDataText && !IsSignificant(data)) data = Read();
    } else if (w == "public") {
      // dropped
    } else if (w == "section") {
      Section(line);
    } else if (state_ == 1 && !StartsWith(w, "PB") && Before(line, ':') != "_PB_ExecutableType") {
      shared_.append(line);
      shared_ += "\n";
    }
  }

  void Section(std::string_view line) {
    if (no_main_) {
      state_ = IsCodeSectionLine(line) ? 2 : 1;
      return;
    }
    if (state_ == -1) {
      const AsmLineCursor after = cursor_;
      for (std::string_view& place : queue_) place = Read();
      if (IsMainMarker(queue_[1])) {
        state_ = 0;
      } else if (MainCodeFollows(after)) {
        // Comment lines stand between: the look-ahead took nothing away.
        state_ = 0;
        queue_ = {};
        cursor_ = after;
      }
    } else if (state_ == 0) {
      state_ = 1;
    } else if (state_ == 1 && IsCodeSectionLine(line)) {
      // Procedures of the later layout, which go into their own files.
      state_ = 2;
    } else if (state_ == 2 && !IsCodeSectionLine(line)) {
      state_ = 1;
    }
  }

  // The main code's marker among the lines from `from` on, comment and empty
  // lines passed over: the first of them is "PureBasicStart:", or the
  // second is either marker.
  static bool MainCodeFollows(AsmLineCursor from) {
    int seen = 0;
    for (std::string_view line = ReadTrimmed(from); line != kEndOfDataText && seen < 2; line = ReadTrimmed(from)) {
      if (!IsSignificant(line)) continue;
      if (Field(line, 1) == "section") return false;
      ++seen;
      if (seen == 1 && line == "PureBasicStart:") return true;
      if (seen == 2 && IsMainMarker(line)) return true;
    }
    return false;
  }

  // Only the first place is looked at: an empty place hides the lines
  // queued behind it.
  std::string_view Next() {
    if (queue_[0].empty()) return Read();
    const std::string_view line = queue_[0];
    queue_[0] = queue_[1];
    queue_[1] = queue_[2];
    queue_[2] = {};
    return line;
  }

  // -1 before the main section, 0 inside it, 1 after it (collecting), 2 in
  // a code section after the data.
  int8_t state_ = -1;
  bool no_main_ = false;
  std::string_view assembly_;
  AsmLineCursor cursor_;
  std::array<std::string_view, 3> queue_;
  std::string shared_;
};

// The word after the first one, past any run of blanks.
std::string_view SecondWord(std::string_view line) {
  const size_t gap = line.find(' ');
  if (gap == std::string_view::npos) return {};
  return Field(TrimBlanks(line.substr(gap)), 1);
}

// A name that a data line defines, not a directive, keyword or number.
bool IsGlobalName(std::string_view word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9') || IsDataDirective(word) ||
      IsRegisterOrKeyword(word)) {
    return false;
  }
  if (word.find("SYS") != std::string_view::npos) return false;
  for (char c : word) {
    if (!IsAsmNameChar(c)) return false;
  }
  return true;
}

}  // namespace

std::string ExtractSharedText(std::string_view assembly) { return SharedCodeExtractor(assembly).Run(); }

const SharedCode& SharedCodeOfTheAssembly(LibraryAnalysis& analysis) {
  if (analysis.shared_code == nullptr) {
    auto made = std::make_unique<SharedCode>();
    made->text = ExtractSharedText(analysis.assembly());
    made->names = CollectSharedSymbols(analysis.symbols, made->text);
    analysis.shared_code = std::move(made);
  }
  return *analysis.shared_code;
}

std::vector<std::string> CollectSharedSymbols(std::vector<std::string>& listed, const std::string& shared) {
  listed.clear();
  // Thousands of labels: added as a batch, which gives the same list.
  SymbolBatch symbols(listed);
  AsmLineCursor lines(shared.data(), static_cast<int32_t>(shared.size()));
  for (std::string_view line = ReadTrimmed(lines); line != kEndOfDataText; line = ReadTrimmed(lines)) {
    const std::string_view w = Field(line, 1);
    if (line.find(':') != std::string::npos) {
      // The runtime's own labels hold "SYS"; a string that does (db "SYSTEM")
      // is the program's data like any other.
      const std::string_view label = Before(line, ':');
      if (label.find("SYS") == std::string::npos && w != "file" && w != "public") symbols.Add(label);
    } else if ((StartsWith(w, "v_") || StartsWith(w, "t_")) && line.find("rd") != std::string::npos) {
      symbols.Add(w);
    } else if (IsDataDirective(SecondWord(line)) && IsGlobalName(w)) {
      // A global of any kind and size that the function files use by this
      // name: "v_count rq 1", "p_Active rq 1", "m_Keywords rq 1",
      // "so_getid.v_counter dd 0", "mymod.v_state rb 444".
      symbols.Add(w);
    }
  }
  symbols.Finish();
  return listed;
}

AsmNameMap SharedRenaming(Build& build, const std::vector<std::string>& names) {
  AsmNameMap renaming;
  const std::string prefix = LibraryPrefix(build.settings);
  if (prefix.empty()) return renaming;
  for (const std::string& name : names) renaming.emplace(name, prefix + "." + name);
  return renaming;
}

std::vector<std::string> RenamedSymbols(const std::vector<std::string>& names,
                                        const AsmNameMap& renaming) {
  std::vector<std::string> renamed;
  renamed.reserve(names.size());
  for (const std::string& name : names) {
    const std::string* found = renaming.Find(name);
    renamed.push_back(found == nullptr ? name : *found);
  }
  std::stable_sort(renamed.begin(), renamed.end(),
                   [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
  return renamed;
}

std::string RenameInLines(const std::string& text, const AsmNameMap& renaming) {
  if (renaming.empty()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    RenameAsmNames(line, renaming);
    out += line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}
