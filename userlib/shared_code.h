// The part of the compiled program that every function of the library
// shares: the data and bss after the main program's code (strings, float
// and double constants, structure tables, list headers, globals), the names
// it defines, and the library-unique names those get so that two libraries
// linked into one program keep their data apart.
#ifndef QUILLON_USERLIB_SHARED_CODE_H_
#define QUILLON_USERLIB_SHARED_CODE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/build.h"
#include "userlib/asm_names.h"

struct LibraryAnalysis;

// The lines of `assembly` from the first "section" line after the main
// program's code to the end, each trimmed and followed by "\n", without
// "section", "public" and "pb_public" lines (nor the data line after each
// "pb_public"), lines whose first word begins with "PB", the
// "_PB_ExecutableType" line, and the code sections that follow the data
// (procedures of the later compiler layout). The main code is the section
// whose second line is "public main" or "PureBasicStart:"; comment and empty
// lines between count for nothing when the lines right after it do not show
// it.
std::string ExtractSharedText(std::string_view assembly);

// The names that the shared text defines and its file declares public, in
// the order of a file's symbol list (labels whose name holds no "SYS",
// whatever their data holds, and the "v_" / "t_" variables that a line
// defines with a data or reservation directive of any size, such as rd, rq,
// rb or dd, or that holds "rd"); `listed` (a symbol list, emptied first)
// is left holding them too.
std::vector<std::string> CollectSharedSymbols(std::vector<std::string>& listed, const std::string& shared);

// The shared text and its names for the assembly `analysis` holds, made
// once for the function files and the shared-code file alike (the analysis
// forgets them with its assembly). Uses the analysis's symbol list.
struct SharedCode {
  std::string text;
  std::vector<std::string> names;
};
const SharedCode& SharedCodeOfTheAssembly(LibraryAnalysis& analysis);

// Library prefix + "." + name for each name (nothing when the prefix is
// empty): the names under which the library defines and uses its data.
AsmNameMap SharedRenaming(Build& build, const std::vector<std::string>& names);

// `names` renamed by `renaming` and put in a symbol list's order again.
std::vector<std::string> RenamedSymbols(const std::vector<std::string>& names,
                                        const AsmNameMap& renaming);

// Every line of `text` (lines ended by "\n") with the names of `renaming`
// replaced.
std::string RenameInLines(const std::string& text, const AsmNameMap& renaming);

#endif  // QUILLON_USERLIB_SHARED_CODE_H_
