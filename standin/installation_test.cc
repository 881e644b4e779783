// The installation laid by the build at QUILLON_STANDIN_DIR, and the script
// that lays a copy of it elsewhere.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/catalogue_reader_for_test.h"
#include "standin/library_file.h"
#include "standin/run_for_test.h"
#include "standin/stdlib_table.h"

namespace standin {
namespace {

// Ends in "/" because the tests append relative paths such as "compilers/fasm" directly.
const std::string kInstallation = std::string(QUILLON_STANDIN_DIR) + "/";

// stat follows symbolic links, so a link to a folder counts as one. A missing path gives false,
// the same answer as for a plain file.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entry names of a folder except "." and "..", sorted.
std::vector<std::string> Entries(const std::string& dir) {
  // A folder that cannot be opened gives an empty list, just like an empty one, so existence has
  // to be checked apart with IsDir. readdir promises no order, hence the sort before callers
  // compare lists.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed read the test is marked failed but goes on with whatever `bytes` holds.
std::string Read(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(standin::ReadWholeFile(path, &bytes, &error)) << error;
  return bytes;
}

// Checks the layout of an installation at `root`; `fresh` also asks for
// empty user-library and resident folders.
void ExpectInstallationLayout(const std::string& root, bool fresh) {
  // `root` must end in "/", since the folder names are appended to it as they are.
  for (const char* dir : {"compilers", "purelibraries", "purelibraries/linux",
                          "purelibraries/userlibraries", "residents", "residents/unicode",
                          "subsystems", "runtime"})
    EXPECT_TRUE(IsDir(root + dir)) << root << dir;
  // access follows symbolic links, so a linked program passes here as long as the link leads to an
  // executable.
  EXPECT_EQ(access((root + "compilers/pblibrarymaker").c_str(), X_OK), 0);
  EXPECT_EQ(access((root + "compilers/fasm").c_str(), X_OK), 0);
  EXPECT_GT(Read(root + "runtime/libpbruntime.a").size(), 8u);
  std::vector<std::string> subsystems = Entries(root + "subsystems");
  // The count is exact: a subsystem added to the installation fails this check until the number is
  // raised.
  EXPECT_EQ(subsystems.size(), 2u);
  for (const std::string& s : subsystems) EXPECT_TRUE(IsDir(root + "subsystems/" + s)) << s;
  // The trees laid by the build are checked without this part, and copies just made by the script
  // with it. "unicode" must then be the sole entry of residents and be empty itself.
  if (fresh) {
    EXPECT_TRUE(Entries(root + "purelibraries/userlibraries").empty());
    EXPECT_EQ(Entries(root + "residents"), std::vector<std::string>{"unicode"});
    EXPECT_TRUE(Entries(root + "residents/unicode").empty());
  }
}

TEST(StandinInstallation, BuildLaysTheWholeTree) {
  ExpectInstallationLayout(kInstallation, false);
  std::string output;
  // Started without a source file, the assembler prints its banner and ends with status 1, so 1 is
  // the expected result here. Both runs show that the programs start, which the permission check
  // in the layout test cannot.
  EXPECT_EQ(RunForTest({kInstallation + "compilers/fasm"}, &output), 1);
  EXPECT_NE(output.find("flat assembler"), std::string::npos) << output;
  EXPECT_EQ(RunForTest({kInstallation + "compilers/pblibrarymaker", "/?"}, &output), 0);
  EXPECT_NE(output.find("usage: pblibrarymaker"), std::string::npos) << output;
}

// Compares in both directions: each library of the table must have its file, and no other plain
// file may lie beside them. The map sorts the library names just as Entries sorts the files, while
// each vector keeps its functions in table order.
TEST(StandinInstallation, StandardLibraryFilesListTheTableInOrder) {
  std::map<std::string, std::vector<std::string>> expected;
  for (const StdFunction& f : kStdFunctions) expected[f.library].push_back(f.name);
  std::vector<std::string> files;
  // Skips the subfolders linux and userlibraries, which share the folder with the library files.
  for (const std::string& entry : Entries(kInstallation + "purelibraries"))
    if (!IsDir(kInstallation + "purelibraries/" + entry)) files.push_back(entry);
  std::vector<std::string> libraries;
  for (const auto& [library, names] : expected) libraries.push_back(library);
  EXPECT_EQ(files, libraries);
  // Keeps the test from passing on nothing: an empty table and an empty folder would also compare
  // equal above.
  EXPECT_GE(libraries.size(), 5u);
  for (const auto& [library, names] : expected) {
    const std::string bytes = Read(kInstallation + "purelibraries/" + library);
    // Comparing vectors checks the order of the names as well as their presence.
    EXPECT_EQ(CatalogueNamesForTest(bytes), names) << library;
    LibraryContent content;
    std::string error;
    // Fatal, because the loop below relies on parsed content.
    ASSERT_TRUE(ParseLibraryFile(bytes, &content, &error)) << library << ": " << error;
    for (size_t i = 0; i < content.functions.size(); ++i) {
      const LibraryFunction& fn = content.functions[i];
      EXPECT_FALSE(fn.help.empty()) << fn.name;
      // Looks the name up in the whole table, not just among this library's functions, so a name
      // listed under two libraries would need the same help text in both.
      for (const StdFunction& f : kStdFunctions) {
        if (fn.name == f.name) {
          EXPECT_EQ(fn.help, f.help);
        }
      }
    }
  }
}

TEST(StandinInstallation, PlatformLibraryFilesNameCLibraries) {
  std::vector<std::string> files = Entries(kInstallation + "purelibraries/linux");
  // These four must be present, but further files are allowed; the loop below checks whatever the
  // folder holds.
  for (const char* lib : {"libc", "libdl", "libm", "libpthread"})
    EXPECT_NE(std::find(files.begin(), files.end(), lib), files.end()) << lib;
  for (const std::string& file : files) {
    std::vector<std::string> names = PlatformNamesForTest(Read(kInstallation + "purelibraries/linux/" + file));
    EXPECT_GE(names.size(), 3u) << file;
    for (const std::string& name : names) EXPECT_FALSE(name.empty()) << file;
  }
  std::vector<std::string> libm = PlatformNamesForTest(Read(kInstallation + "purelibraries/linux/libm"));
  // A known name proves that real symbol names are read out, which the count and non-empty checks
  // above would not show.
  EXPECT_NE(std::find(libm.begin(), libm.end(), "sqrt"), libm.end());
}

TEST(StandinInstallation, ScriptLaysAFreshCopyWhoseLibraryMakerInstallsIntoIt) {
  qtest::ScratchDir dir;
  std::string output;
  const std::string first = dir.path() + "first/";
  ASSERT_EQ(RunForTest({QUILLON_MAKE_INSTALLATION, first, kInstallation}, &output), 0) << output;
  ExpectInstallationLayout(first, true);
  for (const std::string& entry : Entries(kInstallation + "purelibraries")) {
    if (!IsDir(kInstallation + "purelibraries/" + entry)) {
      EXPECT_EQ(Read(first + "purelibraries/" + entry), Read(kInstallation + "purelibraries/" + entry));
    }
  }
  EXPECT_EQ(Entries(first + "purelibraries/linux"), Entries(kInstallation + "purelibraries/linux"));
  char target[4096] = {0};
  ASSERT_GT(readlink((first + "compilers/fasm").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), QUILLON_FASM_PROGRAM);

  // The copied library maker finds its own installation: without /To the
  // library lands in first/purelibraries/userlibraries/.
  dir.Write("lib.asm", "format ELF\npublic PB_Tiny\nsection '.text' executable\nPB_Tiny:\n  ret\n");
  ASSERT_EQ(RunForTest({first + "compilers/fasm", "lib.asm", "lib.o"}, &output, dir.path()), 0) << output;
  ASSERT_EQ(RunForTest({QUILLON_AR_PROGRAM, "rcs", "Tiny.a", "lib.o"}, &output, dir.path()), 0) << output;
  dir.Write("Tiny.desc",
            "; Langage used to code the library\nASM\n\n"
            "; Number of Libraries than the library need\n0\n\n; Library Type\nLIB\n\n"
            "; PureBasic library needed by the library\n0\n\n; Help directory name\nTiny\n\n"
            "; Library functions\nTiny, ()\nLong | StdCall\n");
  ASSERT_EQ(RunForTest({first + "compilers/pblibrarymaker", dir.path() + "Tiny.desc"}, &output), 0) << output;
  EXPECT_EQ(Entries(first + "purelibraries/userlibraries"), std::vector<std::string>{"tiny"});
  EXPECT_EQ(CatalogueNamesForTest(Read(first + "purelibraries/userlibraries/tiny")),
            std::vector<std::string>{"Tiny"});

  // A copy of that installation starts without its user libraries.
  const std::string second = dir.path() + "second/";
  ASSERT_EQ(RunForTest({QUILLON_MAKE_INSTALLATION, second, first}, &output), 0) << output;
  ExpectInstallationLayout(second, true);

  EXPECT_NE(RunForTest({QUILLON_MAKE_INSTALLATION, dir.path() + "third", dir.path() + "nothing"}, &output), 0);
  EXPECT_NE(output.find("not a built stand-in installation"), std::string::npos) << output;
  EXPECT_NE(RunForTest({QUILLON_MAKE_INSTALLATION}, &output), 0);
}

// The 64-bit installation the build lays, and the script's --target: a copy
// keeps its source's target, and a source of the other target is refused.
TEST(StandinInstallation, ScriptLaysEitherTarget) {
  const std::string installation64 = std::string(QUILLON_STANDIN64_DIR) + "/";
  ExpectInstallationLayout(installation64, false);
  EXPECT_EQ(Read(installation64 + "compilers/target"), "x86-64\n");
  EXPECT_EQ(Read(kInstallation + "compilers/target"), "x86\n");
  qtest::ScratchDir dir;
  std::string output;
  struct Case {
    std::vector<std::string> args;
    const char* target;
  } cases[] = {
      {{"--target", "x86-64", dir.path() + "a/", installation64}, "x86-64\n"},
      {{"--target", "x86", dir.path() + "b/", kInstallation}, "x86\n"},
      {{dir.path() + "c/", installation64}, "x86-64\n"},
      {{dir.path() + "d/", kInstallation}, "x86\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {QUILLON_MAKE_INSTALLATION};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(RunForTest(argv, &output), 0) << output;
    const std::string& dest = c.args[c.args.size() - 2];
    ExpectInstallationLayout(dest, true);
    EXPECT_EQ(Read(dest + "compilers/target"), c.target) << dest;
  }
  // The default source of --target x86-64 is the build's 64-bit installation.
  ASSERT_EQ(RunForTest({"env", "QUILLON_STANDIN64_DIR=" + installation64, QUILLON_MAKE_INSTALLATION, "--target",
                        "x86-64", dir.path() + "e/"},
                       &output),
            0)
      << output;
  EXPECT_EQ(Read(dir.path() + "e/compilers/target"), "x86-64\n");

  EXPECT_EQ(RunForTest({QUILLON_MAKE_INSTALLATION, "--target", "x86-64", dir.path() + "f/", kInstallation}, &output), 1);
  EXPECT_NE(output.find("is a x86 installation, not x86-64"), std::string::npos) << output;
  EXPECT_EQ(RunForTest({QUILLON_MAKE_INSTALLATION, "--target", "arm", dir.path() + "g/"}, &output), 2);
  EXPECT_NE(output.find("unknown target \"arm\""), std::string::npos) << output;
  EXPECT_FALSE(IsDir(dir.path() + "f")) << "nothing laid for a refused target";
}

}  // namespace
}  // namespace standin
