#include "standin/library_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "standin/catalogue_reader_for_test.h"

namespace standin {
namespace {

// Takes ints so that values above 127, such as the size byte 130, can stand in a braced list
// without a narrowing error; the cast keeps the low eight bits.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The zero has to be appended explicitly, because a C string loses its own terminator when it
// becomes a std::string.
std::string Z(const char* text) { return std::string(text) + '\0'; }

// The three functions cover different record shapes: parameters with help, neither of them, and a
// non-default return type with two flags combined. Bar, without help, sits in the middle so that a
// parser must notice that the next name follows its flag bytes directly.
LibraryContent DemoContent() {
  LibraryContent c;
  c.name = "Demo";
  c.system_libraries = {"libm"};
  c.help_name = "DemoHelp";
  c.purebasic_libraries = {"string", "memory"};
  c.functions = {
      {"Foo", {kTypeLong, kTypeString | kTypeOptional}, kTypeLong, kStdCall, kFunctionFlagUnicode,
       "(a, [b$]) - Does foo"},
      {"Bar", {}, kTypeString, kCDecl, 0, ""},
      {"Baz", {kTypeLong}, kTypeInitFunction, kStdCall,
       kFunctionFlagDebuggerCheck | kFunctionFlagThread, "(x)"},
  };
  c.data = {{"DESC", "hi"}};
  return c;
}

// The demo library laid out by hand, byte for byte.
std::string DemoFixture() {
  // The sizes nest. The chunk takes 4 + 4 + 2 = 10 bytes, the block after its own size takes 4 + 4
  // + 10 = 18, and the function part from "LIB3" to the last help text takes 96. The file size is
  // then 8 + 96 + 26 = 130, where 26 is the whole block with its 8-byte head. In Foo's record 0x18
  // is string (8) with the optional bit (0x10); in Baz's, 0x21 is the debugger flag (1) with the
  // thread flag (0x20).
  return "ERUP" + B({130, 0, 0, 0}) + "3BIL" + B({96, 0, 0, 0}) + "LIB3" +
         Z("Demo") + B({1}) +
         B({1}) + Z("libm") + B({0}) +
         Z("DemoHelp") +
         B({2}) + Z("string") + Z("memory") +
         Z("Foo") + B({2, 0x01, 0x18, 0x01, 0x01, 0x40, 0x00}) + Z("(a, [b$]) - Does foo") +
         Z("Bar") + B({0, 0x08, 0x02, 0x00, 0x00}) +
         Z("Baz") + B({1, 0x01, 0x0B, 0x01, 0x21, 0x00}) + Z("(x)") +
         "ERUP" + B({18, 0, 0, 0}) + "1TAD" + B({10, 0, 0, 0}) + "DESC" + B({2, 0, 0, 0}) + "hi";
}

TEST(StandinLibraryFile, WritesTheHandMadeLayoutByteForByte) {
  std::string bytes, error;
  ASSERT_TRUE(BuildLibraryFile(DemoContent(), &bytes, &error)) << error;
  EXPECT_EQ(bytes, DemoFixture());
}

TEST(StandinLibraryFile, CatalogueReaderFindsExactlyTheFunctionNames) {
  // Reading the hand-made bytes rather than built ones keeps this check independent of
  // BuildLibraryFile.
  EXPECT_EQ(CatalogueNamesForTest(DemoFixture()), (std::vector<std::string>{"Foo", "Bar", "Baz"}));

  // Empty name lists take the short form of the layout; many records with
  // and without help texts and parameters still read back in order.
  LibraryContent c;
  c.name = "";
  std::vector<std::string> expected;
  // The cycles of 5 and 3 have no common factor, so 40 records cover each pairing of 0 to 4
  // parameters with help or no help. Record 0 has neither, and record 39 has four parameters and
  // no help, so the data block directly follows its flag bytes.
  for (int i = 0; i < 40; ++i) {
    LibraryFunction f;
    f.name = "Function" + std::to_string(i);
    f.params.assign(static_cast<size_t>(i % 5), kTypeLong);
    if (i % 3) f.help = "(" + std::string(static_cast<size_t>(i), 'x') + ")";
    c.functions.push_back(f);
    expected.push_back(f.name);
  }
  // 300 bytes need the second byte of the chunk size, and the archive holds the block's own marks
  // to show that chunk contents do not disturb the names found.
  c.data = {{kChunkDescriptor, std::string(300, 'E')}, {kChunkArchive, "ERUP1TAD"}};
  std::string bytes, error;
  ASSERT_TRUE(BuildLibraryFile(c, &bytes, &error)) << error;
  EXPECT_EQ(CatalogueNamesForTest(bytes), expected);
}

TEST(StandinLibraryFile, ParsesWhatItWrites) {
  std::string bytes, error;
  ASSERT_TRUE(BuildLibraryFile(DemoContent(), &bytes, &error)) << error;
  LibraryContent back;
  ASSERT_TRUE(ParseLibraryFile(bytes, &back, &error)) << error;
  LibraryContent want = DemoContent();
  EXPECT_EQ(back.name, want.name);
  EXPECT_EQ(back.system_libraries, want.system_libraries);
  EXPECT_EQ(back.help_name, want.help_name);
  EXPECT_EQ(back.purebasic_libraries, want.purebasic_libraries);
  // An assertion, since the loop below indexes three entries.
  ASSERT_EQ(back.functions.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.functions[i].name, want.functions[i].name);
    EXPECT_EQ(back.functions[i].params, want.functions[i].params);
    EXPECT_EQ(back.functions[i].return_type, want.functions[i].return_type);
    EXPECT_EQ(back.functions[i].calling, want.functions[i].calling);
    EXPECT_EQ(back.functions[i].flags, want.functions[i].flags);
    EXPECT_EQ(back.functions[i].help, want.functions[i].help);
  }
  ASSERT_EQ(back.data.size(), 1u);
  EXPECT_EQ(back.data[0].tag, "DESC");
  EXPECT_EQ(back.data[0].bytes, "hi");
}

TEST(StandinLibraryFile, RefusesEveryCutShortFile) {
  std::string bytes = DemoFixture(), error;
  LibraryContent back;
  // Runs from the empty file to one byte short of the whole, so cuts inside sizes, names and chunk
  // bytes are all tried.
  for (size_t len = 0; len < bytes.size(); ++len)
    EXPECT_FALSE(ParseLibraryFile(bytes.substr(0, len), &back, &error)) << "length " << len;
  std::string other = bytes;
  // Offset 8 is the first byte of "3BIL"; the length stays right, so only the tag can give the
  // file away.
  other[8] = 'X';
  EXPECT_FALSE(ParseLibraryFile(other, &back, &error));
}

TEST(StandinLibraryFile, RefusesContentTheReaderWouldMisread) {
  struct Case {
    const char* what;
    LibraryFunction function;
  };
  // A record has no mark that says whether help follows; the "(" alone decides. Help without it
  // would be read as the next name, and a name with it as the help of the record before.
  // "ERUPTION" begins with the block's tag, and "ABCDEFGH1TAD" puts the second tag exactly 8 bytes
  // into the record. The length argument in "Fo\0o" keeps the inner zero in the string.
  const Case cases[] = {
      {"name read as the data block", {"ERUPTION", {}, kTypeLong, kStdCall, 0, ""}},
      {"data tag 8 bytes into the record", {"ABCDEFGH1TAD", {}, kTypeLong, kStdCall, 0, ""}},
      {"help text without (", {"Foo", {}, kTypeLong, kStdCall, 0, "Returns foo"}},
      {"empty name", {"", {}, kTypeLong, kStdCall, 0, ""}},
      {"name starting with (", {"(Foo", {}, kTypeLong, kStdCall, 0, ""}},
      {"zero byte in the name", {std::string("Fo\0o", 4), {}, kTypeLong, kStdCall, 0, ""}},
      {"128 parameters", {"Foo", std::vector<uint8_t>(128, kTypeLong), kTypeLong, kStdCall, 0, ""}},
  };
  for (const Case& c : cases) {
    LibraryContent content;
    content.name = "Lib";
    content.functions = {{"Before", {}, kTypeLong, kStdCall, 0, "()"}, c.function};
    // The preset text shows that a refused build leaves the caller's output as it was.
    std::string bytes = "untouched", error;
    EXPECT_FALSE(BuildLibraryFile(content, &bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(bytes, "untouched") << c.what;
  }
  LibraryContent many;
  // 127 is the largest count accepted, so the pair 128 and 127 pins the limit from both sides.
  many.system_libraries.assign(128, "libx");
  std::string bytes, error;
  EXPECT_FALSE(BuildLibraryFile(many, &bytes, &error));
  many.system_libraries.assign(127, "libx");
  EXPECT_TRUE(BuildLibraryFile(many, &bytes, &error)) << error;
}

TEST(StandinPlatformLibraryFile, WritesTheHandMadeLayoutAndReadsBack) {
  std::string bytes, error;
  ASSERT_TRUE(BuildPlatformLibraryFile("libx", {"alpha", "beta", "c"}, &bytes, &error)) << error;
  // The number of names is a two-byte value, low byte first, hence 3, 0.
  EXPECT_EQ(bytes, "PBPL" + B({0}) + Z("libx") + B({3, 0}) + Z("alpha") + B({0, 0}) + Z("beta") +
                       B({0, 0}) + Z("c") + B({0, 0}));
  EXPECT_EQ(PlatformNamesForTest(bytes), (std::vector<std::string>{"alpha", "beta", "c"}));

  for (const std::string& bad : {std::string(), std::string("a\nb"), std::string("a\rb"),
                                std::string("a\0b", 3)}) {
    EXPECT_FALSE(BuildPlatformLibraryFile("libx", {"ok", bad}, &bytes, &error));
  }
}

TEST(StandinWriteFileAtomically, ReplacesWholeFilesAndLeavesNothingOnFailure) {
  qtest::ScratchDir dir;
  std::string error, back;
  const std::string path = dir.path() + "lib";
  ASSERT_TRUE(WriteFileAtomically(path, "first", &error)) << error;
  ASSERT_TRUE(WriteFileAtomically(path, "second", &error)) << error;
  ASSERT_TRUE(standin::ReadWholeFile(path, &back, &error));
  EXPECT_EQ(back, "second");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A directory in the way: the rename fails and the temporary file goes.
  mkdir((dir.path() + "taken").c_str(), 0755);
  EXPECT_FALSE(WriteFileAtomically(dir.path() + "taken", "x", &error));
  EXPECT_NE(error.find("taken"), std::string::npos);
  EXPECT_FALSE(WriteFileAtomically(dir.path() + "missing/lib", "x", &error));
  std::vector<std::string> entries;
  DIR* d = opendir(dir.path().c_str());
  while (dirent* e = readdir(d)) entries.push_back(e->d_name);
  closedir(d);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".", "..", "lib", "taken"}));
}

