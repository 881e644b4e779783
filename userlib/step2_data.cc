#include "userlib/step2_data.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <unordered_set>

#include "core/build.h"

char* gAsmBuffer = nullptr;
int32_t gAsmBufferSize = 0;

OrderedList<DLLFunction> LL_DLLFunctions;
std::vector<FunctionEntry> LL_FunctionsList;
std::vector<std::string> LL_DLLUsed;
std::vector<std::string> LL_ImportUsed;
std::vector<std::string> LL_LibUsed;
namespace {

struct NamePool {
  std::unordered_set<std::string> names;
  const std::string* last = nullptr;
};

NamePool& ProcLineNames() {
  static NamePool pool;
  return pool;
}

}  // namespace

ProcLineList LL_ProcLines;

ProcLineList::iterator ProcLineList::insert(iterator at, ProcLine line) {
  const uint32_t index = static_cast<uint32_t>(slots_.size());
  const uint32_t next = at.index_;
  const uint32_t previous = next == kNone ? tail_ : slots_[next].previous;
  slots_.push_back(Slot{std::move(line), previous, next});
  (previous == kNone ? head_ : slots_[previous].next) = index;
  (next == kNone ? tail_ : slots_[next].previous) = index;
  ++count_;
  return iterator(this, index);
}

void ProcLineList::Clear() {
  std::deque<Slot>().swap(slots_);
  head_ = tail_ = kNone;
  count_ = 0;
}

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
  ProcLineNames() = NamePool();
  LL_ProcLabels.clear();
  LL_Symbols.clear();
  LL_MainLabels.clear();
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::string LibraryPrefix(const Build& build) {
  std::string prefix = build.settings.library_name;
  std::replace(prefix.begin(), prefix.end(), ' ', '_');
  return prefix;
}

std::string PublicSymbol(const Build& build, const DLLFunction& function) {
  if (function.IsDLL == 1) return "PB_" + function.FuncName;
  return LibraryPrefix(build) + "_" + function.FuncName;
}
