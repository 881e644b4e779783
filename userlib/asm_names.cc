/*
 * Tells reserved assembler words from symbols and renames symbols on a line. Both forms of
 * RenameAsmNames share one template, which takes any lookup that returns a replacement or nullptr
 * and leaves it to WalkAsmLine to decide what counts as a name.
 */
#include "userlib/asm_names.h"

#include <unordered_set>

#include "userlib/name_compare.h"

namespace {

AsmNameSet MakeReservedWords() {
  AsmNameSet words;
  for (const char* word : {
      "al", "bl", "cl", "dl", "ah", "bh", "ch", "dh", "spl", "bpl", "sil", "dil",
      "ax", "bx", "cx", "dx", "si", "di", "sp", "bp", "ip",
      "eax", "ebx", "ecx", "edx", "esi", "edi", "esp", "ebp", "eip",
      "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rsp", "rbp", "rip",
      "cs", "ds", "es", "fs", "gs", "ss", "st",
      // sizes and the operators that may stand in an operand
      "byte", "word", "dword", "fword", "pword", "qword", "tbyte", "tword", "dqword", "xword", "qqword", "yword",
      "dqqword", "zword", "ptr", "near", "far", "short", "rva", "plt", "mod", "shl", "shr", "and", "or", "xor",
      "not", "bsf", "bsr", "dup", "eq", "eqtype", "relativeto", "at", "from", "as", "used", "defined"}) {
    words.insert(word);
  }
  // For 8 this adds r8, r8d, r8w, r8b and r8l.
  for (int n = 8; n <= 15; ++n) {
    const std::string r = "r" + std::to_string(n);
    for (const char* suffix : {"", "d", "w", "b", "l"}) words.insert(r + suffix);
  }
  for (int n = 0; n <= 7; ++n) {
    words.insert("st" + std::to_string(n));
    words.insert("mm" + std::to_string(n));
  }
  for (int n = 0; n <= 15; ++n) {
    words.insert("xmm" + std::to_string(n));
    words.insert("ymm" + std::to_string(n));
  }
  for (int n = 0; n <= 15; ++n) {
    words.insert("cr" + std::to_string(n));
    words.insert("dr" + std::to_string(n));
  }
  return words;
}

}  // namespace

bool IsRegisterOrKeyword(std::string_view word) {
  // Built once, at the first call, and only read afterwards. Its words are in lower case, so the
  // word asked about is folded before the lookup.
  static const AsmNameSet kWords = MakeReservedWords();
  // No reserved word is longer than this; the folding needs no allocation.
  char folded[16];
  if (word.empty() || word.size() > sizeof folded) return false;
  for (size_t i = 0; i < word.size(); ++i) folded[i] = FoldAscii(word[i]);
  return kWords.contains(std::string_view(folded, word.size()));
}

namespace {

template <typename Lookup>
bool Rename(std::string& line, const Lookup& lookup) {
  bool any = false;
  // A first pass without building text, so that a line with nothing to rename costs no allocation;
  // after the first hit no more lookups are made.
  ForEachAsmName(line, [&](std::string_view name) { any = any || lookup(name) != nullptr; });
  if (!any) return false;
  std::string out;
  out.reserve(line.size() + 32);
  // Both callbacks append in line order, so everything except the renamed names is copied byte for
  // byte.
  WalkAsmLine(line, [&out](std::string_view text) { out.append(text); },
              [&out, &lookup](std::string_view name) {
                const std::string* renamed = lookup(name);
                if (renamed != nullptr) {
                  out.append(*renamed);
                } else {
                  out.append(name);
                }
              });
  // The views passed to the callbacks point into `line`, so it may be replaced only after the
  // walk.
  line = std::move(out);
  return true;
}

}  // namespace

bool RenameAsmNames(std::string& line, const std::function<const std::string*(std::string_view)>& replacement) {
  return Rename(line, replacement);
}

bool RenameAsmNames(std::string& line, const AsmNameMap& names) {
  // With no names to replace, the line need not be walked at all.
  if (names.empty()) return false;
  return Rename(line, [&names](std::string_view name) { return names.Find(name); });
}
