#include "standin/libmaker/descriptor.h"

#include <strings.h>

#include "standin/library_file.h"

namespace standin {
namespace {

// Strips spaces and tabs only; a carriage return is already gone when the lines were split. A
// string of blanks becomes empty, which is how the parser recognises an empty line.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The lengths are compared first because strcasecmp stops at a zero byte and would otherwise
// accept a longer string that merely begins with the word.
bool SameIgnoringCase(const std::string& a, const char* b) {
  return a.size() == std::char_traits<char>::length(b) && strcasecmp(a.c_str(), b) == 0;
}

// Spelled-out ASCII ranges keep the result independent of the locale. An empty string and a
// leading digit are refused, so "1Add" is no name.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The first word of `line` when it is `keyword` (ignoring case), with the
// rest of the line in `rest`.
bool StartsWithKeyword(const std::string& line, const char* keyword, std::string* rest) {
  const size_t n = std::char_traits<char>::length(keyword);
  if (line.size() < n || strncasecmp(line.c_str(), keyword, n) != 0) return false;
  if (line.size() > n && line[n] != ' ' && line[n] != '\t') return false;
  *rest = Trim(line.substr(n));
  return true;
}

std::string WithoutHash(const std::string& name) {
  return !name.empty() && name[0] == '#' ? name.substr(1) : name;
}

struct Flag {
  const char* word;
  uint16_t bit;
};
constexpr Flag kFlags[] = {
    {"DebuggerCheck", kFunctionFlagDebuggerCheck},
    {"MMX", kFunctionFlagMMX},
    {"SSE", kFunctionFlagSSE},
    {"SSE2", kFunctionFlagSSE2},
    {"3DNOW", kFunctionFlag3DNow},
    {"Thread", kFunctionFlagThread},
    {"Unicode", kFunctionFlagUnicode},
    {"Virtual", kFunctionFlagVirtual},
    {"Assembly", kFunctionFlagAssembly},
};

// A line that the conditional blocks kept, with its number in the file.
struct Line {
  int number;
  std::string text;  // without surrounding blanks
};

class Parser {
 public:
  Parser(const std::vector<DescriptorConstant>& constants, std::string* error)
      : constants_(constants), error_(error) {}

  // Keeps the lines that are neither blank, nor comments, nor dropped by a
  // CompilerIf block, nor the block lines themselves.
  bool Select(const std::string& text) {
    struct Block {
      int line;
      bool outer_active;
      bool condition;
      bool in_else;
    };
    std::vector<Block> blocks;
    auto active = [&blocks] {
      if (blocks.empty()) return true;
      const Block& b = blocks.back();
      return b.outer_active && (b.in_else ? !b.condition : b.condition);
    };
    int number = 0;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string raw = text.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      if (raw.find('\0') != std::string::npos) return Fail(number, "holds a zero byte");
      const std::string line = Trim(raw);
      std::string rest;
      if (StartsWithKeyword(line, "CompilerIf", &rest)) {
        if (rest.empty()) return Fail(number, "CompilerIf without a constant name");
        blocks.push_back({number, active(), Defined(rest), false});
        continue;
      }
      if (StartsWithKeyword(line, "CompilerElse", &rest)) {
        if (blocks.empty()) return Fail(number, "CompilerElse without CompilerIf");
        if (blocks.back().in_else)
          return Fail(number,
                      "a second CompilerElse in the block of line " + std::to_string(blocks.back().line));
        blocks.back().in_else = true;
        continue;
      }
      if (StartsWithKeyword(line, "CompilerEndIf", &rest)) {
        if (blocks.empty()) return Fail(number, "CompilerEndIf without CompilerIf");
        blocks.pop_back();
        continue;
      }
      if (line.empty() || line[0] == ';' || !active()) continue;
      lines_.push_back({number, line});
    }
    if (!blocks.empty())
      return Fail(blocks.back().line, "the CompilerIf of this line is not closed by CompilerEndIf");
    end_line_ = number + 1;
    return true;
  }

