#include "pipeline/build_thread.h"

#include <functional>
#include <system_error>
#include <thread>

bool StartBuildThread(BuildDriver driver, Build& build) {
  try {
    std::thread(driver, std::ref(build)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BuildThread::Start(BuildDriver driver, Build& build) {
  Wait();
  try {
    thread_ = std::thread(driver, std::ref(build));
  } catch (const std::system_error&) {
    driver(build);
  }
}

void BuildThread::Wait() {
  if (thread_.joinable()) thread_.join();
}
