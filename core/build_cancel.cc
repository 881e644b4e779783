#include "core/build_cancel.h"

#include <atomic>

namespace {
// volatile sig_atomic_t would do for the signal handler alone; the window
// asks from its own thread while the build runs on a worker.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
}  // namespace

void RequestBuildCancel() { g_cancel.store(true, std::memory_order_relaxed); }

bool BuildCancelRequested() { return g_cancel.load(std::memory_order_relaxed); }

void ResetBuildCancel() { g_cancel.store(false, std::memory_order_relaxed); }
