#include "userlib/function_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "standin/stdlib_table.h"
#include "userlib/analysis_test_support.h"
#include "userlib/name_compare.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "testing/files.h"

namespace {

using analysis_test::WriteBytes;
using qtest::ScratchDir;

// The zero is added as a string of length one, since a literal "\0" converted from a char pointer
// would end before it and add nothing.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// One function record: its name, the count byte, the c + 4 bytes after it,
// the zero padding and an optional help text.
struct Record {
  std::string name;
  // Written as one byte and followed by count + 4 filler bytes. It must not go below -4, where the
  // size handed to std::string would wrap to a huge number.
  int count = 0;
  int padding = 0;
  std::string help;  // without "(" and zero; empty for none
};

// Hand-made library file bytes in the layout the reader takes.
struct LibraryBytes {
  std::vector<std::string> first_list;
  std::vector<std::string> second_list;
  int first_count_override = 0;  // non-zero: written in place of the count
  std::vector<Record> records;
  std::string trailer;

  // The head is 20 bytes: three four-letter tags at offsets 0, 8 and 16, with four filler bytes
  // after the first and the second. Tests that damage a tag or keep just the head rely on these
  // offsets. The title, the two counted lists, the records and the trailer follow.
  std::string Build() const {
    std::string b = "ERUP" + std::string("\x01\x02\x03\x04", 4) + "3BIL" + std::string("\xAA\xBB\xCC\xDD", 4) + "LIB3";
    b += Z("LibraryTitle") + "\x07";
    b += static_cast<char>(first_count_override != 0 ? first_count_override : static_cast<int>(first_list.size()));
    for (const std::string& s : first_list) b += Z(s);
    if (first_count_override < 0) b += "\x09";  // the one byte a negative count skips
    // This byte stands behind the first list just when the list has names; with a count of 0 the
    // next text follows the count directly.
    if (!first_list.empty()) b += "\x05";
    b += Z("SomeText");
    b += static_cast<char>(second_list.size());
    for (const std::string& s : second_list) b += Z(s);
    for (const Record& r : records) {
      b += Z(r.name);
      b += static_cast<char>(r.count);
      b += std::string(static_cast<size_t>(r.count + 4), '\x11');
      b += std::string(static_cast<size_t>(r.padding), '\0');
      if (!r.help.empty()) b += Z("(" + r.help);
    }
    return b + trailer;
  }
};

class CatalogueTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override { analysis_test::FreshBuild(build); }
  std::vector<std::string> CatalogueNames() {
    std::vector<std::string> names;
    for (const FunctionEntry& e : Analysis(build).catalogue) names.push_back(e.name);
    return names;
  }
  std::vector<std::string> ReadBytes(const std::string& bytes, const std::string& name = "Gadget") {
    Analysis(build).catalogue.clear();
    WriteBytes(dir_.path() + name, bytes);
    ReadLibraryFile(Analysis(build).catalogue, dir_.path() + name);
    for (const FunctionEntry& e : Analysis(build).catalogue) EXPECT_EQ(e.library, name);
    return CatalogueNames();
  }
  ScratchDir dir_{"quillon-analysis"};
};

TEST_F(CatalogueTest, ReadsTheNamesOfEveryRecord) {
  LibraryBytes lib;
  lib.first_list = {"Window", "Font"};
  lib.second_list = {"Depends"};
  lib.records = {
      {"OpenGadget", 0, 0, ""},          // count 0, next name follows directly
      {"CloseGadget", 0, 2, "(Gadget)"}, // count 0, zero padding, help text
      {"GadgetX", 3, 1, ""},             // count 3: seven more bytes
      {"GadgetY", 1, 0, "Gadget) - y"},
  };
  lib.trailer = "ERUP" + std::string(12, '\x01');
  EXPECT_EQ(ReadBytes(lib.Build()), (std::vector<std::string>{"OpenGadget", "CloseGadget", "GadgetX", "GadgetY"}));
}

