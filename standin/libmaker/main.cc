#include <iostream>
#include <string>
#include <vector>

#include "standin/installation_target.h"
#include "standin/library_file.h"
#include "standin/libmaker/libmaker.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A library larger than the file-size limit must fail with a message and
  // leave no temporary file in the user-library folder.
  standin::ProtectTemporaryFiles();
  // The installation's target decides which objects its libraries hold; an
  // unreadable target file leaves the check out.
  bool x86_64 = false;
  std::string error;
  standin::ObjectClass objects = standin::ObjectClass::kAny;
  const std::string installation = standin::OwnInstallationDir();
  if (!installation.empty() && standin::ReadInstallationTarget(installation, &x86_64, &error))
    objects = x86_64 ? standin::ObjectClass::kElf64 : standin::ObjectClass::kElf32;
  return standin::RunLibraryMaker(args, standin::DefaultUserLibraryDir(), std::cout, std::cerr, objects);
}
