// Why a file Quillon writes for the build could not be written, in words a
// user acts on: a full disk or an exceeded quota is said as such, since the
// system's own text ("No space left on device") is easy to take for a fault
// of the build.
#ifndef QUILLON_CORE_WRITE_FAILURE_H_
#define QUILLON_CORE_WRITE_FAILURE_H_

#include <string>

// Whether `error` (an errno of a failed write) means the disk or the quota is
// full.
bool IsDiskFull(int error);

// "the disk is full", "the disk quota is exceeded", or the system's text for
// any other `error`.
std::string WriteFailureText(int error);

#endif  // QUILLON_CORE_WRITE_FAILURE_H_
