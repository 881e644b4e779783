#include <iostream>
#include <string>
#include <vector>

#include "standin/libmaker/libmaker.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return standin::RunLibraryMaker(args, standin::DefaultUserLibraryDir(), std::cout, std::cerr);
}
