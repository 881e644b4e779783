// Reading a started program in the tests of the runner.
#ifndef QUILLON_CORE_PROCESS_TEST_SUPPORT_H_
#define QUILLON_CORE_PROCESS_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "core/process.h"

// Every line of standard output, read the way the compile step reads it:
// wait until the pipe has something, stop once the program is over.
inline std::vector<std::string> ReadAllLines(Process* p) {
  std::vector<std::string> lines;
  for (;;) {
    ProcessWaitReadable(p, -1);
    if (!ProcessIsRunning(p)) break;
    lines.push_back(ProcessReadLine(p));
  }
  return lines;
}

#endif  // QUILLON_CORE_PROCESS_TEST_SUPPORT_H_