  bool Parse(Descriptor* d) {
    std::string language;
    if (!Value("the language (ASM or C)", &language)) return false;
    if (SameIgnoringCase(language, "ASM")) d->assembly = true;
    else if (SameIgnoringCase(language, "C")) d->assembly = false;
    else
      return FailAt(-1, "unknown language \"" + language + "\" (expected ASM or C)");
    if (!List("system libraries", &d->system_libraries)) return false;
    std::string type;
    if (!Value("the library type (OBJ or LIB)", &type)) return false;
    if (SameIgnoringCase(type, "LIB"))
      d->object = false;
    else if (SameIgnoringCase(type, "OBJ"))
      d->object = true;
    else
      return FailAt(-1, "unknown library type \"" + type + "\" (expected OBJ or LIB)");
    if (!List("PureBasic libraries", &d->purebasic_libraries)) return false;
    // A help name left empty leaves no line: what follows is then a
    // function line (or nothing).
    if (i_ < lines_.size() && lines_[i_].text.find('(') == std::string::npos)
      d->help_name = lines_[i_++].text;
    while (i_ < lines_.size()) {
      DescriptorFunction f;
      if (!Function(&f) || !TypeLine(&f)) return false;
      if (!Unique(*d, f)) return false;
      d->functions.push_back(std::move(f));
    }
    return true;
  }

 private:
  bool Defined(const std::string& name) const {
    for (const DescriptorConstant& c : constants_)
      if (strcasecmp(WithoutHash(c.name).c_str(), WithoutHash(name).c_str()) == 0) return c.value != "0";
    return false;
  }

  bool Fail(int number, const std::string& what) {
    *error_ = "line " + std::to_string(number) + ": " + what;
    return false;
  }
  // `offset` is relative to the current line (-1: the line just read).
  bool FailAt(int offset, const std::string& what) {
    const long at = static_cast<long>(i_) + offset;
    return Fail(at < static_cast<long>(lines_.size()) ? lines_[static_cast<size_t>(at)].number : end_line_,
                what);
  }

  bool Value(const std::string& what, std::string* value) {
    if (i_ >= lines_.size()) return FailAt(0, "the descriptor ends where " + what + " is expected");
    *value = lines_[i_++].text;
    return true;
  }

  // A count line, then that many names.
  bool List(const std::string& what, std::vector<std::string>* entries) {
    std::string count_text;
    if (!Value("the number of " + what, &count_text)) return false;
    const int count_line = lines_[i_ - 1].number;
    if (count_text.size() > 3 || count_text.find_first_not_of("0123456789") != std::string::npos)
      return FailAt(-1, "expected the number of " + what + ", found \"" + count_text + "\"");
    int count = std::stoi(count_text);
    if (count > 127) return FailAt(-1, "more than 127 " + what);
    for (int k = 0; k < count; ++k) {
      if (i_ >= lines_.size())
        return FailAt(0, "the count on line " + std::to_string(count_line) + " announces " + count_text +
                             " " + what + " but the descriptor ends after " + std::to_string(k));
      entries->push_back(lines_[i_++].text);
    }
    return true;
  }

  bool TypeFromWord(const std::string& word, const std::string& name, uint8_t* code) {
    *code = TypeCodeFromWord(word);
    if (*code == 0 || *code == kTypeInitFunction || *code == kTypeEndFunction || *code == kTypeNone)
      return FailAt(-1, "unknown type word \"" + word + "\" in the function line of " + name);
    return true;
  }

  bool Function(DescriptorFunction* f) {
    const std::string& line = lines_[i_].text;
    f->line = lines_[i_].number;
    ++i_;
    const size_t name_end = line.find_first_of(",(");
    const std::string name = Trim(line.substr(0, name_end));
    if (!IsIdentifier(name)) {
      if (line.find('|') != std::string::npos && name_end == std::string::npos)
        return FailAt(-1, "a type line without its function line before it");
      return FailAt(-1, "\"" + name + "\" is not a function name");
    }
    f->name = name;
    const size_t open = line.find('(');
    if (open == std::string::npos)
      return FailAt(-1, "the function line of " + name + " lacks its parameter list \"(...)\"");
    if (line.find(')', open) == std::string::npos)
      return FailAt(-1, "the parameter list of " + name + " is not closed by \")\"");
    f->help = Trim(line.substr(open));
    // The type words between the name and "(", split at the commas outside
    // brackets; the comma before "(" may be there or not.
    std::string types = line.substr(name_end, open - name_end);
    if (!types.empty() && types[0] == ',') types.erase(0, 1);
    std::vector<std::string> items;
    int depth = 0;
    size_t from = 0;
    for (size_t k = 0; k <= types.size(); ++k) {
      const char c = k < types.size() ? types[k] : ',';
      if (c == '[') {
        if (depth++ > 0)
          return FailAt(-1, "a bracket group inside a bracket group in the function line of " + name);
      } else if (c == ']') {
        if (depth-- == 0) return FailAt(-1, "\"]\" without \"[\" in the function line of " + name);
      } else if (c == ',' && depth == 0) {
        items.push_back(Trim(types.substr(from, k - from)));
        from = k + 1;
      }
    }
    if (depth != 0) return FailAt(-1, "a bracket group not closed by \"]\" in the function line of " + name);
    if (!items.empty() && items.back().empty()) items.pop_back();
    bool optional_seen = false;
    for (const std::string& item : items) {
      if (item.empty()) return FailAt(-1, "an empty type between two commas in the function line of " + name);
      if (item.front() != '[') {
        if (optional_seen)
          return FailAt(-1, "the parameter \"" + item + "\" of " + name + " follows an optional group");
        uint8_t code;
        if (!TypeFromWord(item, name, &code)) return false;
        f->params.push_back(code);
        continue;
      }
      if (item.back() != ']') return FailAt(-1, "text after \"]\" in the function line of " + name);
      optional_seen = true;
      const std::string group = item.substr(1, item.size() - 2) + ",";
      bool first = true;
      for (size_t at = 0, comma; (comma = group.find(',', at)) != std::string::npos; at = comma + 1) {
        const std::string word = Trim(group.substr(at, comma - at));
        if (word.empty()) return FailAt(-1, "an empty type in a bracket group of " + name);
        uint8_t code;
        if (!TypeFromWord(word, name, &code)) return false;
        f->params.push_back(static_cast<uint8_t>(code | kTypeOptional | (first ? kTypeGroupStart : 0)));
        first = false;
      }
    }
    if (f->params.size() > 127) return FailAt(-1, "more than 127 parameters for " + name);
    return true;
  }

