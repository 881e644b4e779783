#include "core/safe_name.h"

FileNameFault UnsafeFileNameFault(const std::string& name) {
  if (name.empty()) return FileNameFault::kEmpty;
  // A NUL byte would cut the name short at the system call.
  if (name.find('\0') != std::string::npos) return FileNameFault::kNul;
  if (name == "." || name == "..") return FileNameFault::kFolder;
  if (name.find('/') != std::string::npos) return FileNameFault::kSlash;
  // The name ends up between double quotes in the library maker's and the
  // compiler's parameter texts, which know no escape: a quote would split it.
  if (name.find('"') != std::string::npos) return FileNameFault::kQuote;
  return FileNameFault::kNone;
}

std::string UnsafeFileNameReason(const std::string& name) {
  switch (UnsafeFileNameFault(name)) {
    case FileNameFault::kNone:
      return "";
    case FileNameFault::kEmpty:
      return "the name is empty";
    // The name itself is not shown: the log and the window could not show it whole.
    case FileNameFault::kNul:
      return "the name contains a NUL byte";
    case FileNameFault::kFolder:
      return "the name \"" + name + "\" names a folder, not a file";
    case FileNameFault::kSlash:
      return "the name \"" + name + "\" contains \"/\"";
    case FileNameFault::kQuote:
      return "the name " + name + " contains a double quote";
  }
  return "";
}

bool IsSafeFileName(const std::string& name) { return UnsafeFileNameFault(name) == FileNameFault::kNone; }

bool IsQuotablePath(const std::string& path) { return path.find('"') == std::string::npos; }

std::string LibraryNamePrefixReason(const std::string& name) {
  if (name.empty()) return "";
  // The assembler takes names of at most 255 bytes, and a file name holds
  // as many: the library's symbols and work files add up to about forty
  // bytes to the name.
  if (name.size() > kLibraryNameLimit) {
    return "the name is " + std::to_string(name.size()) + " bytes long; a library name may have at most " +
           std::to_string(kLibraryNameLimit) +
           ", since the assembler's names and the work files are made from it";
  }
  // The assembler reads a digit or "$" at the front as a number, "." as a
  // local label, "%" and "@" as its own symbols.
  const char first = name[0];
  if ((first >= '0' && first <= '9') || first == '.' || first == '$' || first == '%' || first == '@') {
    return "the name \"" + name + "\" begins with \"" + std::string(1, first) +
           "\", which cannot begin an assembler name";
  }
  // Operators, brackets, separators, quotes and comment marks end a name.
  static const std::string kEndsAName = "+-*/=<>()[]{}:,|&~#`'\";\\\t";
  for (char c : name) {
    if (kEndsAName.find(c) != std::string::npos || (static_cast<unsigned char>(c) < 0x20 && c != '\0')) {
      return "the name \"" + name + "\" contains \"" + std::string(1, c) + "\", which an assembler name cannot hold";
    }
  }
  return "";
}
