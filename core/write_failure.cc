#include "core/write_failure.h"

#include <cerrno>
#include <cstring>

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::string WriteFailureText(int error) {
  if (error == ENOSPC) return "the disk is full";
  if (error == EDQUOT) return "the disk quota is exceeded";
  return std::strerror(error);
}