  bool TypeLine(DescriptorFunction* f) {
    const std::string missing = "the function line of " + f->name + " (line " + std::to_string(f->line) +
                                ") is not followed by its type line";
    if (i_ >= lines_.size()) return FailAt(0, missing);
    const std::string line = lines_[i_].text;
    if (line.find('(') != std::string::npos || line.find(',') != std::string::npos) return FailAt(0, missing);
    ++i_;
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      size_t bar = line.find('|', start);
      parts.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    uint8_t ret = TypeCodeFromWord(parts[0]);
    if (ret == 0 || ret == kTypeLinkedList || ret == kTypeArray || ret == kTypeAny)
      return FailAt(-1, "unknown return type \"" + parts[0] + "\" for " + f->name);
    f->return_type = ret;
    if (ret == kTypeInitFunction && !f->params.empty())
      return FailAt(-1, "the init function " + f->name + " has parameters (line " + std::to_string(f->line) +
                            "); an init function is called with none");
    for (size_t k = 1; k < parts.size(); ++k) {
      if (SameIgnoringCase(parts[k], "StdCall")) {
        f->calling |= kStdCall;
        continue;
      }
      if (SameIgnoringCase(parts[k], "CDecl")) {
        f->calling |= kCDecl;
        continue;
      }
      uint16_t bit = 0;
      for (const Flag& flag : kFlags)
        if (SameIgnoringCase(parts[k], flag.word)) bit = flag.bit;
      if (bit == 0) return FailAt(-1, "unknown flag \"" + parts[k] + "\" for " + f->name);
      f->flags |= bit;
    }
    return true;
  }

  // Two commands of one name, or a command named like a function of
  // another's chain, would give the linker one symbol twice.
  bool Unique(const Descriptor& d, const DescriptorFunction& f) {
    for (const DescriptorFunction& g : d.functions) {
      if (strcasecmp(g.name.c_str(), f.name.c_str()) == 0)
        return FailAt(-2, "function " + f.name + " is already listed on line " + std::to_string(g.line));
      const auto clash = [](const DescriptorFunction& chained, const DescriptorFunction& plain) {
        const size_t places = ChainArgumentCounts(chained.params).size();
        for (size_t place = 1; place < places; ++place)
          if (strcasecmp(ChainSymbol(chained.name, place).c_str(), ("PB_" + plain.name).c_str()) == 0)
            return true;
        return false;
      };
      if (clash(g, f) || clash(f, g)) {
        const DescriptorFunction& chained = clash(g, f) ? g : f;
        const DescriptorFunction& plain = clash(g, f) ? f : g;
        return FailAt(-2, "function " + plain.name + " (line " + std::to_string(plain.line) +
                              ") has the name of a variant of " + chained.name + " (line " +
                              std::to_string(chained.line) + ")");
      }
    }
    return true;
  }

  const std::vector<DescriptorConstant>& constants_;
  std::string* error_;
  std::vector<Line> lines_;
  size_t i_ = 0;
  int end_line_ = 1;
};

}  // namespace

bool ParseDescriptor(const std::string& text, const std::vector<DescriptorConstant>& constants,
                     Descriptor* descriptor, std::string* error) {
  *descriptor = Descriptor();
  Parser parser(constants, error);
  return parser.Select(text) && parser.Parse(descriptor);
}

}  // namespace standin
