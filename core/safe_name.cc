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
  if (name[0] >= '0' && name[0] <= '9') {
    return "the name \"" + name + "\" begins with a digit, which cannot begin an assembler name";
  }
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == ' ';
    if (!plain) {
      return "the name \"" + name + "\" contains \"" + std::string(1, c) +
             "\", which an assembler name cannot hold (letters A to Z, digits, \"_\" and blanks only)";
    }
  }
  return "";
}
