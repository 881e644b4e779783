// Runs the assembler and the linker: a program with an argument list (never
// through a shell), its standard output and error collected together.
#ifndef QUILLON_STANDIN_COMPILER_TOOL_RUNNER_H_
#define QUILLON_STANDIN_COMPILER_TOOL_RUNNER_H_

#include <string>
#include <vector>

namespace pbc {

struct ToolResult {
  bool started = false;
  int exit_code = -1;      // -1 when killed by a signal
  std::string output;      // standard output and error, interleaved
  std::string error;       // why it did not start
};

// Starts argv[0] (looked up in PATH when it has no "/") and waits for it.
ToolResult RunTool(const std::vector<std::string>& argv);

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_TOOL_RUNNER_H_
