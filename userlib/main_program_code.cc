#include "userlib/main_program_code.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <regex>
#include <sstream>
#include <string_view>

#include "core/build_log.h"
#include "core/main_code_notice.h"
#include "core/build.h"
#include "core/text_util.h"

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
  return std::string(text.substr(begin, end - begin));
}

// The line without its comment, cut into statements at the ":" that
// separates them (not a "::" of a module name); strings are kept whole.
std::vector<std::string> Statements(const std::string& line) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      current += c;
    } else if (c == ';') {
      break;
    } else if (c == ':' && i + 1 < line.size() && line[i + 1] == ':') {
      current += "::";
      ++i;
    } else if (c == ':') {
      statements.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  statements.push_back(Trim(current));
  return statements;
}

// The first word in lower case without a type suffix ("Procedure.l" ->
// "procedure"), and where the text after it starts.
std::string FirstWord(const std::string& statement, size_t* after) {
  size_t end = 0;
  while (end < statement.size() && IsNameChar(statement[end])) ++end;
  std::string word = LowerAscii(statement.substr(0, end));
  if (end < statement.size() && statement[end] == '.') {
    ++end;
    while (end < statement.size() && IsNameChar(statement[end])) ++end;
  }
  *after = end;
  // "Module::Name" names something of a module; it is no keyword.
  if (statement.compare(end, 2, "::") == 0) return "";
  return word;
}

// The positions of `text` outside strings and brackets, each given to
// `visit` until it returns true; that position, or npos.
template <typename Visit>
size_t FindAtTopLevel(std::string_view text, Visit visit) {
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && visit(i)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The text split at the commas outside brackets and strings.
std::vector<std::string> Items(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const size_t comma = FindAtTopLevel(text, [text](size_t i) { return text[i] == ','; });
    items.push_back(Trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    text = text.substr(comma + 1);
  }
}

// The variable a statement or a declaration item starts with: "*p",
// "Version$", "Module::Name"; its type suffix and field path dropped, "()"
// added for an array, list or map. Empty when it starts with no name.
std::string TargetName(std::string_view text, bool collection) {
  size_t end = 0;
  if (end < text.size() && text[end] == '*') ++end;
  const size_t start = end;
  while (end < text.size() && (IsNameChar(text[end]) || text.substr(end, 2) == "::")) {
    end += text.substr(end, 2) == "::" ? 2 : 1;
  }
  if (end == start) return "";
  if (end < text.size() && text[end] == '$') ++end;
  std::string name(text.substr(0, end));
  std::string_view rest = text.substr(end);
  if (!rest.empty() && rest[0] == '.') {  // the type
    size_t t = 1;
    while (t < rest.size() && IsNameChar(rest[t])) ++t;
    rest = rest.substr(t);
  }
  const size_t first = rest.find_first_not_of(" \t");
  rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
  if (collection || (!rest.empty() && rest[0] == '(')) name += "()";
  return name;
}

// The "=" of an assignment at the top level of `text` (not inside brackets
// or strings, not part of "<=", ">=" or "<>"), or npos.
size_t AssignmentAt(std::string_view text) {
  return FindAtTopLevel(text, [text](size_t i) {
    if (text[i] != '=') return false;
    const bool compare = (i > 0 && (text[i - 1] == '<' || text[i - 1] == '>')) ||
                         (i + 1 < text.size() && (text[i + 1] == '<' || text[i + 1] == '>'));
    return !compare;
  });
}

// The text before an assignment's "=" when it names what is assigned: a
// variable, an element of an array or map, or a field ("For i = 0" and
// "If a = b" assign nothing).
bool IsAssignmentTarget(const std::string& lhs) {
  static const std::regex kTarget(
      R"(\*?[A-Za-z_][\w]*(::[A-Za-z_]\w*)?\$?(\.\w+)?\s*(\(.*\))?(\\[\w\\()]*)*)");
  return std::regex_match(lhs, kTarget);
}

bool StartsWithWord(std::string_view text, std::string_view word) {
  return text.size() > word.size() && LowerAscii(text.substr(0, word.size())) == word &&
         !IsNameChar(text[word.size()]);
}

// The statements that create a collection: "Dim a(10)", "NewList l()".
bool CreatesCollection(std::string_view text, size_t* name_at) {
  for (std::string_view keyword : {"dim", "redim", "newlist", "newmap"}) {
    if (StartsWithWord(text, keyword)) {
      *name_at = text.find_first_not_of(" \t", keyword.size());
      return *name_at != std::string_view::npos;
    }
  }
  return false;
}

// Blocks whose lines are no main-program code at all.
struct Block {
  const char* begin;
  const char* end;
};
constexpr Block kSkippedBlocks[] = {
    {"procedure", "endprocedure"},
    {"procedurec", "endprocedure"},
    {"proceduredll", "endprocedure"},
    {"procedurecdll", "endprocedure"},
    {"macro", "endmacro"},
    {"structure", "endstructure"},
    {"interface", "endinterface"},
    {"enumeration", "endenumeration"},
    {"enumerationbinary", "endenumeration"},
    {"datasection", "enddatasection"},
    {"import", "endimport"},
    {"importc", "endimport"},
};

// Statements of the main program that declare without doing anything.
bool IsDeclaration(const std::string& word) {
  static const char* const kWords[] = {
      "declare",         "declarec",       "declaredll",      "declarecdll",       "enableexplicit",
      "disableexplicit", "enableasm",      "disableasm",      "includefile",       "xincludefile",
      "includepath",     "compilerif",     "compilerelse",    "compilerelseif",    "compilerendif",
      "compilerselect",  "compilercase",   "compilerdefault", "compilerendselect", "compilererror",
      "compilerwarning", "prototype",      "prototypec",      "declaremodule",     "enddeclaremodule",
      "module",          "endmodule",      "usemodule",       "unusemodule",       "end",
      "debug",           "enabledebugger", "disabledebugger", "debuglevel",        "endprocedure",
  };
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool IsVariableDeclaration(const std::string& word) {
  return word == "global" || word == "define" || word == "threaded" || word == "protected" ||
         word == "shared" || word == "static";
}

// The file name of an IncludeFile or XIncludeFile statement: its first
// string ("" when it names none, a constant say).
std::string IncludedName(std::string_view rest) {
  const std::string text = Trim(rest);
  if (text.size() < 2 || text[0] != '"') return "";
  const size_t close = text.find('"', 1);
  return close == std::string::npos ? "" : text.substr(1, close - 1);
}

class Scanner {
 public:
  Scanner(MainProgramCode* result, const IncludedSource& include) : result_(*result), include_(include) {}

  void Source(const std::string& source, int include_line) {
    std::istringstream in(source);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // What an included file does counts from the line that includes it.
      for (const std::string& statement : Statements(line))
        Statement(statement, include_line ? include_line : number);
    }
  }

  void Statement(const std::string& statement, int line) {
    if (statement.empty()) return;
    size_t after = 0;
    const std::string word = FirstWord(statement, &after);
    if (!block_end_.empty()) {
      if (word == block_end_) block_end_.clear();
      return;
    }
    for (const Block& block : kSkippedBlocks) {
      if (word == block.begin) {
        block_end_ = block.end;
        return;
      }
    }
    if ((word == "includefile" || word == "xincludefile") && include_) {
      std::string text;
      const std::string name = IncludedName(std::string_view(statement).substr(after));
      // A file that cannot be read is the compiler's to report.
      if (!name.empty() && include_(name, &text)) {
        Scanner included(&result_, include_);
        included.Source(text, line);
      }
      return;
    }
    if (statement[0] == '#' || IsDeclaration(word)) return;
    if (IsVariableDeclaration(word)) {
      for (const std::string& item : Items(std::string_view(statement).substr(after))) Item(item, line);
      return;
    }
    size_t name_at = 0;
    if (CreatesCollection(statement, &name_at)) {
      Found(TargetName(std::string_view(statement).substr(name_at), true), line);
      return;
    }
    // A name alone is a label ("Start:" was cut at its colon).
    if (!word.empty() && after == statement.size()) return;
    const size_t equals = AssignmentAt(statement);
    if (equals != std::string::npos &&
        IsAssignmentTarget(Trim(std::string_view(statement).substr(0, equals)))) {
      Found(TargetName(statement, false), line);
      return;
    }
    Code(line);
  }

 private:
  // One item of a Global (or Define ...) line: "a.l = 1", "Dim t(5)", "b".
  void Item(const std::string& item, int line) {
    size_t name_at = 0;
    if (CreatesCollection(item, &name_at)) {
      Found(TargetName(std::string_view(item).substr(name_at), true), line);
    } else if (const size_t equals = AssignmentAt(item); equals != std::string::npos) {
      Found(IsAssignmentTarget(Trim(std::string_view(item).substr(0, equals))) ? TargetName(item, false) : "",
            line);
    }
  }

  void Found(const std::string& name, int line) {
    Code(line);
    if (name.empty()) return;
    const std::string key = LowerAscii(name);
    for (const std::string& known : result_.globals) {
      if (LowerAscii(known) == key) return;
    }
    result_.globals.push_back(name);
  }

  void Code(int line) {
    if (result_.first_line == 0) result_.first_line = line;
  }

  MainProgramCode& result_;
  const IncludedSource& include_;
  std::string block_end_;
};

}  // namespace

