// What Step 2 of a user-library build reads and produces: the loaded
// assembly, the library catalogue, the function table and the inventories.
// Filled by one build on one thread; emptied at the next build start.
#ifndef QUILLON_USERLIB_STEP2_DATA_H_
#define QUILLON_USERLIB_STEP2_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/ordered_list.h"

// One procedure of the user's source (or the init and shared entries).
struct DLLFunction {
  std::string FuncName;
  std::string FuncRetType;
  std::string FuncDesc;
  std::string CallingConvention;
  std::string Params;
  std::string ParamsClean;
  int32_t NbParams = 0;
  std::string ParamsRetType;
  std::string FuncFlags;
  int8_t InDescFile = 0;
  std::string AsmCode;
  int8_t IsDLL = 0;
  std::string AsmLabel;
};

// Which installed library file lists which function.
struct FunctionEntry {
  std::string Name;
  std::string Library;
};

struct ProcLine {
  std::string FuncName;
  std::string Line;
};

struct ProcLabel {
  std::string FuncName;
  std::string Label;
};

// The assembly "purebasic.asm" as loaded, byte for byte, no terminator.
extern char* gAsmBuffer;
extern int32_t gAsmBufferSize;

extern OrderedList<DLLFunction> LL_DLLFunctions;
extern std::vector<FunctionEntry> LL_FunctionsList;
extern std::vector<std::string> LL_DLLUsed;
extern std::vector<std::string> LL_ImportUsed;
extern std::vector<std::string> LL_LibUsed;
extern OrderedList<ProcLine> LL_ProcLines;
extern std::vector<ProcLabel> LL_ProcLabels;
extern std::vector<std::string> LL_Symbols;
// The labels that the main program's code defines (outside every procedure
// block, in a code section), without their ":", in file order.
extern std::vector<std::string> LL_MainLabels;

// Empties the lists that Step 2 fills (the build start does this).
void ClearStep2Lists();

// sLibName with every blank replaced by "_".
std::string LibraryPrefix();

// "PB_" + FuncName when exported, library prefix + "_" + FuncName otherwise.
std::string PublicSymbol(const DLLFunction& function);

#endif  // QUILLON_USERLIB_STEP2_DATA_H_
