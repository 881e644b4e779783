// The two kinds of build Quillon runs.
#ifndef QUILLON_CORE_BUILD_KIND_H_
#define QUILLON_CORE_BUILD_KIND_H_

#include <cstdint>

enum class BuildKind : int8_t { kUserLibrary = 0, kResident = 1 };

#endif  // QUILLON_CORE_BUILD_KIND_H_
