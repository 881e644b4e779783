// quillon-build: builds a PureBasic user library or resident without a window.
#include "cli/cli_build.h"

int main(int argc, char** argv) { return QuillonBuildMain(argc, argv); }