TEST_F(CatalogueTest, NameListsOfEveryCountAreSkipped) {
  // The pairs cover an empty and a filled list on either side, because a filled first list has one
  // byte behind it that an empty one lacks. If the reader lost its place there, "First" would come
  // out wrong or be missed.
  for (const auto& lists : std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
           {{}, {}}, {{"A"}, {}}, {{}, {"B", "C"}}, {{"A", "B", "C"}, {"D"}}}) {
    LibraryBytes lib;
    lib.first_list = lists.first;
    lib.second_list = lists.second;
    lib.records = {{"First", 0, 0, ""}, {"Second", 2, 0, "x"}};
    EXPECT_EQ(ReadBytes(lib.Build()), (std::vector<std::string>{"First", "Second"}))
        << lists.first.size() << " / " << lists.second.size();
  }
  LibraryBytes negative;
  // Goes into the file as the byte 0xFD, so the reader has to take the count as a signed byte.
  negative.first_count_override = -3;  // reads no text, moves two bytes on
  negative.records = {{"First", 0, 0, ""}};
  EXPECT_EQ(ReadBytes(negative.Build()), (std::vector<std::string>{"First"}));
}

// Both trailers carry NotAName behind the end tag, so reading on past the tag would add a further
// element. The second literal is written in two pieces because "\x091TAD" would take the digit 1
// into the hex escape.
TEST_F(CatalogueTest, RecordsEndAtEitherEndTag) {
  LibraryBytes lib;
  lib.records = {{"Kept", 0, 0, ""}};
  lib.trailer = "ERUP" + Z("NotAName") + std::string(8, '\x01');
  EXPECT_EQ(ReadBytes(lib.Build()), (std::vector<std::string>{"Kept"}));
  // "1TAD" eight bytes on from a record start also ends the records.
  lib.trailer = "\x02\x03\x04\x05\x06\x07\x08\x09" "1TAD" + Z("NotAName");
  EXPECT_EQ(ReadBytes(lib.Build()), (std::vector<std::string>{"Kept"}));
}

TEST_F(CatalogueTest, FilesWithoutTheThreeTagsAddNothing) {
  LibraryBytes lib;
  lib.records = {{"Name", 0, 0, ""}};
  std::string bytes = lib.Build();
  for (size_t tag : {0u, 8u, 16u}) {
    std::string broken = bytes;
    broken[tag + 1] ^= 0x20;
    EXPECT_TRUE(ReadBytes(broken).empty()) << "tag at " << tag;
  }
  EXPECT_TRUE(ReadBytes(bytes.substr(0, 19)).empty());
  EXPECT_TRUE(ReadBytes("").empty());
  std::filesystem::create_directory(dir_.path() + "folder");
  ReadLibraryFile(Analysis(build).catalogue, dir_.path() + "folder");
  ReadLibraryFile(Analysis(build).catalogue, dir_.path() + "missing");
  EXPECT_TRUE(Analysis(build).catalogue.empty());
}

