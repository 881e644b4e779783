// Where the PureBasic installation is: the parent of the folder that holds
// the running compiler, else $PUREBASIC_HOME.
#ifndef QUILLON_STANDIN_COMPILER_INSTALLATION_H_
#define QUILLON_STANDIN_COMPILER_INSTALLATION_H_

#include <string>

#include "standin/compiler/asm_writer.h"

namespace pbc {

// The installation folder of a compiler at `exe_path`: the parent of its
// folder, ending in "/"; empty when the path has too few components.
std::string InstallationOfExecutable(const std::string& exe_path);

// The installation of this compiler: InstallationOfExecutable of
// /proc/self/exe when that folder has "purelibraries/" or "runtime/", else
// $PUREBASIC_HOME (with a "/" added), else the executable's own guess.
std::string FindInstallation();

// The assembler to run: the installation's compilers/fasm when it is
// executable, else "fasm" (looked up in PATH when started).
std::string FasmProgram(const std::string& installation);

// The installation's target: the word in "compilers/target" ("x86" or
// "x86-64"); an installation without that file is x86. False with `error`
// set for any other content.
bool ReadInstallationTarget(const std::string& installation, Target* target, std::string* error);

// The target's name as the file and the command lines write it.
const char* TargetName(Target target);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_INSTALLATION_H_
