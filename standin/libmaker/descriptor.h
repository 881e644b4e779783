// The user-library descriptor as PureBasic's library maker reads it. Lines
// that begin with ";" are comments and blank lines are skipped, anywhere;
// CR LF and LF line ends, with or without one after the last line;
// "CompilerIf NAME" / "CompilerElse" / "CompilerEndIf" blocks (nestable)
// keep or drop lines by the constants the maker was given. What remains:
//   the language ("ASM" or "C"),
//   the number of system libraries, then one name a line,
//   the library type ("OBJ" or "LIB"),
//   the number of PureBasic libraries, then one name a line,
//   the help file or folder name (a line of its own; it may be left out, an
//     empty line in its place),
//   then two lines per function:
//     Name, Type, [Type, Type], (param, [param, param]) - help text
//     ReturnType | Flag | Flag
// The comma before "(" is optional and so is the help text. Each bracket
// group adds one function to the chain PB_Name, PB_Name2, PB_Name3, ...
// Type words and flags are matched ignoring case.
#ifndef QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_
#define QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct DescriptorFunction {
  std::string name;
  // TypeCode per parameter; a bracketed one has kTypeOptional, the first of
  // each bracket group also kTypeGroupStart.
  std::vector<uint8_t> params;
  std::string help;  // the function line from its "(" on
  uint8_t return_type = 0;
  uint8_t calling = 0;  // CallingCode bits
  uint16_t flags = 0;
  int line = 0;  // line number of the function line
};

struct Descriptor {
  bool assembly = true;  // language "ASM"
  bool object = false;   // library type "OBJ" (else "LIB")
  std::vector<std::string> system_libraries;
  std::vector<std::string> purebasic_libraries;
  std::string help_name;
  std::vector<DescriptorFunction> functions;
};

// A constant given to the maker: "NAME" or "NAME=VALUE" (a leading "#" is
// dropped). A CompilerIf on it keeps its lines unless the value is "0".
struct DescriptorConstant {
  std::string name;
  std::string value;
};

// Parses `text`. Returns false with `error` = "line N: ..." naming the first
// line that does not fit the format.
bool ParseDescriptor(const std::string& text, const std::vector<DescriptorConstant>& constants,
                     Descriptor* descriptor, std::string* error);
inline bool ParseDescriptor(const std::string& text, Descriptor* descriptor, std::string* error) {
  return ParseDescriptor(text, {}, descriptor, error);
}

}  // namespace standin

#endif  // QUILLON_STANDIN_LIBMAKER_DESCRIPTOR_H_
