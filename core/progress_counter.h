// How far the running build is, as the window polls it.
#ifndef QUILLON_CORE_PROGRESS_COUNTER_H_
#define QUILLON_CORE_PROGRESS_COUNTER_H_

#include <atomic>
#include <cstdint>

// 0 idle, 1..7 the step running, above 8 a finished build waiting to be shown.
// The only value a resident worker and the window's thread share while a
// build runs; the driver's last write to it publishes the build's results.
extern std::atomic<int32_t> gStepProgress;

#endif  // QUILLON_CORE_PROGRESS_COUNTER_H_