TEST_F(CatalogueTest, TruncatedFilesKeepTheNamesReadBeforeTheEnd) {
  LibraryBytes lib;
  lib.first_list = {"Window"};
  lib.records = {{"Alpha", 0, 0, "a"}, {"Beta", 2, 1, ""}, {"Gamma", 0, 0, ""}};
  const std::string bytes = lib.Build();
  const size_t alpha = bytes.find(Z("Alpha"));
  const size_t beta = bytes.find(Z("Beta"));
  const size_t gamma = bytes.find(Z("Gamma"));
  struct Cut {
    size_t length;
    std::vector<std::string> names;
  };
  // A name is listed as soon as its zero lies inside the cut, whatever is lost after it. Alpha
  // takes 6 bytes with its zero, so alpha + 3 gives nothing and alpha + 6 gives the name; its
  // count byte, four filler bytes and "(a" with a zero bring beta to alpha + 14.
  const std::vector<Cut> cuts = {
      {20, {}},                             // tags only
      {26, {}},                             // inside the title
      {alpha, {}},                          // header complete, no record
      {alpha + 3, {}},                      // name without its zero
      {alpha + 6, {"Alpha"}},               // name complete, no count byte
      {alpha + 9, {"Alpha"}},               // inside the skipped bytes
      {beta - 1, {"Alpha"}},                // help text without its zero
      {beta, {"Alpha"}},
      {beta + 5, {"Alpha", "Beta"}},
      {gamma, {"Alpha", "Beta"}},
      {gamma + 6, {"Alpha", "Beta", "Gamma"}},
      {bytes.size(), {"Alpha", "Beta", "Gamma"}},
  };
  for (const Cut& cut : cuts) {
    EXPECT_EQ(ReadBytes(bytes.substr(0, cut.length)), cut.names) << "cut at " << cut.length;
  }
  // Every other length too: never more names, always in order.
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::vector<std::string> names = ReadBytes(bytes.substr(0, length));
    const std::vector<std::string> all = {"Alpha", "Beta", "Gamma"};
    // Has to stop the test on failure, since the three-iterator std::equal below reads as many
    // elements of all as there are names.
    ASSERT_LE(names.size(), all.size());
    EXPECT_TRUE(std::equal(names.begin(), names.end(), all.begin())) << "cut at " << length;
  }
}

TEST_F(CatalogueTest, ACountThatWouldMoveBackEndsTheFile) {
  LibraryBytes lib;
  lib.records = {{"Only", 0, 0, ""}};
  std::string bytes = lib.Build();
  // The step is count + 4 bytes from behind the count byte, here -6 + 4 = -2, and two back is the
  // zero that ends "Loop". Going on from there would meet bytes already read. The name itself
  // stays in the list.
  bytes += Z("Loop") + "\xFA" + std::string(8, '\x01');  // count -6: back onto the name's zero
  EXPECT_EQ(ReadBytes(bytes), (std::vector<std::string>{"Only", "Loop"}));
}

TEST_F(CatalogueTest, ArbitraryBytesAfterTheTagsNeverReadOutOfBounds) {
  LibraryBytes lib;
  // These 20 bytes hold the three tags, so the reader gets past its tag check and works on the
  // generated bytes.
  const std::string head = lib.Build().substr(0, 20);
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = head;
    const size_t length = 1 + (seed % 97);
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t byte = static_cast<uint8_t>(seed >> 16);
      // About a third of the bytes become zero, so that names end often even in files of at most
      // 97 generated bytes.
      bytes += static_cast<char>(byte % 3 == 0 ? 0 : byte);
    }
    const std::vector<std::string> names = ReadBytes(bytes);
    EXPECT_LE(names.size(), bytes.size());
  }
}

TEST_F(CatalogueTest, PlatformFilesListOneNamePerLine) {
  const std::string path = dir_.path() + "libc";
  WriteBytes(path, Z("header") + Z("x") + "\x01\x02" + "malloc\n" + "\x01\x02" + Z("free") + "\x03\x04" +
                       "strlen\r\n" + "\x05\x06");
  // The reading always ends at the last name, which the result reports as -1.
  EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, path), -1);
  EXPECT_EQ(CatalogueNames(), (std::vector<std::string>{"malloc", "free", "strlen"}));
  for (const FunctionEntry& e : Analysis(build).catalogue) EXPECT_EQ(e.library, "libc");

  // A last name without the two bytes after it stays as well.
  Analysis(build).catalogue.clear();
  WriteBytes(path, Z("h") + Z("") + "\x01\x02" + "one\n" + "\x01\x02" + "two");
  EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, path), -1);
  EXPECT_EQ(CatalogueNames(), (std::vector<std::string>{"one", "two"}));

  Analysis(build).catalogue.clear();
  WriteBytes(path, "");
  EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, path), -1);
  EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, dir_.path() + "missing"), -1);
  EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, dir_.path()), -1);
  EXPECT_TRUE(Analysis(build).catalogue.empty());
}

