#include "userlib/step2_data.h"

#include <algorithm>

#include "core/settings.h"

char* gAsmBuffer = nullptr;
int32_t gAsmBufferSize = 0;

OrderedList<DLLFunction> LL_DLLFunctions;
std::vector<FunctionEntry> LL_FunctionsList;
std::vector<std::string> LL_DLLUsed;
std::vector<std::string> LL_ImportUsed;
std::vector<std::string> LL_LibUsed;
OrderedList<ProcLine> LL_ProcLines;
std::vector<ProcLabel> LL_ProcLabels;
std::vector<std::string> LL_Symbols;
std::vector<std::string> LL_MainLabels;

void ClearStep2Lists() {
  LL_DLLFunctions.Clear();
  LL_FunctionsList.clear();
  LL_DLLUsed.clear();
  LL_ImportUsed.clear();
  LL_LibUsed.clear();
  LL_ProcLines.Clear();
  LL_ProcLabels.clear();
  LL_Symbols.clear();
  LL_MainLabels.clear();
}

std::string LibraryPrefix() {
  std::string prefix = gProject.sLibName;
  std::replace(prefix.begin(), prefix.end(), ' ', '_');
  return prefix;
}

std::string PublicSymbol(const DLLFunction& function) {
  if (function.IsDLL == 1) return "PB_" + function.FuncName;
  return LibraryPrefix() + "_" + function.FuncName;
}
