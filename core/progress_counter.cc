#include "core/progress_counter.h"

std::atomic<int32_t> gStepProgress{0};
