#include "standin/archive_symbols.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/library_file.h"
#include "standin/run_for_test.h"

namespace standin {
namespace {

class StandinArchiveSymbols : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, so the caller goes on and reports further failures of
  // its own.
  void Run(const std::vector<std::string>& argv) {
    std::string output;
    ASSERT_EQ(RunForTest(argv, &output, dir_.path()), 0) << argv[0] << ": " << output;
  }

  // An archive of a FASM object (long member name), a 64-bit C object and a
  // text file.
  std::string MakeArchive() {
    // Two public labels, one external and one label that is not public: only the first two may be
    // listed. The object's name is longer than the 16-byte name field, which forces a long member
    // name.
    dir_.Write("fasm_member_with_a_long_name.asm",
               "format ELF\n"
               "public PB_Alpha\n"
               "public a_rather_long_public_symbol_name\n"
               "extrn PB_External\n"
               "section '.text' executable\n"
               "PB_Alpha:\n  call PB_External\n  ret\n"
               "a_rather_long_public_symbol_name:\n  ret\n"
               "local_label:\n  ret\n");
    // `hidden` is static and `ext` is only declared, so neither counts as a defined public symbol.
    dir_.Write("c64.c",
               "extern int ext(void);\n"
               "static int hidden(void) { return 2; }\n"
               "int data_item = 3;\n"
               "int c_function(void) { return hidden() + ext(); }\n");
    dir_.Write("notes.txt", "not an object\n");
    Run({QUILLON_FASM_PROGRAM, "fasm_member_with_a_long_name.asm", "fasm_member_with_a_long_name.o"});
    Run({"gcc", "-c", "-O1", "c64.c", "-o", "c64.o"});
    // The order given here is the order in which the test expects the members.
    Run({QUILLON_AR_PROGRAM, "rcs", "test.a", "fasm_member_with_a_long_name.o", "c64.o", "notes.txt"});
    std::string bytes, error;
    EXPECT_TRUE(standin::ReadWholeFile(dir_.path() + "test.a", &bytes, &error)) << error;
    return bytes;
  }

  qtest::ScratchDir dir_;
};

TEST_F(StandinArchiveSymbols, ListsTheDefinedPublicSymbolsOfEachMember) {
  std::string archive = MakeArchive();
  std::vector<ArchiveMember> members;
  std::string error;
  ASSERT_TRUE(ReadArchiveMembers(archive, &members, &error)) << error;
  // The symbol index and the name table are in the archive too but are not counted.
  ASSERT_EQ(members.size(), 3u);

  EXPECT_EQ(members[0].name, "fasm_member_with_a_long_name.o");
  EXPECT_TRUE(members[0].elf);
  std::vector<std::string> defined = members[0].defined;
  // Sorted because the order within the symbol table is up to the assembler or compiler.
  std::sort(defined.begin(), defined.end());
  EXPECT_EQ(defined, (std::vector<std::string>{"PB_Alpha", "a_rather_long_public_symbol_name"}));

  EXPECT_EQ(members[1].name, "c64.o");
  EXPECT_TRUE(members[1].elf);
  defined = members[1].defined;
  std::sort(defined.begin(), defined.end());
  EXPECT_EQ(defined, (std::vector<std::string>{"c_function", "data_item"}));

  EXPECT_EQ(members[2].name, "notes.txt");
  EXPECT_FALSE(members[2].elf);
  EXPECT_TRUE(members[2].defined.empty());
}

TEST_F(StandinArchiveSymbols, RefusesDamagedArchivesAndObjects) {
  std::string archive = MakeArchive();
  std::vector<ArchiveMember> members;
  std::string error;
  EXPECT_FALSE(ReadArchiveMembers("just text", &members, &error));
  EXPECT_EQ(error, "not an ar archive");
  EXPECT_FALSE(ReadArchiveMembers("!<thin>\n", &members, &error));
  // Cut inside the first member header, and inside its data.
  EXPECT_FALSE(ReadArchiveMembers(archive.substr(0, 30), &members, &error));
  // The last member holds 14 bytes, so cutting 3 leaves its header asking for more data than there
  // is.
  EXPECT_FALSE(ReadArchiveMembers(archive.substr(0, archive.size() - 3), &members, &error));
  // No cut of the archive makes the reader read outside it.
  for (size_t len = 0; len < archive.size(); len += 7) ReadArchiveMembers(archive.substr(0, len), &members, &error);

  std::string object;
  ASSERT_TRUE(standin::ReadWholeFile(dir_.path() + "fasm_member_with_a_long_name.o", &object, &error));
  std::vector<std::string> symbols;
  bool is_elf = false;
  ASSERT_TRUE(ReadElfDefinedSymbols(object, &symbols, &is_elf, &error)) << error;
  EXPECT_TRUE(is_elf);
  std::string bad = object;
  // In a 32-bit object the section header offset starts at byte 32. Setting its two low bytes
  // makes it at least 65535.
  bad[32] = '\xff';  // section headers far beyond the end
  bad[33] = '\xff';
  EXPECT_FALSE(ReadElfDefinedSymbols(bad, &symbols, &is_elf, &error));
  // The first half still begins with the ELF identification, so it is refused as damaged and not
  // passed over as some other file.
  EXPECT_FALSE(ReadElfDefinedSymbols(object.substr(0, object.size() / 2), &symbols, &is_elf, &error));
}

}  // namespace
}  // namespace standin
