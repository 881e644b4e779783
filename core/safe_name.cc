#include "core/safe_name.h"

std::string UnsafeFileNameReason(const std::string& name) {
  if (name.empty()) return "the name is empty";
  // A NUL byte would cut the name short at the system call; the name itself
  // is not shown because the log and the window could not show it whole.
  if (name.find('\0') != std::string::npos) return "the name contains a NUL byte";
  if (name == "." || name == "..") return "the name \"" + name + "\" names a folder, not a file";
  if (name.find('/') != std::string::npos) return "the name \"" + name + "\" contains \"/\"";
  // The name ends up between double quotes in the library maker's and the
  // compiler's parameter texts, which know no escape: a quote would split it.
  if (name.find('"') != std::string::npos) return "the name " + name + " contains a double quote";
  return "";
}

bool IsSafeFileName(const std::string& name) { return UnsafeFileNameReason(name).empty(); }

bool IsQuotablePath(const std::string& path) { return path.find('"') == std::string::npos; }

std::string LibraryNamePrefixReason(const std::string& name) {
  if (name.empty()) return "";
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
