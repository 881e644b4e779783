#include "standin/libmaker/libmaker.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/catalogue_reader_for_test.h"
#include "standin/library_file.h"
#include "standin/run_for_test.h"

namespace standin {
namespace {

const char kDescriptor[] =
    "; Langage used to code the library\nASM\n\n"
    "; Number of Libraries than the library need\n1\nlibm\n\n"
    "; Library Type\nLIB\n\n"
    "; PureBasic library needed by the library\n1\nstring\n\n"
    "; Help directory name\nMath Tools\n\n"
    "; Library functions\n"
    "Add, Long, Long, (a, b) -  Adds two numbers\nLong | StdCall\n"
    "Math_Tools_Init, ()\nInitFunction | StdCall\n";

// Sorted because readdir promises no order. Names with a leading dot are kept, so a temporary file
// left behind by WriteFileAtomically would show up; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> Entries(const std::string& dir) {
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

class StandinLibraryMaker : public ::testing::Test {
 protected:
  // The blank in "Math Tools" is deliberate input: the archive must then be found as
  // "Math_Tools.a" and the library installed as "math tools".
  void SetUp() override {
    lib_ = dir_.path() + "LIB/";
    dest_ = dir_.path() + "userlibraries/";
    mkdir(lib_.c_str(), 0755);
    mkdir(dest_.c_str(), 0755);
    descriptor_ = dir_.Write("LIB/Math Tools.desc", kDescriptor);
    MakeArchive("Math_Tools.a", {"PB_Add", "PB_Math_Tools_Init"});
  }

  // Assembles one object defining `symbols` and packs it into LIB/`name`.
  void MakeArchive(const std::string& name, const std::vector<std::string>& symbols, bool elf64 = false) {
    std::string source = std::string(elf64 ? "format ELF64" : "format ELF") + "\nsection '.text' executable\n";
    for (const std::string& s : symbols) source += "public " + s + "\n" + s + ":\n  ret\n";
    dir_.Write("LIB/functions.asm", source);
    std::string output;
    ASSERT_EQ(RunForTest({QUILLON_FASM_PROGRAM, "functions.asm", "functions.o"}, &output, lib_), 0) << output;
    unlink((lib_ + name).c_str());
    ASSERT_EQ(RunForTest({QUILLON_AR_PROGRAM, "rcs", name, "functions.o"}, &output, lib_), 0) << output;
    archive_ = qtest::ReadFile(lib_ + name);
  }

  // With these defaults a run without /To has no destination at all, and objects of both classes
  // are accepted.
  int Run(const std::vector<std::string>& args, const std::string& default_dir = "",
          ObjectClass objects = ObjectClass::kAny) {
    std::ostringstream out, err;
    int rc = RunLibraryMaker(args, default_dir, out, err, objects);
    out_ = out.str();
    err_ = err.str();
    return rc;
  }

  qtest::ScratchDir dir_;
  std::string lib_, dest_, descriptor_, archive_, out_, err_;
};

TEST_F(StandinLibraryMaker, InstallsASelfContainedUserLibrary) {
  ASSERT_EQ(Run({"/To", dest_, "/NOUNICODEWARNING", descriptor_}), kLibMakerOk) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "Installed user library \"Math Tools\" as \"" + dest_ +
                      "math tools\" (2 functions)\n"
                      "  Add (a, b) -  Adds two numbers\n"
                      "  Math_Tools_Init ()\n");
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"math tools"});
  const std::string bytes = qtest::ReadFile(dest_ + "math tools");
  EXPECT_EQ(CatalogueNamesForTest(bytes), (std::vector<std::string>{"Add", "Math_Tools_Init"}));

  LibraryContent lib;
  std::string error;
  ASSERT_TRUE(ParseLibraryFile(bytes, &lib, &error)) << error;
  EXPECT_EQ(lib.name, "Math Tools");
  EXPECT_EQ(lib.system_libraries, std::vector<std::string>{"libm"});
  EXPECT_EQ(lib.purebasic_libraries, std::vector<std::string>{"string"});
  EXPECT_EQ(lib.help_name, "Math Tools");
  ASSERT_EQ(lib.functions.size(), 2u);
  EXPECT_EQ(lib.functions[0].help, "(a, b) -  Adds two numbers");
  EXPECT_EQ(lib.functions[1].return_type, kTypeInitFunction);
  ASSERT_EQ(lib.data.size(), 2u);
  EXPECT_EQ(lib.data[0].tag, kChunkDescriptor);
  EXPECT_EQ(lib.data[0].bytes, kDescriptor);
  EXPECT_EQ(lib.data[1].tag, kChunkArchive);
  EXPECT_EQ(lib.data[1].bytes, archive_);
}

