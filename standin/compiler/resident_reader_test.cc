#include "standin/compiler/resident_reader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "standin/compiler/compiler_test_support.h"
#include "standin/compiler/resident_writer.h"
#include "standin/library_file.h"

namespace {

const char kKitSource[] =
    "#KIT_VERSION = 3\n#KIT_NAME$ = \"Kit\"\nStructure KitPoint\n  x.l\n  y.l\nEndStructure\n";

std::string KitResident(bool x64) {
  pbc::Program program;
  pbc::CompileError error;
  EXPECT_TRUE(pbc::ParseProgram(kKitSource, &program, &error)) << error.message;
  std::string bytes;
  EXPECT_TRUE(pbc::BuildResident(program, false, &bytes, &error, x64)) << error.message;
  return bytes;
}

TEST(ResidentReaderTest, ReadsBackWhatTheWriterWroteForItsTargetOnly) {
  pbc::KnownDeclarations known;
  ASSERT_TRUE(pbc::ReadResident(KitResident(false), false, &known));
  ASSERT_EQ(known.constants.size(), 2u);
  EXPECT_EQ(known.constants[0].name, "KIT_VERSION");
  EXPECT_EQ(known.constants[0].value, 3);
  EXPECT_EQ(known.constants[1].name, "KIT_NAME$");
  EXPECT_TRUE(known.constants[1].is_string);
  EXPECT_EQ(known.constants[1].text, "Kit");
  EXPECT_EQ(known.structures, (std::vector<std::pair<std::string, int64_t>>{{"KitPoint", 8}}));
  // A resident of the other processor, a cut one or other bytes add nothing.
  pbc::KnownDeclarations none;
  EXPECT_FALSE(pbc::ReadResident(KitResident(true), false, &none));
  const std::string whole = KitResident(false);
  for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, whole.size() - 1}) {
    EXPECT_FALSE(pbc::ReadResident(whole.substr(0, cut), false, &none)) << cut;
  }
  EXPECT_FALSE(pbc::ReadResident(whole + "x", false, &none));
  EXPECT_TRUE(none.constants.empty() && none.structures.empty());
}

TEST(ResidentReaderTest, ASourceUsesTheResidentsAndMayDefineTheirConstantsAgain) {
  pbc::KnownDeclarations known;
  ASSERT_TRUE(pbc::ReadResident(KitResident(false), false, &known));
  pbc::Program program;
  pbc::CompileError error;
  ASSERT_TRUE(
      pbc::ParseProgram("Structure Line\n  a.KitPoint\n  b.KitPoint\nEndStructure\n"
                        "Procedure.l V()\n  ProcedureReturn #KIT_VERSION\nEndProcedure\n",
                        &program, &error, known))
      << error.message;
  EXPECT_TRUE(program.constants.empty()) << "the residents' constants are not the program's";
  // The resident being rebuilt is still installed: its source defines the
  // same constants again, with a new value too, and they are its own.
  pbc::Program rebuilt;
  ASSERT_TRUE(pbc::ParseProgram("#KIT_VERSION = 4\n#KIT_NAME$ = \"Kit\"\n", &rebuilt, &error, known))
      << error.message;
  ASSERT_EQ(rebuilt.constants.size(), 2u);
  EXPECT_EQ(rebuilt.constants[0].value, 4);
  // Without the residents the constant is unknown, as before.
  pbc::Program alone;
  EXPECT_FALSE(pbc::ParseProgram("x = #KIT_VERSION\n", &alone, &error));
  EXPECT_EQ(error.message, "Constant not found: #KIT_VERSION");
}

TEST(ResidentReaderTest, TheCompilerKnowsTheInstalledResidents) {
  qtest::ScratchDir dir;
  for (const char* sub : {"compilers", "purelibraries", "purelibraries/userlibraries", "residents"}) {
    ASSERT_EQ(mkdir((dir.path() + sub).c_str(), 0755), 0);
  }
  std::string bytes, error;
  ASSERT_TRUE(standin::ReadWholeFile(pbc_test::kPbcompiler, &bytes, &error)) << error;
  const std::string compiler = dir.Write("compilers/pbcompiler", bytes, 0755);
  const std::string kit = dir.Write("Kit.pb", kKitSource);
  const std::string user =
      dir.Write("User.pb", "ProcedureDLL.l KitVersion()\n  ProcedureReturn #KIT_VERSION\nEndProcedure\n");
  std::string output;
  EXPECT_NE(RunForTest({compiler, user, "-c"}, &output, dir.path()), 0) << "no resident yet: " << output;
  EXPECT_NE(output.find("Constant not found: #KIT_VERSION"), std::string::npos) << output;
  ASSERT_EQ(RunForTest({compiler, kit, "-r", dir.path() + "residents/Kit"}, &output, dir.path()), 0)
      << output;
  EXPECT_EQ(RunForTest({compiler, user, "-c"}, &output, dir.path()), 0) << output;
  // Built again while installed, the resident keeps its constants.
  ASSERT_EQ(RunForTest({compiler, kit, "-r", dir.path() + "residents/Kit"}, &output, dir.path()), 0)
      << output;
  EXPECT_NE(output.find("(2 constants, 1 structures)"), std::string::npos) << output;
}

}  // namespace
