// The end of a compile step, judged the same way for a user library and a
// resident: what the step returns, what it logs and what the result message
// shows as detail.
#ifndef QUILLON_CORE_COMPILE_JUDGEMENT_H_
#define QUILLON_CORE_COMPILE_JUDGEMENT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/build.h"
#include "core/compiler.h"

// Decides a compile that RunCompile ran, in this order:
// - not started, or started but not executable at all (the runner counts a
//   program whose exec failed as started, with no output and a non-zero exit
//   code): 13, with the reason logged and in build.error_detail;
// - more output than memory can hold: 39, said in the log and the detail;
// - a non-zero exit code: 15, the French message ending in -3 and the output
//   logged as one entry;
// - `output_says_success` false: 14, the message ending in -2 with the output;
// - else 0, the output logged alone.
// In the last three cases build.error_detail is the compiler's output. A
// failure while one of `written` (the folders the compiler writes into) is
// full is 50 instead, the full folder named before the compiler's output.
int32_t JudgeCompile(Build& build, const CompileOutcome& run, bool output_says_success,
                     const std::vector<std::string>& written);

// A path a compile step hands to the compiler, and what it is ("The source
// file").
struct CompilerPath {
  const char* what;  // for the log ("The source file")
  int detail;        // the detail's sentence, "%1" the path (kTextSourceHasQuote)
  std::string path;
};

// 13 when one of `paths` holds a double quote, which no parameter text can
// pass (logged, and the reason in build.error_detail); 0 when all can be
// passed.
int32_t RefuseUnquotablePaths(Build& build, std::initializer_list<CompilerPath> paths);

#endif  // QUILLON_CORE_COMPILE_JUDGEMENT_H_