TEST_F(CatalogueTest, PlatformFilesOfEveryLengthEndSafely) {
  const std::string bytes = Z("header") + Z("x") + "\x01\x02" + "malloc\r\n" + "\x01\x02" + Z("free") + "\x03\x04";
  const std::string path = dir_.path() + "libc";
  for (size_t length = 1; length <= bytes.size(); ++length) {
    Analysis(build).catalogue.clear();
    WriteBytes(path, bytes.substr(0, length));
    EXPECT_EQ(ReadPlatformLibraryFile(Analysis(build).catalogue, path), -1);
    EXPECT_LE(Analysis(build).catalogue.size(), 3u) << length;
  }
}

FunctionEntry Entry(const char* name, const char* library) { return FunctionEntry{name, library}; }

TEST_F(CatalogueTest, FindFunctionLibraryFoldsTheSymbol) {
  Analysis(build).catalogue = {Entry("CloseWindow", "Window"), Entry("OpenFile", "File"),
                               Entry("OpenWindow", "Window"), Entry("SetGadgetDat", "Odd"),
                               Entry("Zoo", "Z")};
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"OpenWindow", "Window"},       {"_OpenWindow@8", "Window"}, {"OPENWINDOW", "Window"},
      {"  openwindow  ", "Window"},   {"OpenWindowA", "Window"},   {"SetGadgetData", "Odd"},
      {"_OpenFile", "File"},          {"__OpenFile", ""},          {"OpenWindow2", ""},
      {"CloseWindow@12@4", "Window"}, {"ZOO", "Z"},                 {"Aardvark", ""},
      {"", ""},                       {"_", ""},                   {"@", ""},
  };
  for (const auto& [symbol, library] : cases)
    EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, symbol), library) << symbol;
  Analysis(build).catalogue.clear();
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "OpenWindow"), "");
}

// A call of a command's chain place or variant names a function that no
// library file lists: the command's library is the one that lists it.
TEST_F(CatalogueTest, FindCommandLibraryTakesChainPlacesAndVariantsToTheirCommand) {
  Analysis(build).catalogue = {Entry("Box", "boxes"), Entry("Hash32", "hashes"),
                               Entry("OpenWindow", "Window")};
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Box", "boxes"},
      {"Box2", "boxes"},
      {"Box3", "boxes"},
      {"Box_THREAD", "boxes"},
      {"Box2_UNICODE", "boxes"},
      {"_Box2@12", "boxes"},
      {"Hash32", "hashes"},
      {"Hash2", ""},
      {"Box02", ""},
      {"Box1", ""},
      {"Boxes", ""},
      {"OpenWindow2", "Window"},
  };
  for (const auto& [symbol, library] : cases)
    EXPECT_EQ(FindCommandLibrary(Analysis(build).catalogue, symbol), library) << symbol;
  // The function lookup itself stays as it is.
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "Box2"), "");
}

TEST_F(CatalogueTest, FindFunctionLibraryBisectsAtTheUpperMiddle) {
  // With two equal names the first probe is index 1: the second file wins.
  Analysis(build).catalogue = {Entry("Same", "first"), Entry("Same", "second")};
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "same"), "second");
  Analysis(build).catalogue = {Entry("Same", "first"), Entry("Same", "second"), Entry("Same", "third")};
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "same"), "second");
  Analysis(build).catalogue = {Entry("A", "a"), Entry("Same", "first"), Entry("Same", "second"),
                               Entry("Z", "z")};
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "same"), "second");

  Analysis(build).catalogue.clear();
  for (int i = 0; i < 1000; ++i) {
    Analysis(build).catalogue.push_back(Entry("", ""));
    Analysis(build).catalogue.back().name = "Fn" + std::to_string(100000 + i * 7);
    Analysis(build).catalogue.back().library = "L" + std::to_string(i);
  }
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "fn" + std::to_string(100000 + i * 7)),
              "L" + std::to_string(i));
    ASSERT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "fn" + std::to_string(100000 + i * 7 + 3)), "");
  }
}