TEST_F(StandinLibraryMaker, TakesOptionsInAnyOrderCaseAndQuoting) {
  EXPECT_EQ(Run({"\"" + descriptor_ + "\"", "/nounicodewarning", "/tO", "\"" + dest_ + "\""}), kLibMakerOk) << err_;
  EXPECT_EQ(out_.find("Warning"), std::string::npos);
  // Destination without its final "/"; the warning when no function is Unicode.
  EXPECT_EQ(Run({descriptor_, "/TO", dest_.substr(0, dest_.size() - 1)}), kLibMakerOk) << err_;
  // A position of 0 means the warning comes before the line that reports the installation.
  EXPECT_EQ(out_.find("Warning: no function of \"Math Tools\" is marked Unicode\n"), 0u) << out_;
  // Without /To the default folder is used.
  const std::string other = dir_.path() + "default/";
  mkdir(other.c_str(), 0755);
  EXPECT_EQ(Run({descriptor_}, other), kLibMakerOk) << err_;
  EXPECT_EQ(Entries(other), std::vector<std::string>{"math tools"});

  std::string text = kDescriptor;
  // The 14 characters of "Long | StdCall" are first found in the type line of Add. Math_Tools_Init
  // stays unmarked, so this also shows that one Unicode function suffices.
  text.replace(text.find("Long | StdCall"), 14, "Long | StdCall | Unicode");
  dir_.Write("LIB/Math Tools.desc", text);
  EXPECT_EQ(Run({descriptor_, "/To", dest_}), kLibMakerOk) << err_;
  EXPECT_EQ(out_.find("Warning"), std::string::npos) << out_;
}

TEST_F(StandinLibraryMaker, CommandLineMistakes) {
  EXPECT_EQ(Run({"/?"}), kLibMakerOk);
  EXPECT_EQ(out_.find("usage: pblibrarymaker [/To \"DIR\"] [/CONSTANT NAME[=VALUE]]... [/NOUNICODEWARNING]"),
            0u);
  EXPECT_EQ(Run({}), kLibMakerUsage);
  EXPECT_NE(err_.find("no descriptor given"), std::string::npos);
  EXPECT_EQ(Run({descriptor_, "/To"}), kLibMakerUsage);
  EXPECT_NE(err_.find("/To needs a destination folder"), std::string::npos);
  EXPECT_EQ(Run({descriptor_, descriptor_}), kLibMakerUsage);
  EXPECT_NE(err_.find("more than one descriptor"), std::string::npos);
  EXPECT_EQ(Run({descriptor_, "/CONSTANT"}), kLibMakerUsage);
  EXPECT_NE(err_.find("/CONSTANT needs a constant name"), std::string::npos);
  EXPECT_TRUE(Entries(dest_).empty());
}

TEST_F(StandinLibraryMaker, RefusesBadInputAndKeepsTheInstalledLibrary) {
  dir_.Write("userlibraries/math tools", "old library");
  struct Case {
    const char* what;
    int exit;
    const char* message;
  };
  auto expect_refused = [&](const Case& c, const std::vector<std::string>& args) {
    EXPECT_EQ(Run(args), c.exit) << c.what;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.what << ": " << err_;
    EXPECT_EQ(out_, "") << c.what;
    EXPECT_EQ(Entries(dest_), std::vector<std::string>{"math tools"}) << c.what;
    EXPECT_EQ(qtest::ReadFile(dest_ + "math tools"), "old library") << c.what;
  };

  expect_refused({"no descriptor", kLibMakerDescriptor, "no descriptor: cannot open"},
                 {"/To", dest_, lib_ + "Missing.desc"});

  std::string text = kDescriptor;
  dir_.Write("LIB/Math Tools.desc", text.substr(0, text.find("Long | StdCall")));
  expect_refused({"malformed descriptor", kLibMakerDescriptor,
                  "Math Tools.desc: line 20: the function line of Add (line 19) is not followed by its type line"},
                 {"/To", dest_, descriptor_});
  dir_.Write("LIB/Math Tools.desc", kDescriptor);

  // A name whose record would read as the data block cannot be installed.
  text = kDescriptor;
  text.replace(text.find("Add, Long"), 3, "ERUPT");
  dir_.Write("LIB/Math Tools.desc", text);
  MakeArchive("Math_Tools.a", {"PB_ERUPT", "PB_Math_Tools_Init"});
  expect_refused({"unstorable name", kLibMakerDescriptor, "would not read back"}, {"/To", dest_, descriptor_});
  dir_.Write("LIB/Math Tools.desc", kDescriptor);

  MakeArchive("Math_Tools.a", {"PB_Math_Tools_Init", "PB_Addition"});
  expect_refused({"function missing from the archive", kLibMakerArchive,
                  "no member defines PB_Add (function Add, descriptor line 19)"},
                 {"/To", dest_, descriptor_});

  dir_.Write("LIB/Math_Tools.a", "not an archive");
  expect_refused({"damaged archive", kLibMakerArchive, "Math_Tools.a: not an ar archive"},
                 {"/To", dest_, descriptor_});

  unlink((lib_ + "Math_Tools.a").c_str());
  expect_refused({"no archive", kLibMakerArchive, "no archive for library \"Math Tools\""},
                 {"/To", dest_, descriptor_});
  MakeArchive("Math_Tools.a", {"PB_Add", "PB_Math_Tools_Init"});

  expect_refused({"missing destination", kLibMakerInstall, "does not exist"},
                 {"/To", dir_.path() + "nowhere/", descriptor_});
  dir_.Write("plainfile", "x");
  expect_refused({"destination is a file", kLibMakerInstall, "does not exist"},
                 {"/To", dir_.path() + "plainfile", descriptor_});
  expect_refused({"no installation found", kLibMakerInstall, "cannot find the installation"}, {descriptor_});
}

