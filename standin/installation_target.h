// Which processor a stand-in installation compiles for: the word in its
// "compilers/target" file, "x86" or "x86-64". An installation without the
// file is x86 (the 32-bit installations laid before the file existed).
#ifndef QUILLON_STANDIN_INSTALLATION_TARGET_H_
#define QUILLON_STANDIN_INSTALLATION_TARGET_H_

#include <string>

namespace standin {

// Sets `*x86_64` from INSTALLATION (ending in "/") + "compilers/target".
// False with `error` set when the file names anything else.
bool ReadInstallationTarget(const std::string& installation, bool* x86_64, std::string* error);

}  // namespace standin

#endif  // QUILLON_STANDIN_INSTALLATION_TARGET_H_
