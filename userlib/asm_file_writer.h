// Writing one generated assembly file into the work directory.
#ifndef QUILLON_USERLIB_ASM_FILE_WRITER_H_
#define QUILLON_USERLIB_ASM_FILE_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/build.h"
#include "core/sentence.h"

class HeldFolder;

// False when `name` + ".asm" would not name a file directly inside the
// folder it is joined to: the name holds a "/" or a NUL byte. The names come
// from the compiler's assembly, not from the user.
bool IsPlainAsmFileName(std::string_view name);

// Creates (or truncates) `dir` + `name` + ".asm" (through the held project
// folder `project` when it lies there) and writes `text` followed by one
// "\n". Returns false when the name is not plain or the file cannot
// be created or written whole; `error` then says why, with the name shown
// (a NUL byte as "\0"), and errno is that of the failed call (EINVAL for a
// name that is not plain).
bool WriteAsmFile(const HeldFolder& project, const std::string& dir, std::string_view name,
                  std::string_view text, Sentence* error);

// A function file that WriteAsmFile could not write, as Step 2 reports it:
// `error` logged, and in build.error_detail (unless an earlier failure is
// there already) when errno says the disk or the quota is full. Returns
// 17, the result of a function file not written.
int32_t FunctionFileNotWritten(Build& build, const Sentence& error);

#endif  // QUILLON_USERLIB_ASM_FILE_WRITER_H_
