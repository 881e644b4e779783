// Whether the compiler's assembly and the PureBasic installation that the
// library is built for are of the same processor: 64-bit objects cannot go
// into a 32-bit installation's library (its library maker refuses them and
// its programs could not link them), nor the other way round.
#ifndef QUILLON_USERLIB_TARGET_CHECK_H_
#define QUILLON_USERLIB_TARGET_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/build.h"
#include "userlib/asm_target.h"

// The target an installation's "compilers/target" file names ("x86" or
// "x86-64", the first word of its first line), read from `file`. None when
// the file is missing or names something else: such an installation makes
// no claim and is not checked.
std::optional<AsmTarget> InstallationTargetFile(const std::string& file);

// 0 when the loaded assembly's target (its format line) agrees with the
// installation of build.settings.tools.purebasic_dir and with the installation holding
// the library maker; 40 otherwise, build.error_detail and the build log
// then saying which is which.
int32_t Quillon_Userlib_Step2_CheckTarget(Build& build);

#endif  // QUILLON_USERLIB_TARGET_CHECK_H_
