#include "userlib/ar_archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace {

using qtest::ReadFile;
using qtest::WriteFile;

// Gives the status from system(), 0 for success. The redirection is added at the end, so in a
// pipeline it applies to the last command.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class ArArchiveTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with an empty path, which would put its
  // files at paths without a folder.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Assembles `text` with fasm into dir_ + name; the path.
  std::string Fasm(const std::string& name, const std::string& text) {
    const std::string source = dir_.path() + name + ".asm";
    WriteFile(source, text);
    EXPECT_EQ(Shell("fasm " + ShellQuote(source) + " " + ShellQuote(dir_.path() + name)), 0) << name;
    return dir_.path() + name;
  }
  // The source file is overwritten by each call, which does no harm as it is compiled before the
  // call returns.
  std::string Gcc(const std::string& name, const std::string& flags) {
    const std::string source = dir_.path() + "c_source.c";
    WriteFile(source,
              "int weakf(void) __attribute__((weak)); int weakf(void) { return 1; }\n"
              "int common_var;\nstatic int local_var = 3;\nint get(void) { return local_var; }\n"
              "__attribute__((visibility(\"hidden\"))) int hidden(void) { return 2; }\n"
              "extern int elsewhere(void); int call(void) { return elsewhere(); }\n");
    // With -fcommon the uninitialised common_var becomes a common symbol, so that the reserved
    // section number for these is met as well.
    EXPECT_EQ(Shell("gcc -c -fcommon -O0 " + flags + " " + ShellQuote(source) + " -o " + ShellQuote(dir_.path() + name)),
              0);
    return dir_.path() + name;
  }
  // What the archiver makes of the same members, made anew.
  std::string ArchiverResult(const std::vector<std::string>& members, const std::string& key = "rcsD") {
    const std::string archive = dir_.path() + "by-ar.a";
    // The "r" operation updates an archive that exists, so one left by an earlier call would mix
    // its members into the result.
    std::remove(archive.c_str());
    std::string command = "ar " + key + " " + ShellQuote(archive);
    for (const std::string& member : members) command += " " + ShellQuote(member);
    EXPECT_EQ(Shell(command), 0);
    return ReadFile(archive);
  }

  qtest::ScratchDir dir_;
};

// `bytes` counts one-byte nops, which varies the object's size from member to member. PB_Elsewhere
// stays undefined and so must not show up in the index.
std::string FunctionAsm(const std::string& name, int bytes) {
  std::string text = "format ELF\npublic " + name + "\nextrn PB_Elsewhere\nsection '.text' executable\n" + name + ":\n";
  for (int k = 0; k < bytes; ++k) text += "nop\n";
  return text + "call PB_Elsewhere\nret\n";
}

// Byte for byte what "ar rcsD" and today's "ar rvs" make: short names, names
// of 15, 16 and 17 characters (the long-name table and its padding), odd
// member sizes, an object without a public symbol, 64-bit objects and gcc's
// objects with weak, common, hidden and local symbols and group sections.
TEST_F(ArArchiveTest, SameBytesAsTheArchiver) {
  std::vector<std::string> members = {
      Fasm("Add.o", FunctionAsm("PB_Add", 1)),
      Fasm("Exactly_15chr.o", FunctionAsm("PB_Exactly_15chr", 2)) ,
      Fasm("Exactly_16_chr.o", FunctionAsm("PB_Exactly_16_chr", 3)),
      Fasm("Exactly_17_char.o", FunctionAsm("PB_Exactly_17_char", 4)),
      Fasm("A_rather_long_member_name_for_the_table.o", FunctionAsm("PB_Long", 5)),
      Fasm("NoPublic.o", "format ELF\nextrn PB_Other\nsection '.text' executable\ncall PB_Other\n"),
      Fasm("Wide.o", "format ELF64\npublic PB_Wide\nsection '.text' executable\nPB_Wide:\nret\n"),
      Gcc("gcc32.o", "-m32"),
      Gcc("gcc64_pic.o", "-fPIC"),
  };
  const std::string archive = dir_.path() + "Lib.a";
  Sentence error;
  ASSERT_EQ(WriteArArchive(HeldFolder(), archive, members, &error), ArchiveWriteOutcome::kWritten)
      << InEnglish(error);

  const std::string written = ReadFile(archive);
  EXPECT_EQ(written, ArchiverResult(members));
  EXPECT_EQ(written, ArchiverResult(members, "rvs"));
  // The linker's view: every public symbol is found through the index.
  EXPECT_EQ(Shell("nm -s " + ShellQuote(archive) + " | grep -q 'PB_Long in A_rather_long_member_name_for_the_table.o'"),
            0);
}

