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
