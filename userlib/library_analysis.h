// What Step 2 of a user-library build makes of the compiler's assembly, as
// one value the build holds: the loaded assembly, the library catalogue, the
// function table, the inventories of the libraries used, every procedure's
// code lines and labels, the names a file declares, and what is read once
// per assembly (its shared data, its symbol model). The analysis fills it;
// the function-file writers, the descriptor and the later steps read it.
// Each build has its own (core's Build only names it), so that a second
// build never sees the first one's tables.
#ifndef QUILLON_USERLIB_LIBRARY_ANALYSIS_H_
#define QUILLON_USERLIB_LIBRARY_ANALYSIS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/build.h"
#include "userlib/ordered_list.h"
#include "userlib/step2_data.h"

struct SharedCode;
struct AsmSymbolModel;

struct LibraryAnalysis {
  LibraryAnalysis();
  ~LibraryAnalysis();
  LibraryAnalysis(const LibraryAnalysis&) = delete;
  LibraryAnalysis& operator=(const LibraryAnalysis&) = delete;

  // The assembly "purebasic.asm" as loaded, byte for byte, no terminator
  // (empty when none is).
  std::string_view assembly() const { return {assembly_block_, assembly_size_}; }
  const char* assembly_data() const { return assembly_block_; }
  int32_t assembly_size() const { return static_cast<int32_t>(assembly_size_); }
  // Takes `block` (from malloc, `size` bytes) as the loaded assembly in
  // place of the one before, which is released.
  void SetAssembly(char* block, size_t size);
  // Frees the loaded assembly; the code lines and labels that refer to it
  // get texts of their own first. What was read from it is forgotten.
  void ReleaseAssembly();

  // The function table: one element per procedure (and the init and
  // shared entries), in the order the files are written.
  OrderedList<DLLFunction> functions;
  // Which installed library file lists which function, sorted by name.
  std::vector<FunctionEntry> catalogue;
  // The shared libraries, imports and PureBasic libraries the program uses.
  std::vector<std::string> dlls_used;
  std::vector<std::string> imports_used;
  std::vector<std::string> libs_used;
  // The one copy of each procedure name the code lines and labels refer to.
  ProcNamePool proc_names;
  // Every procedure's code lines, in file order.
  ProcLineList proc_lines;
  // The local labels of the procedures, sorted by label.
  std::vector<ProcLabel> proc_labels;
  // The names the file being written declares (sorted ignoring case).
  std::vector<std::string> symbols;
  // The labels that the main program's code defines (outside every
  // procedure block, in a code section), without their ":", in file order.
  std::vector<std::string> main_labels;

  // Read from the loaded assembly the first time they are asked for
  // (shared_code.h, symbol_model.h); forgotten with the assembly.
  std::unique_ptr<SharedCode> shared_code;
  std::unique_ptr<AsmSymbolModel> symbol_model;

 private:
  char* assembly_block_ = nullptr;
  size_t assembly_size_ = 0;
};

// The analysis of `build`, made empty the first time it is asked for.
LibraryAnalysis& Analysis(Build& build);
// The analysis of `build`; an empty one when it has none yet.
const LibraryAnalysis& Analysis(const Build& build);

// Forgets the analysis of `build` (its next use starts from an empty one).
void ResetAnalysis(Build& build);

#endif  // QUILLON_USERLIB_LIBRARY_ANALYSIS_H_
