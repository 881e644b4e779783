/*
 * Starts build drivers on std::thread, either detached or kept for joining.
 */
#include "pipeline/build_thread.h"

#include <system_error>
#include <thread>

bool StartBuildThread(BuildDriver driver) {
  try {
    std::thread(driver, 0).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BuildThread::Start(BuildDriver driver) {
  // Assigning over a thread that is still joinable would call std::terminate.
  Wait();
  try {
    thread_ = std::thread(driver, 0);
  } catch (const std::system_error&) {
    driver(0);
  }
}

void BuildThread::Wait() {
  if (thread_.joinable()) thread_.join();
}
