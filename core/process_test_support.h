// Reading a started program in the tests of the runner.
#ifndef QUILLON_CORE_PROCESS_TEST_SUPPORT_H_
#define QUILLON_CORE_PROCESS_TEST_SUPPORT_H_

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

// Whether `pid` names a process that still runs (an ended one that nobody
// has reaped yet, such as an orphan waiting for init, does not count).
inline bool ProcessRuns(pid_t pid) {
  // Read with the system's calls: a process that ends between the open and
  // the read makes the read fail with ESRCH, which a stream's buffer would
  // throw as an exception out of the test.
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return false;
  const std::string text(buffer, static_cast<size_t>(got));
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return false;
  const char state = text[name_end + 2];
  return state != 'Z' && state != 'X';
}

// True once `pid` no longer runs; bounded, so that a fault fails, not hangs.
inline bool StopsRunning(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (!ProcessRuns(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The process id a script wrote into `path` with a line feed after it, once
// it is there (bounded wait); -1 when it never came.
inline pid_t PidFromFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

#endif  // QUILLON_CORE_PROCESS_TEST_SUPPORT_H_
