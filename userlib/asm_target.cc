#include "userlib/asm_target.h"

#include "userlib/name_compare.h"
#include "userlib/library_analysis.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimmedLine(std::string_view line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// The blank-separated word of `line` that starts at `from` or after it.
std::string_view WordAt(std::string_view line, size_t from, size_t* end) {
  while (from < line.size() && IsBlank(line[from])) ++from;
  size_t to = from;
  while (to < line.size() && !IsBlank(line[to])) ++to;
  *end = to;
  return line.substr(from, to - from);
}

}  // namespace

AsmTarget TargetOfAssemblyText(std::string_view assembly) {
  // fasm takes the format before any code, so the header's comments are
  // all that can stand before it.
  size_t start = 0;
  while (start < assembly.size()) {
    // CR LF gives one extra empty line here, which the check below skips, so line ends need no
    // pairing.
    size_t end = assembly.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = assembly.size();
    const std::string_view line = TrimmedLine(assembly.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    size_t after = 0;
    // Whole words are compared, so "format ELF640" stays x86. `after` carries the end of the first
    // word into the search for the second.
    if (!EqualsNoCase(WordAt(line, 0, &after), "format")) return AsmTarget::kX86;
    return EqualsNoCase(WordAt(line, after, &after), "ELF64") ? AsmTarget::kX86_64 : AsmTarget::kX86;
  }
  return AsmTarget::kX86;
}

AsmTarget TargetOfTheAssembly(const LibraryAnalysis& analysis) {
  if (analysis.assembly().empty()) return AsmTarget::kX86;
  return TargetOfAssemblyText(analysis.assembly());
}

const char* ObjectFormatLine(AsmTarget target) {
  return target == AsmTarget::kX86_64 ? "format ELF64" : "format ELF";
}

const char* TargetName(AsmTarget target) {
  return target == AsmTarget::kX86_64 ? "x86-64 (64-bit)" : "x86 (32-bit)";
}
