// The catalogue's two library readers on any file content: no crash, no read
// outside the file, and every catalogued element carries the file's name and
// a name without a zero byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "userlib/function_catalogue.h"
#include "userlib/step2_data.h"

namespace {

void CheckCatalogue(std::vector<FunctionEntry>& catalogue, const char* reader) {
  for (const FunctionEntry& e : catalogue) {
    if (e.library != "Lib") fuzz::Fail(std::string(reader) + ": an element names another library file");
    if (e.name.find('\0') != std::string::npos)
      fuzz::Fail(std::string(reader) + ": a name holds a zero byte");
  }
  catalogue.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "Lib";
  fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  std::vector<FunctionEntry> catalogue;
  ReadLibraryFile(catalogue, path);
  CheckCatalogue(catalogue, "ReadLibraryFile");
  ReadPlatformLibraryFile(catalogue, path);
  CheckCatalogue(catalogue, "ReadPlatformLibraryFile");
  return 0;
}
