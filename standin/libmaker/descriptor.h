// The user-library descriptor as the library maker reads it: a text of lines
//   "; Langage used to code the library", language ("ASM" or "C"), empty,
//   "; Number of Libraries than the library need", count, that many names,
//   empty, "; Library Type", "LIB", empty,
//   "; PureBasic library needed by the library", count, that many names,
//   empty, "; Help directory name", help name, empty, "; Library functions",
//   then per function two lines:
//     Name, Type, [Type], (param, [param]) - description
//     ReturnType | CallingConvention | Flag | Flag
// Comment texts are matched ignoring case and surrounding blanks; CR LF line
// ends and a missing last line end are accepted.
#ifndef QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_
#define QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct DescriptorFunction {
  std::string name;
  std::vector<uint8_t> params;  // TypeCode, with kTypeOptional for "[Type]"
  std::string help;             // the function line from its "(" on
  uint8_t return_type = 0;
  uint8_t calling = 0;
  uint16_t flags = 0;
  int line = 0;                 // line number of the function line
};

struct Descriptor {
  bool assembly = true;  // language "ASM"
  std::vector<std::string> system_libraries;
  std::vector<std::string> purebasic_libraries;
  std::string help_name;
  std::vector<DescriptorFunction> functions;
};

// Parses `text`. Returns false with `error` = "line N: ..." naming the first
// line that does not fit the layout.
bool ParseDescriptor(const std::string& text, Descriptor* descriptor, std::string* error);

}  // namespace standin

#endif  // QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_
