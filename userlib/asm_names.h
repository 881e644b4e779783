// The names on one line of FASM assembly: where a name starts and ends, the
// words that are never symbols (registers of every width, size and operator
// keywords), and renaming names in place. Quoted strings and the comment
// after ";" hold no names.
#ifndef QUILLON_USERLIB_ASM_NAMES_H_
#define QUILLON_USERLIB_ASM_NAMES_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// True for a byte that can be part of a name: anything but blanks, tabs,
// quotes, ";", "\" and the assembler's operator and bracket characters.
bool IsAsmNameChar(char c);

// Calls `visit` with every name of `line` in order (words that begin with a
// digit are numbers and are left out).
void ForEachAsmName(std::string_view line, const std::function<void(std::string_view)>& visit);

// True for a register name of any width (al ... r15b, eax ... rsp, st0,
// mm0, xmm15, ymm15, segment, control and debug registers) or an assembler
// keyword that stands in operands (byte, dword, ptr, mod, shl, ...), in any
// letter case.
bool IsRegisterOrKeyword(std::string_view word);

// `line` with every name found in `names` replaced by its mapped text;
// quoted strings and the comment stay as they are.
std::string RenameAsmNames(std::string_view line, const std::unordered_map<std::string, std::string>& names);

// The same with a look-up that gives the new text of a name, or nullptr to
// keep it.
std::string RenameAsmNames(std::string_view line,
                           const std::function<const std::string*(std::string_view)>& replacement);

#endif  // QUILLON_USERLIB_ASM_NAMES_H_
