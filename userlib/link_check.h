// The check that ends Step 3: the library's objects taken together must
// leave no symbol undefined that nothing will define when a program links
// the library. What may stay undefined: what another object of the library
// defines, what the compiler's header imports (its "extrn" lines: the
// runtime, the C library, imported functions), the runtime routine the init
// function calls, and what the installation's libraries define (the names
// of its library files, the objects of its archives).
#ifndef QUILLON_USERLIB_LINK_CHECK_H_
#define QUILLON_USERLIB_LINK_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/build.h"

// 0 when every object's undefined symbols are accounted for, else
// kResultSymbolUndefined with build.error_detail naming each file and symbol
// (the first ones when there are many). Objects that cannot be read as ELF
// are not checked.
int32_t Quillon_Userlib_Step3_CheckLinks(Build& build);

// The names the archives of the installation at `purebasic_path` (ending in
// "/") define: the archives in "runtime/" and the libraries of
// "purelibraries/", its platform and user-library folders, also an archive
// held inside a library file.
std::vector<std::string> InstallationDefinitions(const std::string& purebasic_path);

#endif  // QUILLON_USERLIB_LINK_CHECK_H_
