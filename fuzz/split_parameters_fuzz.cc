// SplitParameters on any text: no crash, and arguments handed back in
// double quotes come out unchanged, whatever blanks, tabs or line feeds
// they hold (the runner knows no escape, so this is the only quoting the
// steps can rely on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = SplitParameters(text);
  if (args.size() > size + 1) fuzz::Fail("more arguments than bytes");

  std::vector<std::string> quotable;
  for (const std::string& arg : args) {
    if (arg.find('"') == std::string::npos) quotable.push_back(arg);
  }
  std::string rejoined;
  for (const std::string& arg : quotable) rejoined += "\"" + arg + "\" ";
  if (SplitParameters(rejoined) != quotable) fuzz::Fail("quoted arguments did not survive a second split");
  return 0;
}
