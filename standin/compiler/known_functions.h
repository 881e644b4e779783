// The functions a program may call besides its own procedures: those of the
// runtime (from the standard library table) and those of the user libraries
// installed in purelibraries/userlibraries/.
#ifndef QUILLON_STANDIN_COMPILER_KNOWN_FUNCTIONS_H_
#define QUILLON_STANDIN_COMPILER_KNOWN_FUNCTIONS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pbc {

struct KnownFunction {
  std::string name;             // as the library spells it
  std::string symbol;           // linker symbol, "PB_" + name
  std::string library;          // library file name, as the header lists it
  // standin::TypeCode, kTypeOptional and kTypeGroupStart or'ed in; each
  // bracket group adds one function to the chain (standin::ChainSymbol).
  std::vector<uint8_t> params;
  uint8_t return_type = 1;      // standin::TypeCode
  bool cdecl = false;           // the caller removes the arguments
  // On x86 the first argument comes in eax (an assembly library's command
  // without StdCall and CDecl, or one marked Assembly).
  bool first_in_eax = false;
  bool indirect = false;        // Virtual: the symbol holds the function's address
  bool available = true;        // false: listed, but the runtime lacks it
  bool user_library = false;
};

// An installed user library, for linking executables.
struct UserLibrary {
  std::string file_name;                     // as in userlibraries/
  std::string archive;                       // the embedded ar archive
  std::string object;                        // or the object of an OBJ library
  std::vector<std::string> needs;            // PureBasic libraries it names
  std::vector<std::string> init_functions;   // function names of init type
};

class FunctionCatalogue {
 public:
  // The functions of the standard library table.
  void AddStandardLibraries();
  // Reads every user library file of `dir`. Files that are not user
  // libraries are skipped; their names are returned in `skipped`.
  void AddUserLibraries(const std::string& dir, std::vector<std::string>* skipped);

  // Finds a function by name, ignoring case; nullptr when none.
  const KnownFunction* Find(const std::string& name) const;
  // Finds an installed user library by file name, ignoring case.
  const UserLibrary* FindUserLibrary(const std::string& file_name) const;

 private:
  void Add(KnownFunction f);
  std::map<std::string, KnownFunction> functions_;  // key: lower-cased name
  std::map<std::string, UserLibrary> user_libraries_;  // key: lower-cased file name
};

}  // namespace pbc

#endif  // QUILLON_STANDIN_COMPILER_KNOWN_FUNCTIONS_H_
