#include "userlib/asm_reader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "userlib/analysis_test_support.h"
#include "userlib/library_analysis.h"
#include "userlib/step2.h"
#include "userlib/symbol_model.h"
#include "testing/files.h"

namespace {

using analysis_test::WriteBytes;
using qtest::ScratchDir;

// A non-null start also for an empty block: a null one would continue the
// previous scan instead of starting one.
const char* BlockStart(const std::vector<char>& block) {
  static const char kNothing = 0;
  return block.empty() ? &kNothing : block.data();
}

// Every line of `bytes` through the text form, end-of-data text included.
std::vector<std::string> ReadAllText(const std::string& bytes) {
  std::vector<std::string> lines;
  // An exact-size copy, so that a read past the end shows under the sanitizer.
  std::vector<char> block(bytes.begin(), bytes.end());
  std::string line = ReadASMLine(BlockStart(block), static_cast<int32_t>(block.size()));
  for (int guard = 0; guard < 1000; ++guard) {
    lines.push_back(line);
    if (line == kEndOfDataText) break;
    line = ReadASMLine(nullptr, 0);
  }
  return lines;
}

std::vector<std::string> ReadAllViews(const std::string& bytes) {
  std::vector<std::string> lines;
  std::vector<char> block(bytes.begin(), bytes.end());
  std::string_view line;
  bool have = ReadASMLineView(BlockStart(block), static_cast<int32_t>(block.size()), line);
  while (have) {
    lines.emplace_back(line);
    have = ReadASMLineView(nullptr, 0, line);
  }
  lines.emplace_back(kEndOfDataText);
  return lines;
}

const std::string kEnd(kEndOfDataText);

struct LineEndCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ReadASMLine, SplitsAtEveryKindOfLineEnd) {
  const std::vector<LineEndCase> cases = {
      {"CR LF is one line end", "a\r\nb", {"a", "b", kEnd}},
      {"LF CR is one line end", "a\n\rb", {"a", "b", kEnd}},
      {"LF", "a\nb", {"a", "b", kEnd}},
      {"CR", "a\rb", {"a", "b", kEnd}},
      {"CR CR is two line ends", "a\r\rb", {"a", "", "b", kEnd}},
      {"LF LF is two line ends", "a\n\nb", {"a", "", "b", kEnd}},
      {"CR LF CR LF", "a\r\n\r\nb", {"a", "", "b", kEnd}},
      {"LF CR LF is a pair then a single", "a\n\r\nb", {"a", "", "b", kEnd}},
      {"last line without line end", "first\nlast", {"first", "last", kEnd}},
      {"final line end gives no empty line", "a\nb\n", {"a", "b", kEnd}},
      {"final CR LF gives no empty line", "a\r\n", {"a", kEnd}},
      {"a lone line end is one empty line", "\n", {"", kEnd}},
      {"empty block", "", {kEnd}},
      {"blanks are kept", "  x  \n", {"  x  ", kEnd}},
      {"zero byte cuts the text, not the line", std::string("ab\0cd\nef", 8), {"ab", "ef", kEnd}},
      {"zero byte at a line start", std::string("\0x\ny", 4), {"", "y", kEnd}},
      {"zero byte as the last byte", std::string("a\n\0", 3), {"a", "", kEnd}},
  };
  for (const LineEndCase& c : cases) {
    EXPECT_EQ(ReadAllText(c.bytes), c.lines) << c.name;
    EXPECT_EQ(ReadAllViews(c.bytes), c.lines) << c.name;
  }
}

TEST(ReadASMLine, EmptyBlockEndsAtOnce) {
  char byte = 'x';
  EXPECT_EQ(ReadASMLine(&byte, 0), kEnd);
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
  EXPECT_EQ(ReadASMLine(&byte, -5), kEnd);
  // After the end, the reader stays at the end.
  EXPECT_EQ(ReadASMLine(&byte, 1), "x");
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
}

TEST(ReadASMLine, ABlockAndSizeStartANewScan) {
  const std::string first = "one\ntwo\nthree";
  const std::string second = "alpha\nbeta";
  EXPECT_EQ(ReadASMLine(first.data(), static_cast<int32_t>(first.size())), "one");
  EXPECT_EQ(ReadASMLine(nullptr, 0), "two");
  EXPECT_EQ(ReadASMLine(second.data(), static_cast<int32_t>(second.size())), "alpha");
  EXPECT_EQ(ReadASMLine(nullptr, 0), "beta");
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
  // Restarting the first block reads it from its first byte again.
  EXPECT_EQ(ReadASMLine(first.data(), static_cast<int32_t>(first.size())), "one");
}

