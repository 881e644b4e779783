#include <iostream>
#include <string>
#include <vector>

#include "standin/library_file.h"
#include "standin/libmaker/libmaker.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A library larger than the file-size limit must fail with a message and
  // leave no temporary file in the user-library folder.
  standin::ProtectTemporaryFiles();
  return standin::RunLibraryMaker(args, standin::DefaultUserLibraryDir(), std::cout, std::cerr);
}
