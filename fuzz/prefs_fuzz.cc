// The preferences reader and its write-back on any file content: no crash,
// a file that is only read stays byte for byte as it was, and the written
// form is stable: reading it back and writing it again gives the same bytes
// (so the second reading found exactly the entries the first one wrote),
// with the same groups in the same order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "preferences/prefs.h"

namespace {

const char kMarkKey[] = "QuillonFuzzMark";

// Opens `path`, writes the mark key into the keys before the first group and
// closes, which writes the file back. Returns the group names it found.
std::vector<std::string> WriteBackWithMark(const std::string& path) {
  if (!PrefsOpen(path)) fuzz::Fail("cannot open " + path);
  std::vector<std::string> groups = PrefsGroupNames();
  PrefsGroup("");
  PrefsWriteText(kMarkKey, "1");
  if (PrefsReadText(kMarkKey, "missing") != "1") fuzz::Fail("the key just written does not read back");
  PrefsClose();
  return groups;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::ScratchDir() + "fuzz.ini";
  fuzz::WriteFile(path, input);

  // Reading alone never touches the file.
  if (!PrefsOpen(path)) fuzz::Fail("cannot open " + path);
  const std::vector<std::string> groups = PrefsGroupNames();
  for (const std::string& g : groups) {
    PrefsGroup(g);
    PrefsReadText("Language", "");
    PrefsReadNumber("NumItems", 0);
  }
  PrefsClose();
  if (fuzz::ReadFile(path) != input) fuzz::Fail("a file that was only read changed");

  if (WriteBackWithMark(path) != groups) fuzz::Fail("the groups changed while reading");
  const std::string first = fuzz::ReadFile(path);
  if (WriteBackWithMark(path) != groups) fuzz::Fail("the written file has other groups");
  const std::string second = fuzz::ReadFile(path);
  if (first != second) fuzz::Fail("writing back the written file changed it");
  return 0;
}