TEST(ReadASMLine, ViewTellsALineOfByteOneFromTheEnd) {
  const std::string bytes = "a\n\x01\nb";
  EXPECT_EQ(ReadAllViews(bytes), (std::vector<std::string>{"a", "\x01", "b", kEnd}));
  // The text form cannot tell them apart: its scans stop there.
  EXPECT_EQ(ReadASMLine(bytes.data(), static_cast<int32_t>(bytes.size())), "a");
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
}

TEST(ReadASMLine, VeryLongLinesAndManyShortOnesReadWhole) {
  std::string bytes(3 * 1024 * 1024, 'x');
  bytes += "\r";
  bytes += std::string(100000, '\r');  // many CR-only lines after one long line
  bytes += "tail";
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::string_view line;
    bool have = ReadASMLineView(bytes.data(), static_cast<int32_t>(bytes.size()), line);
    while (have) {
      out.emplace_back(line);
      have = ReadASMLineView(nullptr, 0, line);
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 100002u);
  EXPECT_EQ(lines.front().size(), 3u * 1024 * 1024);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines.back(), "tail");
}

// The reader looks at sixteen bytes at a time; line ends and zero bytes at
// every offset around those steps, against a byte-by-byte reading of the
// rules.
TEST(ReadASMLine, AgreesWithAByteByByteReadingAtEveryOffset) {
  auto reference = [](const std::string& b) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < b.size()) {
      size_t end = p;
      while (end < b.size() && b[end] != '\r' && b[end] != '\n') ++end;
      const std::string line = b.substr(p, end - p);
      lines.push_back(line.substr(0, line.find('\0')));
      p = end;
      if (p < b.size()) {
        const char first = b[p++];
        if (p < b.size() && ((first == '\r' && b[p] == '\n') || (first == '\n' && b[p] == '\r'))) ++p;
      }
    }
    lines.push_back(kEnd);
    return lines;
  };
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\0', 'x', 'y'};
  uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    seed = seed * 1103515245u + 12345u;
    const size_t length = (seed >> 8) % 70;
    const uint32_t sparse = (seed >> 20) % 4;  // some blocks with long runs of letters
    std::string bytes;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t pick = (seed >> 16) % 8;
      bytes += (sparse != 0 && pick >= 3 && (seed >> 28) != 0) ? 'z' : alphabet[pick];
    }
    ASSERT_EQ(ReadAllViews(bytes), reference(bytes)) << round;
    ASSERT_EQ(ReadAllText(bytes), reference(bytes)) << round;
    std::vector<std::string> into;
    std::string line;
    bool have = ReadASMLineInto(BlockStart(std::vector<char>()), 0, line);  // empties the reader
    ASSERT_FALSE(have);
    ASSERT_EQ(line, kEnd);
    have = ReadASMLineInto(bytes.empty() ? "" : bytes.data(), static_cast<int32_t>(bytes.size()), line);
    for (into.push_back(line); have; into.push_back(line)) have = ReadASMLineInto(nullptr, 0, line);
    ASSERT_EQ(into, reference(bytes)) << round;
  }
}

class LoadASMTest : public ::testing::Test {
 protected:
  Build build;
  void SetUp() override {
    analysis_test::FreshBuild(build);
    build.settings.project_dir = dir_.path();
  }
  void TearDown() override { Analysis(build).ReleaseAssembly(); }
  ScratchDir dir_{"quillon-analysis"};
};