// Each bracket group adds a function the archive must define; the
// constants of the command line pick lines of CompilerIf blocks; an OBJ
// library brings one object instead of an archive.
TEST_F(StandinLibraryMaker, ChecksEveryFunctionOfAChainTakesConstantsAndObjects) {
  const std::string chained =
      "ASM\n0\nCompilerIf GROUPED\nLIB\nCompilerElse\nOBJ\nCompilerEndIf\n0\n\n"
      "Box, String, [Long, Long], [Long] (t$ [, w, h [, f]])\nLong | StdCall\n";
  dir_.Write("LIB/Math Tools.desc", chained);
  MakeArchive("Math_Tools.a", {"PB_Box", "PB_Box2"});
  EXPECT_EQ(Run({"/To", dest_, "/CONSTANT", "GROUPED", descriptor_}), kLibMakerArchive);
  EXPECT_NE(err_.find("no member defines PB_Box3 (function Box, variant 3, descriptor line 10)"),
            std::string::npos)
      << err_;
  MakeArchive("Math_Tools.a", {"PB_Box", "PB_Box2", "PB_Box3"});
  ASSERT_EQ(Run({"/To", dest_, "/constant", "#Grouped", descriptor_}), kLibMakerOk) << err_;
  LibraryContent lib;
  std::string error;
  ASSERT_TRUE(ParseLibraryFile(qtest::ReadFile(dest_ + "math tools"), &lib, &error)) << error;
  ASSERT_EQ(lib.functions.size(), 1u);
  EXPECT_EQ(lib.functions[0].params,
            (std::vector<uint8_t>{kTypeString, kTypeLong | kTypeOptional | kTypeGroupStart,
                                  kTypeLong | kTypeOptional, kTypeLong | kTypeOptional | kTypeGroupStart}));
  EXPECT_EQ(ChainArgumentCounts(lib.functions[0].params), (std::vector<size_t>{1, 3, 4}));

  // Without the constant (or with it 0) the library is of type OBJ: its code
  // is the object beside the descriptor.
  EXPECT_EQ(Run({"/To", dest_, "/CONSTANT", "GROUPED=0", descriptor_}), kLibMakerArchive);
  EXPECT_NE(err_.find("no object for library \"Math Tools\""), std::string::npos) << err_;
  const std::string object = qtest::ReadFile(lib_ + "functions.o");
  dir_.Write("LIB/Math_Tools.o", object);
  ASSERT_EQ(Run({"/To", dest_, descriptor_}), kLibMakerOk) << err_;
  ASSERT_TRUE(ParseLibraryFile(qtest::ReadFile(dest_ + "math tools"), &lib, &error)) << error;
  ASSERT_EQ(lib.data.size(), 2u);
  EXPECT_EQ(lib.data[1].tag, kChunkObject);
  EXPECT_EQ(lib.data[1].bytes, object);
}

TEST_F(StandinLibraryMaker, ProgramExitsNonZeroWithAMessage) {
  const std::string program = std::string(QUILLON_STANDIN_DIR) + "/compilers/pblibrarymaker";
  std::string output;
  // The process status must equal the value RunLibraryMaker returns, since scripts see nothing
  // else of it.
  EXPECT_EQ(RunForTest({program, "/To", dest_, "/NOUNICODEWARNING", lib_ + "Missing.desc"}, &output),
            kLibMakerDescriptor);
  EXPECT_NE(output.find("pblibrarymaker: no descriptor"), std::string::npos) << output;
  EXPECT_EQ(RunForTest({program, "/To", dest_, "/NOUNICODEWARNING", descriptor_}, &output), kLibMakerOk)
      << output;
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"math tools"});
}

