#include "core/start_refusal.h"

#include <cerrno>

bool IsSystemRefusal(int error) {
  return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::string SystemRefusalText(const std::string& tool, int error) {
  const char* why = error == EAGAIN
                        ? "too many processes (the limit of processes for the user, ulimit -u, is reached)"
                    : error == EMFILE ? "too many open files (the limit of open files, ulimit -n, is reached)"
                    : error == ENFILE ? "too many open files on the system"
                                      : "not enough memory for a new process";
  return tool + " could not start: " + why + ".";
}
