// Writes the source of quillon-build's built-in English (cli/builtin_texts.h):
// every text of the English language file, read by the same code that reads
// a language file when the program runs, as a table of C++ string literals.
//
//   make_builtin_texts LANGUAGE_FILE OUTPUT
//
// The build runs it on prefs/Lng_English.ini, so that the wording the command
// falls back to is the wording of the shipped English file.
#include <cstdio>
#include <string>

#include "preferences/language.h"

namespace {

// `text` as a C++ string literal: printable ASCII as it is, a quote and a
// backslash escaped, every other byte (Latin-1 letters, control characters)
// as a three-digit octal escape, which no following digit can extend.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_builtin_texts LANGUAGE_FILE OUTPUT\n");
    return 2;
  }
  if (!LoadLanguageFile(argv[1])) {
    std::fprintf(stderr, "make_builtin_texts: cannot read the language file %s\n", argv[1]);
    return 1;
  }
  std::string source =
      "// Made by make_builtin_texts from the English language file; do not edit.\n"
      "#include \"cli/builtin_texts.h\"\n"
      "\n"
      "#include <iterator>\n"
      "\n"
      "using namespace std::string_view_literals;\n"
      "\n"
      "namespace {\n"
      "\n"
      "constexpr std::string_view kTexts[] = {\n";
  for (int index = 0; index < LanguageTextCount(); ++index) {
    source += "    " + Literal(LanguageText(index)) + "sv,\n";
  }
  source +=
      "};\n"
      "\n"
      "}  // namespace\n"
      "\n"
      "std::string_view BuiltinEnglishText(int index) {\n"
      "  if (index < 0 || index >= static_cast<int>(std::size(kTexts))) return {};\n"
      "  return kTexts[index];\n"
      "}\n";
  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_builtin_texts: cannot write %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fwrite(source.data(), 1, source.size(), out) == source.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "make_builtin_texts: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
