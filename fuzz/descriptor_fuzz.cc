// The library maker's descriptor reader on any text: no crash, and a
// refusal always names the line at fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "standin/libmaker/descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  standin::Descriptor descriptor;
  std::string error;
  if (standin::ParseDescriptor(text, &descriptor, &error)) {
    for (const standin::DescriptorFunction& f : descriptor.functions) {
      if (f.name.empty()) fuzz::Fail("a function without a name was accepted");
      if (f.line <= 0) fuzz::Fail("a function without its line number");
    }
  } else if (error.compare(0, 5, "line ") != 0) {
    fuzz::Fail("refusal without a line number: " + error);
  }
  return 0;
}
