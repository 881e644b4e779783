/*
 * Reads a descriptor in one forward pass over its lines. The constructor splits the text, then
 * Parse walks the fixed header with small helpers that each take the next line or lines, and
 * finally reads functions as pairs of lines until the text ends. All helpers share one cursor, so
 * the order of the calls is the layout of the format. The first failure writes a message with its
 * line number and ends the parse through a chain of false returns.
 */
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

struct Flag {
  const char* word;
  uint16_t bit;
};
// TypeLine looks flags up here and takes 0 as "not found", so each entry needs a non-zero bit.
constexpr Flag kFlags[] = {
    {"DebuggerCheck", kFunctionFlagDebuggerCheck}, {"MMX", kFunctionFlagMMX},
    {"SSE", kFunctionFlagSSE}, {"SSE2", kFunctionFlagSSE2}, {"3DNOW", kFunctionFlag3DNow},
    {"Thread", kFunctionFlagThread}, {"Unicode", kFunctionFlagUnicode},
};

// Made for a single Parse call: the cursor starts at the first line and is never set back to it.
class Parser {
 public:
  // A final line end adds no extra line, so "a" and "a\n" both give one line and an empty text
  // gives none. Empty lines in between are kept, so index plus one is the line number.
  Parser(const std::string& text, std::string* error) : error_(error) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      start = end + 1;
    }
  }

  bool Parse(Descriptor* d) {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find('\0') != std::string::npos) {
        i_ = i;
        return Fail("holds a zero byte");
      }
    }
    std::string language;
    if (!Comment("; Langage used to code the library") || !Value("the language", &language))
      return false;
    // Value has already moved past the language line, so errors about its content use offset -1.
    if (SameIgnoringCase(language, "ASM")) d->assembly = true;
    else if (SameIgnoringCase(language, "C")) d->assembly = false;
    else return Fail(-1, "unknown language \"" + language + "\" (expected ASM or C)");
    // List also takes the empty line after its entries, so the next comment is expected at once,
    // without a call to Empty.
    if (!Empty() || !Comment("; Number of Libraries than the library need") ||
        !List("system libraries", &d->system_libraries) ||
        !Comment("; Library Type"))
      return false;
    std::string type;
    if (!Value("the library type", &type)) return false;
    if (!SameIgnoringCase(type, "LIB"))
      return Fail(-1, "unknown library type \"" + type + "\" (expected LIB)");
    if (!Empty() || !Comment("; PureBasic library needed by the library") ||
        !List("PureBasic libraries", &d->purebasic_libraries) ||
        !Comment("; Help directory name"))
      return false;
    // An empty help name may also be left out altogether.
    if (i_ < lines_.size() && Trim(lines_[i_]).empty() && i_ + 1 < lines_.size() &&
        IsComment(i_ + 1, "; Library functions")) {
      // Here a single empty line stands between the two comments. It is skipped and help_name
      // stays empty; looking one line ahead tells this from an empty name followed by its own
      // empty line.
      ++i_;
    } else {
      if (i_ >= lines_.size()) return Fail("the descriptor ends where the help directory name is expected");
      // Read without Value, which would refuse an empty name.
      d->help_name = Trim(lines_[i_++]);
      if (!Empty()) return false;
    }
    if (!Comment("; Library functions")) return false;
    while (i_ < lines_.size()) {
      // Empty lines are allowed before, between and after functions, but not between a function
      // line and its type line, where TypeLine refuses them.
      if (Trim(lines_[i_]).empty()) {
        ++i_;
        continue;
      }
      DescriptorFunction f;
      if (!Function(&f) || !TypeLine(&f)) return false;
      // Names must differ in more than case: "add" after "Add" is a duplicate. The message is
      // built by hand because the cursor is already past the type line, while the error belongs to
      // the function line.
      for (const DescriptorFunction& g : d->functions) {
        if (strcasecmp(g.name.c_str(), f.name.c_str()) == 0) {
          *error_ = "line " + std::to_string(f.line) + ": function " + f.name +
                    " is already listed on line " + std::to_string(g.line);
          return false;
        }
      }
      d->functions.push_back(std::move(f));
    }
    return true;
  }

 private:
  bool Fail(const std::string& what) { return Fail(0, what); }
  // `offset` is relative to the current line (-1: the line just read).
  bool Fail(int offset, const std::string& what) {
    *error_ = "line " + std::to_string(static_cast<long>(i_) + 1 + offset) + ": " + what;
    // Returning false lets callers report and leave in one statement, "return Fail(...)".
    return false;
  }

  // Does not check `i`; the caller must make sure the line exists.
  bool IsComment(size_t i, const char* text) {
    return SameIgnoringCase(Trim(lines_[i]), text);
  }

  // The cursor moves only on a match, so a failure names the line that was found instead.
  bool Comment(const char* text) {
    if (i_ >= lines_.size())
      return Fail(std::string("the descriptor ends where the comment \"") + text + "\" is expected");
    if (!IsComment(i_, text))
      return Fail(std::string("expected the comment \"") + text + "\", found \"" + lines_[i_] + "\"");
    ++i_;
    return true;
  }

  // Moves on before testing for emptiness, hence offset -1 in that error. Callers reporting a bad
  // value need the same offset.
  bool Value(const std::string& what, std::string* value) {
    if (i_ >= lines_.size()) return Fail("the descriptor ends where " + what + " is expected");
    *value = Trim(lines_[i_++]);
    if (value->empty()) return Fail(-1, "expected " + what + ", found an empty line");
    return true;
  }

  bool Empty() {
    if (i_ >= lines_.size()) return Fail("the descriptor ends where an empty line is expected");
    if (!Trim(lines_[i_]).empty())
      return Fail("expected an empty line, found \"" + lines_[i_] + "\"");
    ++i_;
    return true;
  }

  // A count line, that many entries, then the empty line that closes them.
  bool List(const std::string& what, std::vector<std::string>* entries) {
    std::string count_text;
    if (!Value("the number of " + what, &count_text)) return false;
    const size_t count_line = i_;
    // At most three digits, so std::stoi cannot overflow; Value has ruled out an empty text. "128"
    // passes here and fails the limit below, while "1000" is refused as not being a number.
    if (count_text.size() > 3 || count_text.find_first_not_of("0123456789") != std::string::npos)
      return Fail(-1, "expected the number of " + what + ", found \"" + count_text + "\"");
    int count = std::stoi(count_text);
    if (count > 127) return Fail(-1, "more than 127 " + what);
    for (int k = 0; k < count; ++k) {
      if (i_ >= lines_.size() || Trim(lines_[i_]).empty() || lines_[i_][0] == ';')
        return Fail("the count on line " + std::to_string(count_line) + " announces " + count_text + " " + what +
                    " but only " + std::to_string(k) + " " + (k == 1 ? "is" : "are") + " listed");
      entries->push_back(Trim(lines_[i_++]));
    }
    // Catches a surplus entry before Empty would, to give a message that points back to the count.
    if (i_ < lines_.size() && !Trim(lines_[i_]).empty())
      return Fail("more " + what + " listed than the " + count_text + " announced on line " +
                  std::to_string(count_line));
    return Empty();
  }

  bool Function(DescriptorFunction* f) {
    const std::string& line = lines_[i_];
    f->line = static_cast<int>(i_) + 1;
    ++i_;
    // Without a comma the whole line becomes the name, and the missing parameter list is reported
    // once the name has proved valid.
    size_t comma = line.find(',');
    std::string name = Trim(line.substr(0, comma));
    if (!IsIdentifier(name)) {
      // A line such as "Long | StdCall" in this place gets its own message, as it is most likely a
      // type line out of step.
      if (line.find('|') != std::string::npos && comma == std::string::npos)
        return Fail(-1, "a type line without its function line before it");
      return Fail(-1, "\"" + name + "\" is not a function name");
    }
    f->name = name;
    if (comma == std::string::npos)
      return Fail(-1, "the function line of " + name + " lacks its parameter list \", (...)\"");
    size_t p = comma;
    // Each pass reads one type word between two commas, until a comma is followed by "(". For
    // "Add, Long, Long, (a, b)" p goes from 3 to 9 to 15, and the "(" is then found at 17, leaving
    // two types.
    for (;;) {
      // p is on a ','.
      size_t q = line.find_first_not_of(" \t", p + 1);
      if (q != std::string::npos && line[q] == '(') {
        p = q;
        break;
      }
      size_t next = line.find(',', p + 1);
      if (next == std::string::npos)
        return Fail(-1, "the function line of " + name + " lacks its parameter list \", (...)\"");
      std::string word = Trim(line.substr(p + 1, next - p - 1));
      // The length test keeps a lone "[" or "]" from being read as a bracketed pair.
      bool optional = word.size() >= 2 && word.front() == '[' && word.back() == ']';
      if (optional) word = Trim(word.substr(1, word.size() - 2));
      uint8_t code = TypeCodeFromWord(word);
      // InitFunction and EndFunction are valid words only as return types, so they are refused
      // here. TypeLine does the reverse for linked lists and arrays.
      if (code == 0 || code == kTypeInitFunction || code == kTypeEndFunction)
        return Fail(-1, "unknown type word \"" + word + "\" in the function line of " + name);
      if (f->params.size() == 127) return Fail(-1, "more than 127 parameters for " + name);
      f->params.push_back(optional ? (code | kTypeOptional) : code);
      p = next;
    }
    // The parameter names: as many as types, none holding a comma; the list
    // closes at the ")" followed by the end of the line or " - description".
    size_t close = std::string::npos;
    // Skips one comma fewer than there are types, so the search for ")" starts in the last name
    // and ignores parentheses in earlier ones. In "(a.l, [b$], [l.s()]) - Does (things)" the first
    // ")" tried is followed by "]" and passed over; the next is followed by "-" and closes the
    // list.
    size_t from = p + 1;
    for (size_t k = 1; k < f->params.size(); ++k) {
      size_t next = line.find(',', from);
      if (next == std::string::npos) break;
      from = next + 1;
    }
    for (size_t at = line.find(')', from); at != std::string::npos; at = line.find(')', at + 1)) {
      std::string rest = Trim(line.substr(at + 1));
      if (rest.empty() || rest[0] == '-') {
        close = at;
        break;
      }
    }
    if (close == std::string::npos)
      return Fail(-1, "the parameter list of " + name + " is not closed by \")\"");
    std::string names = line.substr(p + 1, close - p - 1);
    size_t commas = 0;
    for (char c : names) commas += c == ',';
    // The empty case is handled apart because size() is unsigned and 0 - 1 would wrap to a huge
    // number.
    size_t expected = f->params.empty() ? 0 : f->params.size() - 1;
    // "()" and "(a)" both hold no comma, so the comma count alone could not tell them apart.
    if (f->params.empty() && !Trim(names).empty())
      return Fail(-1, name + " has parameter names but no parameter types");
    if (commas != expected)
      return Fail(-1, name + " lists " + std::to_string(f->params.size()) + " parameter types but " +
                          std::to_string(commas + 1) + " parameter names");
    f->help = Trim(line.substr(p));
    return true;
  }

  bool TypeLine(DescriptorFunction* f) {
    const std::string missing = "the function line of " + f->name + " (line " +
                                std::to_string(f->line) + ") is not followed by its type line";
    if (i_ >= lines_.size()) return Fail(missing);
    const std::string line = lines_[i_];
    // A "(" or "," marks the next function line, meaning this type line was left out. The line is
    // not consumed, so the error names it.
    if (Trim(line).empty() || line.find('(') != std::string::npos ||
        line.find(',') != std::string::npos)
      return Fail(missing);
    ++i_;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      // Empty parts are kept: "Long |" gives "Long" and "", and the second is then refused as a
      // calling convention. There is always at least one part, so parts[0] exists.
      size_t bar = line.find('|', start);
      parts.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    uint8_t ret = TypeCodeFromWord(parts[0]);
    if (ret == 0 || ret == kTypeLinkedList || ret == kTypeArray)
      return Fail(-1, "unknown return type \"" + parts[0] + "\" for " + f->name);
    f->return_type = ret;
    if (parts.size() < 2)
      return Fail(-1, "the type line of " + f->name + " lacks its calling convention");
    if (SameIgnoringCase(parts[1], "StdCall")) f->calling = kStdCall;
    else if (SameIgnoringCase(parts[1], "CDecl")) f->calling = kCDecl;
    else return Fail(-1, "unknown calling convention \"" + parts[1] + "\" for " + f->name);
    for (size_t k = 2; k < parts.size(); ++k) {
      uint16_t bit = 0;
      for (const Flag& flag : kFlags)
        if (SameIgnoringCase(parts[k], flag.word)) bit = flag.bit;
      if (bit == 0) return Fail(-1, "unknown flag \"" + parts[k] + "\" for " + f->name);
      // Flags are joined with OR, so their order does not matter and a repeated one changes
      // nothing.
      f->flags |= bit;
    }
    return true;
  }

  // Without line ends, and not changed after the constructor, so Function can hold a reference
  // into it.
  std::vector<std::string> lines_;
  // Index of the first line not yet consumed; equal to lines_.size() at the end of the text.
  size_t i_ = 0;
  // Borrowed from the caller and written only on failure.
  std::string* error_;
};

}  // namespace

// The descriptor is cleared first, so one used before keeps no old entries. After a failure it
// holds whatever was read up to the bad line.
bool ParseDescriptor(const std::string& text, Descriptor* descriptor, std::string* error) {
  *descriptor = Descriptor();
  return Parser(text, error).Parse(descriptor);
}

}  // namespace standin
