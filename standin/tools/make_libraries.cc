// Lays the standard and platform library files of the stand-in installation:
//   standin_make_libraries PURELIBRARIES_DIR
// writes PURELIBRARIES_DIR/<Library> for every library of the standard table
// and PURELIBRARIES_DIR/linux/<libname> for the C libraries below.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin/library_file.h"
#include "standin/stdlib_table.h"

namespace {

struct PlatformLibrary {
  const char* file;
  std::vector<std::string> names;
};

// A handful of the functions each C library provides, enough for the
// catalogue to tell which system library an imported symbol belongs to.
const PlatformLibrary kPlatformLibraries[] = {
    {"libc", {"malloc", "calloc", "realloc", "free", "memcpy", "memset", "strlen", "strcmp",
              "printf", "puts", "exit"}},
    {"libm", {"sin", "cos", "tan", "sqrt", "pow", "floor", "ceil", "fabs"}},
    {"libpthread", {"pthread_create", "pthread_join", "pthread_mutex_lock",
                    "pthread_mutex_unlock"}},
    {"libdl", {"dlopen", "dlsym", "dlclose", "dlerror"}},
};

bool MakeDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "standin_make_libraries: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: standin_make_libraries PURELIBRARIES_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  if (!MakeDir(dir) || !MakeDir(dir + "linux/") || !MakeDir(dir + "userlibraries/")) return 1;

  std::map<std::string, standin::LibraryContent> libraries;
  for (const standin::StdFunction& f : standin::kStdFunctions) {
    standin::LibraryContent& lib = libraries[f.library];
    lib.name = f.library;
    lib.help_name = f.library;
    standin::LibraryFunction fn;
    fn.name = f.name;
    fn.help = f.help;
    fn.params = standin::ParamTypesFromHelp(f.help);
    lib.functions.push_back(std::move(fn));
  }
  std::string bytes, error;
  for (const auto& [name, lib] : libraries) {
    if (!standin::BuildLibraryFile(lib, &bytes, &error) ||
        !standin::WriteFileAtomically(dir + name, bytes, &error)) {
      std::fprintf(stderr, "standin_make_libraries: %s: %s\n", name.c_str(), error.c_str());
      return 1;
    }
  }
  for (const PlatformLibrary& lib : kPlatformLibraries) {
    if (!standin::BuildPlatformLibraryFile(lib.file, lib.names, &bytes, &error) ||
        !standin::WriteFileAtomically(dir + "linux/" + lib.file, bytes, &error)) {
      std::fprintf(stderr, "standin_make_libraries: %s: %s\n", lib.file, error.c_str());
      return 1;
    }
  }
  return 0;
}
