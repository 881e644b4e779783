// Waiting in a test for the event it is about (a marker file, a line in a
// report, a process gone) instead of sleeping a fixed time and hoping it
// came: the wait ends as soon as the event is there, and the deadline, far
// above what a loaded machine needs, only turns a fault into a failure
// instead of a hang.
#ifndef QUILLON_TESTING_WAIT_UNTIL_H_
#define QUILLON_TESTING_WAIT_UNTIL_H_

#include <chrono>
#include <thread>

namespace qtest {

// Polls `done` every few milliseconds until it holds or `seconds` have
// passed; returns whether it held.
template <typename Condition>
bool WaitUntil(Condition done, double seconds = 60.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qtest

#endif  // QUILLON_TESTING_WAIT_UNTIL_H_
