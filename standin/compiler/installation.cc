/*
 * Finds the compiler's installation, its target and its assembler. Installation paths end in a
 * slash, so names are appended directly; an empty one means none was found.
 */
#include "standin/compiler/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "standin/installation_target.h"

namespace pbc {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string InstallationOfExecutable(const std::string& exe_path) {
  size_t slash = exe_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  std::string folder = exe_path.substr(0, slash);
  slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  return folder.substr(0, slash + 1);
}

std::string FindInstallation() {
  std::string own;
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) own = InstallationOfExecutable(std::string(buf, static_cast<size_t>(n)));
  // The program's own location wins only if it looks like an installation. PUREBASIC_HOME comes
  // next, and without it the own location is returned after all, possibly empty.
  if (!own.empty() && (IsDirectory(own + "purelibraries") || IsDirectory(own + "runtime"))) return own;
  const char* home = std::getenv("PUREBASIC_HOME");
  if (home && *home) {
    std::string dir = home;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  return own;
}

const char* TargetName(Target target) { return target == Target::kX86_64 ? "x86-64" : "x86"; }

bool ReadInstallationTarget(const std::string& installation, Target* target, std::string* error) {
  bool x86_64 = false;
  bool ok = standin::ReadInstallationTarget(installation, &x86_64, error);
  *target = x86_64 ? Target::kX86_64 : Target::kX86;
  return ok;
}

std::string FasmProgram(const std::string& installation) {
  std::string own = installation + "compilers/fasm";
  // X_OK also holds for a folder that can be entered, hence the test for a regular file.
  if (!installation.empty() && access(own.c_str(), X_OK) == 0 && IsRegularFile(own)) return own;
  return "fasm";
}

}  // namespace pbc
