// Writes the source of the program's built-in English (core/english_texts.h):
// every text of the English language file as a table of C++ string
// literals.
//
//   make_english_texts LANGUAGE_FILE OUTPUT
//
// The build runs it on prefs/Lng_English.ini, so that the wording the program
// falls back to (and the build log's English) is the wording of the shipped
// English file. It links nothing of the program, since the core it writes for
// is what everything else is built on; it reads the file as the language
// reader does for what the English file holds (ASCII, one "[Main]" group of
// "key = text" lines, NumItems texts "lng0" to "lng<NumItems - 1>"), and a
// test compares its table with what the reader itself gives.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The keys of the file's [Main] group with their texts; the first of two
// alike counts. Any run of CR and LF bytes ends a line; a key's name loses
// its blanks at both ends, its text those at its start.
std::map<std::string, std::string> MainKeys(const std::string& file) {
  std::map<std::string, std::string> keys;
  bool in_main = false;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(pos, end - pos);
    pos = file.find_first_not_of("\r\n", end);
    if (pos == std::string::npos) pos = file.size();
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size() || line[at] == ';') continue;
    if (line[at] == '[') {
      const size_t close = line.find(']', at);
      in_main = Lower(line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1)) ==
                "main";
      continue;
    }
    const size_t eq = line.find('=', at);
    if (!in_main || eq == std::string::npos) continue;
    std::string name = line.substr(at, eq - at);
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    size_t value = eq + 1;
    while (value < line.size() && IsBlank(line[value])) ++value;
    keys.emplace(Lower(name), line.substr(value));
  }
  return keys;
}

// `text` as a C++ string literal: printable ASCII as it is, a quote and a
// backslash escaped, a control character as a three-digit octal escape,
// which no following digit can extend.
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
    std::fprintf(stderr, "usage: make_english_texts LANGUAGE_FILE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "make_english_texts: cannot read the language file %s\n", argv[1]);
    return 1;
  }
  // The reader decodes a file of other bytes (UTF-8) to single bytes, which
  // this copy of its rules does not.
  for (const unsigned char c : file) {
    if (c >= 0x80) {
      std::fprintf(stderr, "make_english_texts: %s holds a byte outside ASCII\n", argv[1]);
      return 1;
    }
  }
  const std::map<std::string, std::string> keys = MainKeys(file);
  const auto count = keys.find("numitems");
  if (count == keys.end() || std::atoi(count->second.c_str()) <= 0) {
    std::fprintf(stderr, "make_english_texts: %s gives no NumItems\n", argv[1]);
    return 1;
  }
  const int n = std::atoi(count->second.c_str());
  std::string source =
      "// Made by make_english_texts from the English language file; do not edit.\n"
      "#include \"core/english_texts.h\"\n"
      "\n"
      "#include <iterator>\n"
      "\n"
      "using namespace std::string_view_literals;\n"
      "\n"
      "namespace {\n"
      "\n"
      "constexpr std::string_view kTexts[] = {\n";
  for (int index = 0; index < n; ++index) {
    const auto text = keys.find("lng" + std::to_string(index));
    source += "    " + Literal(text == keys.end() ? std::string() : text->second) + "sv,\n";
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
    std::fprintf(stderr, "make_english_texts: cannot write %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fwrite(source.data(), 1, source.size(), out) == source.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "make_english_texts: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
