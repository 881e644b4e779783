// pbcompiler: the stand-in PureBasic compiler.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "standin/compiler/command_line.h"
#include "standin/compiler/compiler_driver.h"
#include "standin/compiler/installation.h"
#include "standin/compiler/standby.h"
#include "standin/compiler/version.h"
#include "standin/library_file.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  standin::ProtectTemporaryFiles();
  // The installation is looked up before the arguments are examined, because its target picks the
  // banner, and the banner is printed on the usage, help, command-line error and standby paths
  // alike.
  const std::string installation = pbc::FindInstallation();
  pbc::Target target;
  std::string target_error;  // reported by a compile; the banner falls back to x86
  pbc::ReadInstallationTarget(installation, &target, &target_error);
  const char* banner = target == pbc::Target::kX86_64 ? pbc::kCompilerBanner64 : pbc::kCompilerBanner;
  pbc::Options options;
  std::string error;
  if (args.empty()) {
    std::cout << banner << "\n" << pbc::kUsage;
    return pbc::kExitUsage;
  }
  // getenv returns null when the variable is unset, so ParseCommandLine receives a null pointer in
  // that case. A rejected command line prints its error between the banner and the usage text and
  // ends with the usage exit code.
  if (!pbc::ParseCommandLine(args, &options, &error, std::getenv(pbc::kLayoutVariable))) {
    std::cout << banner << "\nError: " << error << "\n" << pbc::kUsage;
    return pbc::kExitUsage;
  }
  if (options.mode == pbc::Options::kHelp) {
    std::cout << banner << "\n" << pbc::kUsage;
    return pbc::kExitOk;
  }
  // Standby reads from standard input instead of compiling once, so it is dispatched without the
  // installation path that RunCompile needs.
  if (options.mode == pbc::Options::kStandby) return pbc::RunStandby(std::cin, std::cout, banner);
  try {
    return pbc::RunCompile(options, installation, std::cout);
  } catch (const std::exception& e) {
    // Out of memory and the like: still a message the build tool can show.
    std::cout << "Error: internal compiler error: " << e.what() << std::endl;
    return pbc::kExitToolError;
  }
}
