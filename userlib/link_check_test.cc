// The link check after assembling: real objects made by fasm, a scratch
// installation with an archive of its own, and the compiler's header.
#include "userlib/link_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/build.h"
#include "testing/run_capture.h"
#include "userlib/analysis_test_support.h"
#include "userlib/asm_reader.h"
#include "userlib/elf_symbols.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/writers_test_support.h"
#include "core/result_codes.h"
#include "testing/files.h"

namespace {

class LinkCheckTest : public writers_test::WritersTest {
 protected:
  void SetUp() override {
    WritersTest::SetUp();
    std::filesystem::create_directories(build.settings.obj_dir);
  }
  void TearDown() override {
    Analysis(build).ReleaseAssembly();
    WritersTest::TearDown();
  }

  // Assembles `text` as ASM/<name>.asm into OBJ/<name>.o and enters it in
  // the function table.
  void Object(const std::string& name, const std::string& text) {
    qtest::WriteFile(build.settings.asm_dir + name + ".asm", text);
    ExpectAssembles(name);
    writers_test::AddFunction(build, name, 1, "");
  }

  // An archive of one object defining `symbol` at `path`.
  void Archive(const std::string& path, const std::string& symbol, const std::string& before = "") {
    const std::string source = dir_.path() + symbol + ".asm";
    const std::string object = dir_.path() + symbol + ".o";
    qtest::WriteFile(source, "format ELF\npublic " + symbol + "\n" + symbol + ":\nRET\n");
    ASSERT_EQ(writers_test::RunFasm(source, object, dir_.path() + "fasm.log"), 0);
    const std::string archive = dir_.path() + symbol + ".a";
    ASSERT_EQ(RunCapture({"ar", "rcs", archive, object}).status, 0);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    qtest::WriteFile(path, before + qtest::ReadFile(archive));
  }
};

TEST_F(LinkCheckTest, NamesOfTheLibraryTheImportsAndTheInstallationAreAccountedFor) {
  analysis_test::UseAssembly(build, "format ELF\nextrn exit\nextrn PB_StringBase\n");
  build.settings.tools.purebasic_dir = dir_.path() + "pb/";
  Archive(build.settings.tools.purebasic_dir + "runtime/libpbruntime.a", "PB_Runtime");
  // A library file that carries its archive after records of its own.
  Archive(build.settings.tools.purebasic_dir + "purelibraries/userlibraries/other", "PB_OtherCommand",
          "ERUP....3BIL....LIB3");
  Object("Uses",
         "format ELF\npublic PB_Uses\nextrn PB_Helper\nextrn exit\nextrn PB_Runtime\nextrn PB_OtherCommand\n"
         "extrn SYS_InitString\nPB_Uses:\nCALL PB_Helper\nCALL exit\nCALL PB_Runtime\nCALL PB_OtherCommand\n"
         "CALL SYS_InitString\nRET\n");
  Object("Helper", "format ELF\npublic PB_Helper\nPB_Helper:\nRET\n");
  EXPECT_EQ(Quillon_Userlib_Step3_CheckLinks(build), kResultStepDone) << build.error_detail;
}

TEST_F(LinkCheckTest, ANameThatNothingDefinesFailsNamingTheFileAndTheSymbol) {
  analysis_test::UseAssembly(build, "format ELF64\nextrn exit\n");
  build.settings.tools.purebasic_dir = dir_.path() + "pb/";
  Object("Good", "format ELF64\npublic PB_Good\nextrn exit\nPB_Good:\nCALL exit\nRET\n");
  Object("Bad",
         "format ELF64\npublic PB_Bad\nextrn Math_Tools.v_lost\nextrn l_guess\nPB_Bad:\n"
         "MOV rax,qword [Math_Tools.v_lost]\nMOV rax,l_guess\nRET\n");
  EXPECT_EQ(Quillon_Userlib_Step3_CheckLinks(build), kResultSymbolUndefined);
  EXPECT_EQ(build.error_detail,
            "Symbols that nothing defines (neither the library's other files, the compiler's imports nor the "
            "PureBasic installation):\n  Bad.o uses Math_Tools.v_lost\n  Bad.o uses l_guess\n");
}

TEST_F(LinkCheckTest, ObjectSymbolsOfBothClassesAndBadBytes) {
  for (const char* format : {"format ELF", "format ELF64"}) {
    SCOPED_TRACE(format);
    const std::string source = dir_.path() + "one.asm";
    const std::string object = dir_.path() + "one.o";
    qtest::WriteFile(
        source, std::string(format) +
                    "\npublic here\nextrn there\nsection '.data' writeable\nhere: dd there\nlocal: dd 0\n");
    ASSERT_EQ(writers_test::RunFasm(source, object, dir_.path() + "fasm.log"), 0);
    const std::string bytes = qtest::ReadFile(object);
    ObjectSymbols symbols;
    ASSERT_TRUE(ReadObjectSymbols(bytes, symbols));
    EXPECT_EQ(symbols.defined, (std::vector<std::string>{"here"}));
    EXPECT_EQ(symbols.undefined, (std::vector<std::string>{"there"}));
    // Cut anywhere, the tables fall outside the bytes: refused, not read past.
    for (size_t size : {size_t{0}, size_t{16}, size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
      ObjectSymbols cut;
      ReadObjectSymbols(std::string_view(bytes).substr(0, size), cut);
      EXPECT_LE(cut.defined.size() + cut.undefined.size(), 2u);
    }
  }
  ObjectSymbols none;
  EXPECT_FALSE(ReadObjectSymbols("!<arch>\nnot an object", none));
  std::vector<std::string> names;
  EXPECT_FALSE(ReadArchiveDefinitions("ELF", names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
