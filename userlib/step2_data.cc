#include "userlib/step2_data.h"

#include <algorithm>
#include <unordered_set>

#include "core/settings.h"

char* gAsmBuffer = nullptr;
int32_t gAsmBufferSize = 0;

OrderedList<DLLFunction> LL_DLLFunctions;
std::vector<FunctionEntry> LL_FunctionsList;
std::vector<std::string> LL_DLLUsed;
std::vector<std::string> LL_ImportUsed;
std::vector<std::string> LL_LibUsed;
namespace {

// Where the nodes of LL_ProcLines come from: handed out one after the other
// with no bookkeeping of their own, and given back all at once.
std::pmr::monotonic_buffer_resource& ProcLinePool() {
  static std::pmr::monotonic_buffer_resource pool(1 << 20);
  return pool;
}

struct NamePool {
  std::unordered_set<std::string> names;
  const std::string* last = nullptr;
};

NamePool& ProcLineNames() {
  static NamePool pool;
  return pool;
}

}  // namespace

ProcLineList LL_ProcLines{std::pmr::polymorphic_allocator<ProcLine>(&ProcLinePool())};

const std::string& ProcLineName(std::string_view name) {
  // The lines of one procedure follow one another: the last name serves
  // most of them without a look-up.
  NamePool& pool = ProcLineNames();
  if (pool.last != nullptr && *pool.last == name) return *pool.last;
  pool.last = &*pool.names.emplace(name).first;
  return *pool.last;
}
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
  ProcLinePool().release();
  ProcLineNames() = NamePool();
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
