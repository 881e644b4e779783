// The whole of Step 2 on any assembly text, against a small installation
// with one standard, one platform and one user library: no crash, no file
// written anywhere but the project's ASM/ folder, nothing in the
// installation changed, and a result that is 0, 16 (no exported procedure),
// 17 or 23 (a procedure that needs the main program).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "userlib/regex_slots.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "fuzz/fuzz_support.h"
#include "standin/library_file.h"
#include "userlib/asm_reader.h"
#include "userlib/step2.h"
#include "userlib/step2_data.h"

namespace {

// Both folder names end in a slash, so callers append relative names directly. The project folder
// is emptied for each input, while the installation beside it stays for the whole process.
std::string Project() { return fuzz::ScratchDir() + "proj/"; }
std::string Installation() { return fuzz::ScratchDir() + "purebasic/"; }

// The library takes the last part of `path` as its name, so ".../purelibraries/Window" holds a
// library called "Window". Each function gets the same help text and one long parameter.
void WriteLibrary(const std::string& path, const std::vector<std::string>& names) {
  standin::LibraryContent content;
  content.name = std::filesystem::path(path).filename().string();
  for (const std::string& n : names) {
    standin::LibraryFunction f;
    f.name = n;
    f.help = "(Value)";
    f.params = {standin::kTypeLong};
    content.functions.push_back(f);
  }
  std::string bytes, error;
  if (!standin::BuildLibraryFile(content, &bytes, &error)) fuzz::Fail("library file: " + error);
  fuzz::WriteFile(path, bytes);
}

// The installation's files with their bytes, to see that Step 2 only reads.
std::vector<std::pair<std::string, std::string>> InstallationContent() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& rel : fuzz::ListTree(Installation())) {
    const std::string path = Installation() + rel;
    // A folder has no bytes to compare, so it gets a fixed marker; one that appears or vanishes
    // still changes the list.
    out.emplace_back(rel, std::filesystem::is_regular_file(path) ? fuzz::ReadFile(path) : std::string("<dir>"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The static's initializer runs at the first call only, so the installation is written once and
// every later input is compared with that same snapshot.
const std::vector<std::pair<std::string, std::string>>& InstalledOnce() {
  static const std::vector<std::pair<std::string, std::string>> content = [] {
    std::filesystem::create_directories(Installation() + "purelibraries/linux");
    std::filesystem::create_directories(Installation() + "purelibraries/userlibraries");
    WriteLibrary(Installation() + "purelibraries/Window", {"OpenWindow", "CloseWindow", "MessageRequester"});
    WriteLibrary(Installation() + "purelibraries/userlibraries/Extra", {"ExtraFunction"});
    std::string bytes, error;
    if (!standin::BuildPlatformLibraryFile("libc", {"malloc", "free", "strlen"}, &bytes, &error)) {
      fuzz::Fail("platform library file: " + error);
    }
    fuzz::WriteFile(Installation() + "purelibraries/linux/libc", bytes);
    return InstallationContent();
  }();
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& installed = InstalledOnce();

  std::error_code ignored;
  std::filesystem::remove_all(Project(), ignored);
  Build build;
  build.settings.library_name = "Fuzz Lib";
  build.settings.output_file = "Fuzz Lib";
  build.settings.project_dir = Project();
  build.settings.write_log = true;
  build.settings.tools.purebasic_dir = Installation();
  DeriveWorkPaths(build.settings);
  std::filesystem::create_directories(build.settings.asm_dir);
  fuzz::WriteFile(build.settings.project_dir + "purebasic.asm",
                  std::string_view(reinterpret_cast<const char*>(data), size));
  // The register patterns that Step 0 compiles.
  RegexCreate(0, "^((?i)e)[a-z]{1}x");
  RegexCreate(1, "^((?i)e)[a-z]{1}p");
  RegexCreate(2, "^((?i)e)[a-z]{1}i");

  const int32_t result = Quillon_Userlib_Step2(build);
  // The refusals any input may earn: nothing exported, a function file that
  // cannot be written, a procedure that needs the main program, two
  // exported procedures of one name (in different modules), and an init or
  // end function of the library declared with parameters.
  const bool known = result == 0 || result == kResultNoExportedProcedure ||
                     result == kResultFunctionFileNotWritten || result == kResultNeedsMainProgram ||
                     result == kResultCommandTwice || result == kResultEntryFunctionParameters;
  if (!known) fuzz::Fail("Step 2 returned " + std::to_string(result));

  for (const std::string& rel : fuzz::ListTree(fuzz::ScratchDir())) {
    const bool expected = rel == "proj" || rel == "proj/purebasic.asm" || rel == "proj/ASM" ||
                          (rel.compare(0, 9, "proj/ASM/") == 0 && rel.find('/', 9) == std::string::npos &&
                           rel.size() >= 13 && rel.compare(rel.size() - 4, 4, ".asm") == 0) ||
                          rel == "purebasic" || rel.compare(0, 10, "purebasic/") == 0;
    if (!expected) fuzz::Fail("Step 2 wrote " + rel);
  }
  if (InstallationContent() != installed) fuzz::Fail("Step 2 changed the installation");

  RegexFreeAll();
  return 0;
}
