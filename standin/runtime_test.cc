// The runtime archive as built into the installation: its symbols, and a
// 32-bit C program that calls each function in the StdCall convention.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/archive_symbols.h"
#include "standin/library_file.h"
#include "standin/run_for_test.h"
#include "standin/stdlib_table.h"

namespace standin {
namespace {

// The folder macros are expected from the build. These paths also tell the tests below which
// target an archive belongs to.
const std::string kRuntime = std::string(QUILLON_STANDIN_DIR) + "/runtime/libpbruntime.a";
const std::string kRuntime64 = std::string(QUILLON_STANDIN64_DIR) + "/runtime/libpbruntime.a";
const std::string kCheckSource = std::string(QUILLON_TESTDATA_DIR) + "/runtime_check.c";
const std::string kCheckSource64 = std::string(QUILLON_TESTDATA_DIR) + "/runtime_check64.c";

// Both runtimes: one ELF object per source (ELF32 or ELF64 as the
// installation's target), each symbol defined once.
TEST(StandinRuntime, DefinesTheStringSupportAndEveryRuntimeFunctionOfTheTable) {
  for (const std::string& path : {kRuntime, kRuntime64}) {
    SCOPED_TRACE(path);
    std::string archive, error;
    ASSERT_TRUE(standin::ReadWholeFile(path, &archive, &error)) << error;
    std::vector<ArchiveMember> members;
    ASSERT_TRUE(ReadArchiveMembers(archive, &members, &error)) << error;
    // Shared by all members of one archive but fresh for each path, since both runtimes define the
    // same names.
    std::set<std::string> defined;
    for (const ArchiveMember& m : members) {
      EXPECT_TRUE(m.elf) << m.name;
      EXPECT_EQ(m.elf64, path == kRuntime64) << m.name;
      // insert reports false for a name already present, which exposes a symbol defined by two
      // members.
      for (const std::string& s : m.defined) EXPECT_TRUE(defined.insert(s).second) << s << " defined twice";
    }
    // These three names are required whatever the table says; the table's runtime functions are
    // added with the prefix PB_.
    std::vector<std::string> wanted = {"SYS_InitString", "PB_StringBase", "PB_NullString"};
    for (const StdFunction& f : kStdFunctions)
      if (f.in_runtime) wanted.push_back(std::string("PB_") + f.name);
    for (const std::string& name : wanted) EXPECT_EQ(defined.count(name), 1u) << name;
    // Three names are fixed, so at least four means that the table marked one or more functions as
    // in the runtime. Without this, a table with none would pass unnoticed.
    EXPECT_GE(wanted.size(), 4u);
  }
}

TEST(StandinRuntime, CheckProgramCallsEveryRuntimeFunction) {
  std::string source, error;
  ASSERT_TRUE(standin::ReadWholeFile(kCheckSource, &source, &error)) << error;
  for (const StdFunction& f : kStdFunctions) {
    if (!f.in_runtime) continue;
    // A plain text search of the source. The comma after the name keeps a longer name with the
    // same beginning from counting as a match.
    EXPECT_NE(source.find(std::string("call_std((void *)PB_") + f.name + ","), std::string::npos)
        << "runtime_check.c does not call PB_" << f.name;
  }
  ASSERT_TRUE(standin::ReadWholeFile(kCheckSource64, &source, &error)) << error;
  for (const StdFunction& f : kStdFunctions) {
    if (!f.in_runtime) continue;
    // The 64-bit program calls the functions directly, so the space before and the parenthesis
    // after bound the name here.
    EXPECT_NE(source.find(std::string(" PB_") + f.name + "("), std::string::npos)
        << "runtime_check64.c does not call PB_" << f.name;
  }
}

TEST(StandinRuntime, LinksIntoA32BitProgramAndKeepsTheCallingConvention) {
  qtest::ScratchDir dir;
  std::string output;
  const std::string program = dir.path() + "runtime_check";
  ASSERT_EQ(RunForTest({"gcc", "-m32", "-O0", "-fno-pie", "-no-pie", "-Wall", kCheckSource, kRuntime,
                        "-o", program},
                       &output),
            0)
      << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  EXPECT_EQ(RunForTest({program}, &output), 0) << output;
  EXPECT_EQ(output, "runtime ok\n");
}

TEST(StandinRuntime, LinksIntoA64BitProgramAndFollowsSystemV) {
  qtest::ScratchDir dir;
  std::string output;
  const std::string program = dir.path() + "runtime_check64";
  ASSERT_EQ(RunForTest({"gcc", "-m64", "-O0", "-fno-pie", "-no-pie", "-Wall", kCheckSource64, kRuntime64, "-o", program},
                       &output),
            0)
      << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  EXPECT_EQ(RunForTest({program}, &output), 0) << output;
  EXPECT_EQ(output, "runtime ok\n");
}

}  // namespace
}  // namespace standin
