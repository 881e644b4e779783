#include "userlib/step2_data.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/build.h"
#include "core/build_settings.h"

// The slot is always added at the end of the storage; only its links give it its place. In an
// empty list both neighbours are kNone, so head_ and tail_ both become 0.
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
  // Swapping with a new deque releases the blocks, which clear() may keep.
  std::deque<Slot>().swap(slots_);
  head_ = tail_ = kNone;
  count_ = 0;
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::string PublicSymbol(const Build& build, const DLLFunction& function) {
  if (function.is_dll == 1) return "PB_" + function.name;
  return LibraryPrefix(build.settings) + "_" + function.name;
}
