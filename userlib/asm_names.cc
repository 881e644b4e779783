#include "userlib/asm_names.h"

#include <unordered_set>

#include "userlib/name_compare.h"

namespace {

// Splits `line` into the pieces between names and the names themselves:
// `text` gets every byte that is not part of a name, `name` every name.
void Walk(std::string_view line, const std::function<void(std::string_view)>& text,
          const std::function<void(std::string_view)>& name) {
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == ';') {
      text(line.substr(at));
      return;
    }
    if (c == '\'' || c == '"') {
      // A quote of the same kind doubled stands for itself inside a string.
      size_t end = at + 1;
      while (end < line.size()) {
        if (line[end] == c) {
          if (end + 1 < line.size() && line[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      text(line.substr(at, end - at));
      at = end;
      continue;
    }
    if (!IsAsmNameChar(c)) {
      text(line.substr(at, 1));
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && IsAsmNameChar(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    if (word[0] >= '0' && word[0] <= '9') {
      text(word);
    } else {
      name(word);
    }
    at = end;
  }
}

std::unordered_set<std::string> MakeReservedWords() {
  std::unordered_set<std::string> words = {
      "al", "bl", "cl", "dl", "ah", "bh", "ch", "dh", "spl", "bpl", "sil", "dil",
      "ax", "bx", "cx", "dx", "si", "di", "sp", "bp", "ip",
      "eax", "ebx", "ecx", "edx", "esi", "edi", "esp", "ebp", "eip",
      "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rsp", "rbp", "rip",
      "cs", "ds", "es", "fs", "gs", "ss", "st",
      // sizes and the operators that may stand in an operand
      "byte", "word", "dword", "fword", "pword", "qword", "tbyte", "tword", "dqword", "xword", "qqword", "yword",
      "dqqword", "zword", "ptr", "near", "far", "short", "rva", "plt", "mod", "shl", "shr", "and", "or", "xor",
      "not", "bsf", "bsr", "dup", "eq", "eqtype", "relativeto", "at", "from", "as", "used", "defined",
  };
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

bool IsAsmNameChar(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\0':
    case '\'': case '"': case ';': case '\\': case '`':
    case '+': case '-': case '*': case '/': case '=': case '<': case '>':
    case '(': case ')': case '[': case ']': case '{': case '}':
    case ':': case ',': case '|': case '&': case '~': case '#':
      return false;
    default:
      return true;
  }
}

void ForEachAsmName(std::string_view line, const std::function<void(std::string_view)>& visit) {
  Walk(line, [](std::string_view) {}, visit);
}

bool IsRegisterOrKeyword(std::string_view word) {
  static const std::unordered_set<std::string> kWords = MakeReservedWords();
  return kWords.count(LowerAscii(word)) != 0;
}

std::string RenameAsmNames(std::string_view line,
                           const std::function<const std::string*(std::string_view)>& replacement) {
  std::string out;
  out.reserve(line.size());
  Walk(line, [&out](std::string_view text) { out.append(text); },
       [&out, &replacement](std::string_view name) {
         const std::string* renamed = replacement(name);
         if (renamed != nullptr) {
           out.append(*renamed);
         } else {
           out.append(name);
         }
       });
  return out;
}

std::string RenameAsmNames(std::string_view line, const std::unordered_map<std::string, std::string>& names) {
  return RenameAsmNames(line, [&names](std::string_view name) -> const std::string* {
    const auto found = names.find(std::string(name));
    return found == names.end() ? nullptr : &found->second;
  });
}
