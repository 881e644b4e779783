// A user library installed by the library maker is read by the catalogue of
// the user-library pipeline with exactly its function names.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build.h"
#include "testing/files.h"
#include "standin/libmaker/libmaker.h"
#include "standin/run_for_test.h"
#include "userlib/function_catalogue.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace {

TEST(StandinCatalogueRoundTrip, InstalledLibraryIsCataloguedWithItsFunctionNames) {
  Build build;
  qtest::ScratchDir dir;
  std::string output;
  const std::string install = dir.path() + "purebasic/";
  ASSERT_EQ(RunForTest({QUILLON_MAKE_INSTALLATION, install}, &output), 0) << output;

  const std::vector<std::string> functions = {"Clamp", "Blend_UNICODE", "Vector3", "ZeroArgs", "Math_Tools_Init"};
  std::string source = "format ELF\nsection '.text' executable\n";
  // The bracket groups of Clamp and Blend_UNICODE add the functions of
  // their chains, which the catalogue does not list.
  std::vector<std::string> symbols = functions;
  symbols.insert(symbols.end(), {"Clamp2", "Clamp3", "Blend_UNICODE2"});
  for (const std::string& f : symbols) source += "public PB_" + f + "\nPB_" + f + ":\n  ret\n";
  dir.Write("f.asm", source);
  ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, "f.asm", "f.o"}, &output, dir.path()), 0) << output;
  ASSERT_EQ(RunForTest({QUILLON_AR_PROGRAM, "rcs", "Math_Tools.a", "f.o"}, &output, dir.path()), 0) << output;
  dir.Write("Math Tools.desc",
            "; Langage used to code the library\nASM\n\n"
            "; Number of Libraries than the library need\n1\nlibm\n\n; Library Type\nLIB\n\n"
            "; PureBasic library needed by the library\n2\nstring\nmemory\n\n"
            "; Help directory name\nMath Tools\n\n; Library functions\n"
            "Clamp, Long, [Long], [Long], (x, [low], [high]) - Clamps (inclusive)\nLong | StdCall | DebuggerCheck\n"
            "Blend_UNICODE, String, [Array], (a$, [b()])\nString | CDecl | Unicode | Thread\n"
            "Vector3, Float, Float, Float, (x.f, y.f, z.f) - \nDouble | StdCall\n"
            "ZeroArgs, ()\nLong | StdCall\n"
            "Math_Tools_Init, ()\nInitFunction | StdCall\n");
  ASSERT_EQ(RunForTest({install + "compilers/pblibrarymaker", "/To", install + "purelibraries/userlibraries/",
                        "/NOUNICODEWARNING", dir.path() + "Math Tools.desc"},
                       &output),
            0)
      << output;

  std::vector<FunctionEntry> catalogue;
  ReadLibraryFile(catalogue, install + "purelibraries/userlibraries/math tools");
  std::vector<std::string> names;
  for (const FunctionEntry& e : catalogue) {
    names.push_back(e.name);
    EXPECT_EQ(e.library, "math tools");
  }
  EXPECT_EQ(names, functions);

  // The whole catalogue of the scratch installation finds them beside the
  // standard libraries.
  build.settings.tools.purebasic_dir = install;
  Quillon_Userlib_Step2_CreateFunctionsList(build);
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "Clamp"), "math tools");
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "_ZEROARGS@0"), "math tools");
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "Len"), "String");
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "sqrt"), "libm");
}

}  // namespace
