// The catalogue of the installed PureBasic libraries (the analysis's
// `catalogue`): which library file lists which function. Built once per build from the
// installation's library folders, sorted by name ignoring case, and looked up
// by bisection for every external symbol of the compiled code.
#ifndef QUILLON_USERLIB_FUNCTION_CATALOGUE_H_
#define QUILLON_USERLIB_FUNCTION_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/build.h"
#include "userlib/step2_data.h"

// Reads tools.purebasic_dir + "purelibraries/", its "linux/" folder and its
// "userlibraries/" folder into the analysis's catalogue and sorts it
// (stably, by name ignoring case). Does nothing when the catalogue already has elements.
void Quillon_Userlib_Step2_CreateFunctionsList(Build& build);

// Appends to `catalogue` the function names of one standard or user library file. A file
// that cannot be read, lacks the tags or ends early adds nothing, or the
// names read before the end.
void ReadLibraryFile(std::vector<FunctionEntry>& catalogue, const std::string& path);

// Appends the names of one platform library file. Returns -1 when the file
// cannot be read or is empty, and also when the reading stops at a name
// followed by two bytes or fewer, which is how every file ends (the names
// read stay); 0 would mean it ran out between names. Callers do not use it.
int32_t ReadPlatformLibraryFile(std::vector<FunctionEntry>& catalogue, const std::string& path);

// The two readers over bytes already in memory (what they do after reading
// the file), with `library` as the library of every element; for fuzzing.
void ReadLibraryBytes(std::vector<FunctionEntry>& catalogue, std::string_view bytes,
                      const std::string& library);
int32_t ReadPlatformLibraryBytes(std::vector<FunctionEntry>& catalogue, std::string_view bytes,
                                 const std::string& library);

// The library that lists `symbol` in `catalogue` (sorted): the symbol is trimmed, lower-cased, loses
// a leading "_", everything from the first "@" and one final "a", and is
// then searched by bisection (upper middle). Empty text when not found.
std::string FindFunctionLibrary(const std::vector<FunctionEntry>& catalogue, std::string_view symbol);

// The library of the command that `symbol` calls: FindFunctionLibrary, and
// when that finds none, the same for the name without its variant suffixes
// and chain place, since a library file lists a command once while a call
// may go to a function of its chain ("Box2" for Box with a bracket group)
// or a variant ("Box_THREAD"). Empty text when not found.
std::string FindCommandLibrary(const std::vector<FunctionEntry>& catalogue, std::string_view symbol);

#endif  // QUILLON_USERLIB_FUNCTION_CATALOGUE_H_