TEST_F(ArArchiveTest, NoMembersIsTheBareSignature) {
  const std::string archive = dir_.path() + "Empty.a";
  Sentence error;
  ASSERT_EQ(WriteArArchive(HeldFolder(), archive, {}, &error), ArchiveWriteOutcome::kWritten)
      << InEnglish(error);
  EXPECT_EQ(ReadFile(archive), ArchiverResult({}));
  EXPECT_EQ(ReadFile(archive), "!<arch>\n");
}

// Members it cannot index as the archiver would are left to the archiver,
// and nothing is written then.
TEST_F(ArArchiveTest, MembersOtherThanRelocatableObjectsAreLeftToTheArchiver) {
  const std::string object = Fasm("Ok.o", FunctionAsm("PB_Ok", 1));
  const std::string program = dir_.path() + "prog";
  WriteFile(dir_.path() + "main.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(Shell("gcc " + ShellQuote(dir_.path() + "main.c") + " -o " + ShellQuote(program)), 0);
  const std::string text = dir_.path() + "notes.txt";
  WriteFile(text, "not an object");
  const std::string truncated = dir_.path() + "Cut.o";
  WriteFile(truncated, ReadFile(object).substr(0, 60));
  const std::string nested = dir_.path() + "ImportedLib_0.a";
  WriteFile(nested, "!<arch>\n");

  for (const std::string& odd : {program, text, truncated, nested}) {
    const std::string archive = dir_.path() + "Lib.a";
    Sentence error;
    EXPECT_EQ(WriteArArchive(HeldFolder(), archive, {object, odd}, &error), ArchiveWriteOutcome::kNotHandled)
        << odd;
    EXPECT_FALSE(qtest::Exists(archive)) << odd;
  }
  std::vector<std::string> symbols;
  EXPECT_TRUE(ArchiveIndexSymbols(ReadFile(object), &symbols));
  EXPECT_EQ(symbols, std::vector<std::string>{"PB_Ok"});
}

// A header that GNU ar might judge otherwise than the in-process writer
// would is never indexed by it: the archiver decides.
TEST_F(ArArchiveTest, ObjectsWithADamagedHeaderAreLeftToTheArchiver) {
  const std::string good = ReadFile(Fasm("Ok.o", FunctionAsm("PB_Ok", 1)));
  struct Case {
    const char* what;
    size_t offset;
    char byte;
  };
  const Case cases[] = {
      {"EI_VERSION", 6, 2}, {"e_version", 20, 0},    {"e_machine (ARM)", 18, 40},
      {"e_ehsize", 40, 50}, {"e_shentsize", 46, 44}, {"e_shstrndx beyond the sections", 50, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = good;
    damaged[c.offset] = c.byte;
    std::vector<std::string> symbols;
    EXPECT_FALSE(ArchiveIndexSymbols(damaged, &symbols));
    const std::string member = dir_.path() + "Damaged.o";
    WriteFile(member, damaged);
    Sentence error;
    EXPECT_EQ(WriteArArchive(HeldFolder(), dir_.path() + "Lib.a", {member}, &error),
              ArchiveWriteOutcome::kNotHandled);
  }
}

TEST_F(ArArchiveTest, UnreadableMemberOrFolderFailsWithTheReasonAndLeavesNothing) {
  const std::string object = Fasm("Ok.o", FunctionAsm("PB_Ok", 1));
  Sentence error;
  EXPECT_EQ(WriteArArchive(HeldFolder(), dir_.path() + "Lib.a", {object, dir_.path() + "Gone.o"}, &error),
            ArchiveWriteOutcome::kFailed);
  EXPECT_NE(InEnglish(error).find("Gone.o"), std::string::npos) << InEnglish(error);
  EXPECT_FALSE(qtest::Exists(dir_.path() + "Lib.a"));

  error = Sentence();
  EXPECT_EQ(WriteArArchive(HeldFolder(), dir_.path() + "no-such-folder/Lib.a", {object}, &error),
            ArchiveWriteOutcome::kFailed);
  EXPECT_NE(InEnglish(error).find("no-such-folder/Lib.a"), std::string::npos) << InEnglish(error);
}

TEST_F(ArArchiveTest, AWriteCutShortNamesItsOwnCauseAndLeavesNothing) {
  // A file-size limit fails the write as a full disk does, with an errno of
  // its own; the reason must be that errno, not whatever the cleanup after
  // it left behind.
  const std::string object = Fasm("Big.o", FunctionAsm("PB_Big", 20000));
  const std::string archive = dir_.path() + "Lib.a";
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    Sentence error;
    if (WriteArArchive(HeldFolder(), archive, {object}, &error) != ArchiveWriteOutcome::kFailed) _exit(11);
    if (InEnglish(error) != "cannot write " + archive + ": " + std::strerror(EFBIG)) _exit(12);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(qtest::Exists(archive));
}

}  // namespace