class CreateFunctionsListTest : public CatalogueTest {
 protected:
  std::string Library(const std::vector<std::string>& names) {
    LibraryBytes lib;
    for (const std::string& n : names) lib.records.push_back({n, 0, 0, ""});
    return lib.Build();
  }
};

TEST_F(CreateFunctionsListTest, ReadsTheThreeFoldersAndSortsStably) {
  build.settings.tools.purebasic_dir = dir_.path();
  const std::string libs = dir_.path() + "purelibraries/";
  WriteBytes(libs + "Window", Library({"OpenWindow", "closeWindow", "Shared"}));
  WriteBytes(libs + "notes.txt", "ERUP but no library");
  WriteBytes(libs + "linux/libc", Z("h") + Z("") + "\x01\x02" + "malloc\n" + "\x01\x02" + "Abs\n" + "\x01\x02");
  WriteBytes(libs + "userlibraries/MyLib", Library({"shared", "Beep"}));
  std::filesystem::create_directory(libs + "emptyfolder");

  Quillon_Userlib_Step2_CreateFunctionsList(build);
  std::vector<std::pair<std::string, std::string>> got;
  for (const FunctionEntry& e : Analysis(build).catalogue) got.emplace_back(e.name, e.library);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Abs", "libc"},    {"Beep", "MyLib"},       {"closeWindow", "Window"}, {"malloc", "libc"},
      {"OpenWindow", "Window"}, {"Shared", "Window"}, {"shared", "MyLib"},
  };
  EXPECT_EQ(got, expected);

  // A catalogue that already has elements is not read again.
  WriteBytes(libs + "Extra", Library({"Another"}));
  Quillon_Userlib_Step2_CreateFunctionsList(build);
  EXPECT_EQ(Analysis(build).catalogue.size(), expected.size());
}

TEST_F(CreateFunctionsListTest, AnInstallationWithoutFoldersGivesAnEmptyCatalogue) {
  build.settings.tools.purebasic_dir = dir_.path() + "nowhere/";
  Quillon_Userlib_Step2_CreateFunctionsList(build);
  EXPECT_TRUE(Analysis(build).catalogue.empty());
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "OpenWindow"), "");
}

// The library files that the stand-in installation's writer laid out in the
// build folder: every standard function is found in its library file, the C
// functions in their platform files.
TEST_F(CreateFunctionsListTest, ReadsTheStandInInstallation) {
  const std::string root = std::string(QUILLON_STANDIN_DIR) + "/";
  if (!std::filesystem::exists(root + "purelibraries/String")) {
    GTEST_SKIP() << "no stand-in installation at " << root << " (build the standin_installation target)";
  }
  build.settings.tools.purebasic_dir = root;
  Quillon_Userlib_Step2_CreateFunctionsList(build);
  ASSERT_FALSE(Analysis(build).catalogue.empty());
  EXPECT_TRUE(std::is_sorted(
      Analysis(build).catalogue.begin(), Analysis(build).catalogue.end(),
      [](const FunctionEntry& a, const FunctionEntry& b) { return LessNoCase(a.name, b.name); }));
  for (const standin::StdFunction& f : standin::kStdFunctions) {
    const std::string name = f.name;
    // A name ending in "a" is searched without it, so it is not found.
    const std::string expected = name.back() == 'a' ? "" : f.library;
    if (name == "Pow") {
      // Also listed by libm as "pow": the bisection meets one of the two.
      EXPECT_THAT(FindFunctionLibrary(Analysis(build).catalogue, name), ::testing::AnyOf("Math", "libm"));
      continue;
    }
    EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, name), expected) << name;
    EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "_" + name + "@8"), expected) << name;
  }
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "malloc"), "libc");
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "sqrt"), "libm");
  EXPECT_EQ(FindFunctionLibrary(Analysis(build).catalogue, "pthread_create"), "libpthread");
}

}  // namespace