TEST_F(LoadASMTest, LoadsTheProjectFolderFileByteForByte) {
  const std::string bytes = std::string("format ELF\r\n; x\0y\n", 18) + "last";
  WriteBytes(dir_.path() + "purebasic.asm", bytes);
  WriteBytes(dir_.path() + "ASM/purebasic.asm", "not this one");
  EXPECT_EQ(Quillon_Userlib_Step2_LoadASM(build), kResultStepDone);
  const LibraryAnalysis& analysis = Analysis(build);
  ASSERT_NE(analysis.assembly_data(), nullptr);
  ASSERT_EQ(analysis.assembly_size(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(analysis.assembly(), bytes);
  EXPECT_EQ(ReadASMLine(analysis.assembly_data(), analysis.assembly_size()), "format ELF");
  EXPECT_EQ(ReadASMLine(nullptr, 0), "; x");
  EXPECT_EQ(ReadASMLine(nullptr, 0), "last");
  EXPECT_EQ(ReadASMLine(nullptr, 0), kEnd);
}

TEST_F(LoadASMTest, ASecondBuildWithoutAssemblySeesAnEmptyBuffer) {
  WriteBytes(dir_.path() + "purebasic.asm", "; ProcedureDLL Foo()\nmacro MP0{\n");
  Quillon_Userlib_Step2_LoadASM(build);
  ASSERT_FALSE(Analysis(build).assembly().empty());
  SymbolModelOfTheAssembly(Analysis(build));

  std::filesystem::remove(dir_.path() + "purebasic.asm");
  EXPECT_EQ(Quillon_Userlib_Step2_LoadASM(build), kResultStepDone);
  EXPECT_EQ(Analysis(build).assembly_data(), nullptr);
  EXPECT_EQ(Analysis(build).assembly_size(), 0);
  // What was read from the first assembly went with it.
  EXPECT_EQ(Analysis(build).symbol_model, nullptr);
}

TEST_F(LoadASMTest, EmptyOrNonRegularFilesLoadNothingAndANonRegularOneSaysSo) {
  WriteBytes(dir_.path() + "purebasic.asm", "");
  EXPECT_EQ(Quillon_Userlib_Step2_LoadASM(build), kResultStepDone);
  EXPECT_EQ(Analysis(build).assembly_data(), nullptr);
  EXPECT_EQ(Analysis(build).assembly_size(), 0);
  EXPECT_EQ(ReadASMLine(Analysis(build).assembly_data(), Analysis(build).assembly_size()), kEnd);

  // Not a file at all: the build says so rather than find no procedure.
  std::filesystem::remove(dir_.path() + "purebasic.asm");
  std::filesystem::create_directory(dir_.path() + "purebasic.asm");
  EXPECT_EQ(Quillon_Userlib_Step2_LoadASM(build), kResultAssemblyNotRegular);
  EXPECT_EQ(Analysis(build).assembly_data(), nullptr);

  std::filesystem::remove(dir_.path() + "purebasic.asm");
  ASSERT_EQ(mkfifo((dir_.path() + "purebasic.asm").c_str(), 0600), 0);
  // Returns instead of waiting for a writer.
  EXPECT_EQ(Quillon_Userlib_Step2_LoadASM(build), kResultAssemblyNotRegular);
  EXPECT_EQ(Analysis(build).assembly_data(), nullptr);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// The address space the process holds now, in bytes (0 when unknown).
size_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs in a child of its own: with the address space limited to what it
// holds now and 64 MB more, loads an assembly of 1 GB alone and then within
// the whole of Step 2. 0 when both end with the out-of-memory result and a
// reason, else the number of the check that failed.
int LoadUnderAMemoryLimit(Build& build) {
  const size_t now = AddressSpaceBytes();
  if (now == 0) return 1;
  const rlimit limit{now + (64ul << 20), now + (64ul << 20)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  if (Quillon_Userlib_Step2_LoadASM(build) != kResultOutOfMemory) return 3;
  if (!Analysis(build).assembly().empty()) return 4;
  if (build.error_detail.find("Not enough memory to load the assembly") == std::string::npos) return 5;
  if (build.error_detail.find("purebasic.asm (1000000000 bytes)") == std::string::npos) return 6;
  build.error_detail.clear();
  if (Quillon_Userlib_Step2(build) != kResultOutOfMemory) return 7;
  if (build.error_detail.empty()) return 8;
  return 0;
}

TEST_F(LoadASMTest, NoMemoryForTheAssemblyEndsTheStepWithAReason) {
  if (kSanitized) GTEST_SKIP() << "address-space limit and sanitizer shadow memory do not mix";
  // A sparse file: 1 GB long, next to nothing on disk.
  const std::string path = dir_.path() + "purebasic.asm";
  WriteBytes(path, "");
  ASSERT_EQ(truncate(path.c_str(), 1000000000), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test again in a scratch folder of its own, which
  // _exit would leave behind.
  EXPECT_EXIT(
      {
        const int failed = LoadUnderAMemoryLimit(build);
        std::error_code ignored;
        std::filesystem::remove_all(dir_.path(), ignored);
        _exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
