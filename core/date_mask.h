// Formats local wall-clock time with the masks of the build log:
// "%yyyy", "%yy", "%mm", "%dd", "%hh", "%ii", "%ss" (any letter case).
#ifndef QUILLON_CORE_DATE_MASK_H_
#define QUILLON_CORE_DATE_MASK_H_

#include <ctime>
#include <string>
#include <string_view>

// A "%" that starts no token is copied as is.
std::string FormatDate(std::string_view mask, time_t when);

#endif  // QUILLON_CORE_DATE_MASK_H_
