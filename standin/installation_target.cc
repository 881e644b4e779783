/*
 * Turns an installation's target word into a flag, taking a missing file as x86 and refusing a
 * word it does not know.
 */
#include "standin/installation_target.h"

#include <sys/stat.h>

#include "standin/library_file.h"

namespace standin {

bool ReadInstallationTarget(const std::string& installation, bool* x86_64, std::string* error) {
  *x86_64 = false;
  const std::string path = installation + "compilers/target";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  std::string text;
  if (!ReadWholeFile(path, &text, error)) return false;
  // Only trailing blanks are cut: "x86-64\n" matches, " x86" does not. A file of blanks gives an
  // empty word and is refused.
  size_t end = text.find_last_not_of(" \t\r\n");
  std::string word = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  if (word == "x86") return true;
  if (word == "x86-64") {
    *x86_64 = true;
    return true;
  }
  *error = "the installation's " + path + " names no target (x86 or x86-64): \"" + word + "\"";
  return false;
}

}  // namespace standin
