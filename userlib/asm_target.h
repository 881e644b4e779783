// The processor the compiler's assembly is written for, as its "format"
// line says, and what that changes in the files Step 2 writes: their own
// format line, the init function's call of the runtime and the array
// prologue's registers and cell sizes.
#ifndef QUILLON_USERLIB_ASM_TARGET_H_
#define QUILLON_USERLIB_ASM_TARGET_H_

#include <string>
#include <string_view>

struct LibraryAnalysis;

enum class AsmTarget { kX86, kX86_64 };

// The target of `assembly`: x86-64 when its first line that is neither empty
// nor a comment is a "format ELF64" line (in any letter case, with or without
// further words), x86 otherwise, as for the 32-bit compiler's "format ELF".
AsmTarget TargetOfAssemblyText(std::string_view assembly);

// The target of the assembly `analysis` holds (x86 when none is).
AsmTarget TargetOfTheAssembly(const LibraryAnalysis& analysis);

// The format line of every object file Step 2 writes for `target`:
// "format ELF" or "format ELF64".
const char* ObjectFormatLine(AsmTarget target);

// "x86 (32-bit)" or "x86-64 (64-bit)", for messages.
const char* TargetName(AsmTarget target);

#endif  // QUILLON_USERLIB_ASM_TARGET_H_