TEST(StandinParamTypesFromHelp, ReadsTypesAndOptionalMarks) {
  using V = std::vector<uint8_t>;
  constexpr uint8_t kOpt = kTypeOptional;
  EXPECT_EQ(ParamTypesFromHelp("(String$) - Returns the length"), V{kTypeString});
  EXPECT_EQ(ParamTypesFromHelp("() - Nothing"), V{});
  EXPECT_EQ(ParamTypesFromHelp("No list"), V{});
  EXPECT_EQ(ParamTypesFromHelp("(Base.f, Exponent.f)"), (V{kTypeFloat, kTypeFloat}));
  EXPECT_EQ(ParamTypesFromHelp("(#Window, x, Title$ [, Flags]) - Opens"),
            (V{kTypeLong, kTypeLong, kTypeString, kTypeLong | kOpt}));
  // The count of 3 stops before Flags, so no optional bit appears.
  EXPECT_EQ(ParamTypesFromHelp("(#Window, x, Title$ [, Flags]) - Opens", 3),
            (V{kTypeLong, kTypeLong, kTypeString}));
  // The second item is missing from the text and is filled in as a long.
  EXPECT_EQ(ParamTypesFromHelp("(a$)", 2), (V{kTypeString, kTypeLong}));
  // The closing bracket does not end the optional part: c comes after it and still gets 1 | 0x10 =
  // 0x11.
  EXPECT_EQ(ParamTypesFromHelp("(a, [b$], c)"), (V{kTypeLong, kTypeString | kOpt, kTypeLong | kOpt}));
}

TEST(StandinTypeWords, RoundTripIgnoringCase) {
  for (uint8_t code = kTypeLong; code <= kTypeEndFunction; ++code) {
    // Has to stop the test on a null, because the next line builds a std::string from the word.
    ASSERT_NE(TypeWord(code), nullptr);
    EXPECT_EQ(TypeCodeFromWord(TypeWord(code)), code);
  }
  EXPECT_EQ(TypeCodeFromWord("string"), kTypeString);
  EXPECT_EQ(TypeCodeFromWord("Strin"), 0);
  EXPECT_EQ(TypeCodeFromWord(""), 0);
  // The optional bit is ignored: 0x18 gives the same word as 8.
  EXPECT_STREQ(TypeWord(kTypeString | kTypeOptional), "String");
}

}  // namespace
}  // namespace standin