MainProgramCode FindMainProgramCode(const std::string& source, const IncludedSource& include) {
  MainProgramCode result;
  Scanner(&result, include).Source(source, 0);
  return result;
}

namespace {

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream read;
  read << file.rdbuf();
  *text = read.str();
  return true;
}

}  // namespace

void WarnAboutMainProgramCode(Build& build) {
  std::string text;
  const std::string& source = build.settings.source_file;
  if (!ReadWholeFile(source, &text)) return;
  // Included files are read once each (which also ends a file that includes
  // itself), a relative name from the source's folder; only regular files,
  // so that a FIFO or a device named there cannot hold the build up.
  const std::string folder = source.substr(0, source.rfind('/') + 1);
  std::set<std::string> read;
  std::error_code ignored;
  read.insert(std::filesystem::weakly_canonical(source, ignored).string());
  const IncludedSource include = [&folder, &read](const std::string& name, std::string* included) {
    const std::string path = !name.empty() && name[0] == '/' ? name : folder + name;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error || !std::filesystem::is_regular_file(canonical, error) ||
        !read.insert(canonical.string()).second) {
      return false;
    }
    return ReadWholeFile(canonical.string(), included);
  };
  const MainProgramCode code = FindMainProgramCode(text, include);
  if (code.globals.empty() && code.first_line == 0) return;
  std::string init = build.settings.library_name + "_Init";
  std::replace(init.begin(), init.end(), ' ', '_');
  build.main_code_notice.globals = code.globals;
  build.main_code_notice.first_line = code.first_line;
  build.main_code_notice.init_name = init;
  std::string names;
  for (const std::string& name : code.globals) names += (names.empty() ? "" : ", ") + name;
  build.log.Line("Warning > the main program's code (from line " + std::to_string(code.first_line) +
                     ") never runs in a user library" +
                     (names.empty() ? std::string() : ": " + names + " will start empty or zero") +
                     "; set them in ProcedureDLL " + init + "()",
                 kLogTargetLog, 2);
}