// An installation takes only objects of its own target: a 64-bit archive in
// a 32-bit installation, or the other way round, is refused with a message
// saying which is which.
TEST_F(StandinLibraryMaker, RefusesObjectsOfTheOtherTarget) {
  const std::vector<std::string> args = {"/To", dest_, "/NOUNICODEWARNING", descriptor_};
  // The archive from SetUp is 32-bit, so the 64-bit setting must refuse it and the 32-bit setting
  // below must take the very same file.
  EXPECT_EQ(Run(args, "", ObjectClass::kElf64), kLibMakerArchive);
  EXPECT_NE(err_.find("Math_Tools.a: member functions.o is a 32-bit (ELF32) object, but this installation is "
                      "64-bit (x86-64)"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(Entries(dest_).empty());
  EXPECT_EQ(Run(args, "", ObjectClass::kElf32), kLibMakerOk) << err_;

  MakeArchive("Math_Tools.a", {"PB_Add", "PB_Math_Tools_Init"}, true);
  EXPECT_EQ(Run(args, "", ObjectClass::kElf32), kLibMakerArchive);
  EXPECT_NE(err_.find("is a 64-bit (ELF64) object, but this installation is 32-bit (x86)"), std::string::npos) << err_;
  EXPECT_EQ(Run(args, "", ObjectClass::kElf64), kLibMakerOk) << err_;
  // Without a known target even the 64-bit archive is accepted.
  EXPECT_EQ(Run(args), kLibMakerOk) << err_;

  // The programs take the class from their installation's target.
  std::string output;
  // The archive is still the 64-bit one built above, so the program of the first installation
  // refuses it and that of the second installs it.
  EXPECT_EQ(RunForTest({std::string(QUILLON_STANDIN_DIR) + "/compilers/pblibrarymaker", "/To", dest_,
                        "/NOUNICODEWARNING", descriptor_},
                       &output),
            kLibMakerArchive)
      << output;
  EXPECT_EQ(RunForTest({std::string(QUILLON_STANDIN64_DIR) + "/compilers/pblibrarymaker", "/To", dest_,
                        "/NOUNICODEWARNING", descriptor_},
                       &output),
            kLibMakerOk)
      << output;
}

// Runs the program under a file-size limit of `limit` bytes and returns its
// exit status (-1 when a signal ended it); standard output and error go to
// `output`.
int RunWithFileSizeLimit(const std::vector<std::string>& argv, rlim_t limit, std::string* output) {
  // A result of -2 means that the pipe, the fork or the wait failed, which keeps such trouble
  // apart from any exit status of the program.
  int fds[2];
  if (pipe(fds) != 0) return -2;
  std::vector<char*> args;
  // execv wants pointers to non-const characters ended by a null pointer. The array is built
  // before the fork, so the child has nothing to allocate.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // The limit is set in the child, after the fork, so the test process itself stays unlimited.
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit ends the child without running the exit handlers
    // inherited from the test process.
    _exit(127);
  }
  // The parent has to close its own writing end, or the read loop would never see the end of the
  // data. Reading to that end before waiting keeps a talkative child from blocking on a full pipe.
  close(fds[1]);
  output->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StandinLibraryMaker, FileSizeLimitFailsCleanlyAndKeepsTheOldLibrary) {
  const std::string program = std::string(QUILLON_STANDIN_DIR) + "/compilers/pblibrarymaker";
  dir_.Write("userlibraries/math tools", "old library");
  std::string output;
  // The library holds the archive and the descriptor: more than the limit.
  ASSERT_GT(archive_.size() + sizeof kDescriptor, 512u);
  EXPECT_EQ(RunWithFileSizeLimit({program, "/To", dest_, "/NOUNICODEWARNING", descriptor_}, 512, &output),
            kLibMakerInstall)
      << output;
  EXPECT_NE(output.find("pblibrarymaker: cannot write \"" + dest_ + "math tools\": File too large"), std::string::npos)
      << output;
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"math tools"});
  EXPECT_EQ(qtest::ReadFile(dest_ + "math tools"), "old library");
  // Without the limit the same run installs the library.
  EXPECT_EQ(RunWithFileSizeLimit({program, "/To", dest_, "/NOUNICODEWARNING", descriptor_}, RLIM_INFINITY, &output),
            kLibMakerOk)
      << output;
  EXPECT_EQ(Entries(dest_), std::vector<std::string>{"math tools"});
  EXPECT_NE(qtest::ReadFile(dest_ + "math tools"), "old library");
}

}  // namespace
}  // namespace standin
