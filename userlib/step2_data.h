// What Step 2 of a user-library build reads and produces: the loaded
// assembly, the library catalogue, the function table and the inventories.
// Filled by one build on one thread; emptied at the next build start.
#ifndef QUILLON_USERLIB_STEP2_DATA_H_
#define QUILLON_USERLIB_STEP2_DATA_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ordered_list.h"
#include "core/build.h"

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
  // A command's bracket groups, one for each further place of its chain
  // (", [Long, Long]" and "[w, h]"), which its own procedure does not take.
  std::string ChainTypes;
  std::string ChainClean;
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

// The assembly "purebasic.asm" as loaded, byte for byte, no terminator.
extern char* gAsmBuffer;
extern int32_t gAsmBufferSize;

// The text of one code line or label: the compiler's line as a place in the
// loaded assembly (no copy of it is made), or a text of its own once the
// line is made or rewritten. Eight bytes, since a large program has millions
// of code lines: a place is kept as offset and length in gAsmBuffer (low bit
// set), a text of its own as the address of a block holding its length and
// its bytes (0 for the empty text).
class AsmLineText {
 public:
  AsmLineText() = default;
  AsmLineText(std::string_view text) { word_ = Own(text); }
  AsmLineText(const std::string& text) : AsmLineText(std::string_view(text)) {}
  AsmLineText(const char* text) : AsmLineText(std::string_view(text)) {}
  // A place in gAsmBuffer when `text` lies there, a copy otherwise.
  static AsmLineText InAssembly(std::string_view text) {
    AsmLineText line;
    const char* start = gAsmBuffer;
    if (start != nullptr && text.data() >= start && text.data() + text.size() <= start + gAsmBufferSize) {
      const uint64_t offset = static_cast<uint64_t>(text.data() - start);
      line.word_ = (static_cast<uint64_t>(text.size()) << 32) | (offset << 1) | 1;
    } else {
      line.word_ = Own(text);
    }
    return line;
  }
  AsmLineText(const AsmLineText& other) : word_(other.IsPlace() ? other.word_ : Own(other.view())) {}
  AsmLineText(AsmLineText&& other) noexcept : word_(other.word_) { other.word_ = 0; }
  AsmLineText& operator=(const AsmLineText& other) {
    if (this != &other) *this = AsmLineText(other);
    return *this;
  }
  AsmLineText& operator=(AsmLineText&& other) noexcept {
    if (this != &other) {
      Free();
      word_ = other.word_;
      other.word_ = 0;
    }
    return *this;
  }
  ~AsmLineText() { Free(); }

  // A text of its own from now on (before the assembly block goes away).
  void Detach() {
    if (IsPlace()) word_ = Own(view());
  }

  std::string_view view() const {
    if (IsPlace()) {
      return std::string_view(gAsmBuffer + ((word_ >> 1) & 0x7fffffffu), static_cast<size_t>(word_ >> 32));
    }
    if (word_ == 0) return {};
    const char* block = reinterpret_cast<const char*>(word_);
    uint32_t size;
    std::char_traits<char>::copy(reinterpret_cast<char*>(&size), block, sizeof size);
    return std::string_view(block + sizeof size, size);
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  size_t find(std::string_view part, size_t from = 0) const { return view().find(part, from); }
  size_t find(char c, size_t from = 0) const { return view().find(c, from); }

  friend bool operator==(const AsmLineText& a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const AsmLineText& b) { return a + std::string(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const AsmLineText& line) { return out << line.view(); }

 private:
  bool IsPlace() const { return (word_ & 1) != 0; }
  static uint64_t Own(std::string_view text) {
    if (text.empty()) return 0;
    const uint32_t size = static_cast<uint32_t>(text.size());
    char* block = new char[sizeof size + text.size()];
    std::char_traits<char>::copy(block, reinterpret_cast<const char*>(&size), sizeof size);
    std::char_traits<char>::copy(block + sizeof size, text.data(), text.size());
    return reinterpret_cast<uint64_t>(block);
  }
  void Free() {
    if (!IsPlace() && word_ != 0) delete[] reinterpret_cast<char*>(word_);
    word_ = 0;
  }

  uint64_t word_ = 0;
};

// The one copy of a procedure name that the code lines refer to (names are
// kept until ClearStep2Lists).
const std::string& ProcLineName(std::string_view name);

// One code line of a procedure. Its name refers to the shared copy of
// ProcLineName rather than holding a copy of its own.
struct ProcLine {
  ProcLine(std::string_view func_name, AsmLineText line)
      : FuncName(ProcLineName(func_name)), Line(std::move(line)) {}
  const std::string& FuncName;
  AsmLineText Line;
};

// The code lines of a build in their order, as a list: iterators and
// references stay valid while lines are inserted anywhere. The lines sit in
// blocks with two 32-bit links each rather than in nodes of their own, since
// a large program has millions of them.
class ProcLineList {
 public:
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = ProcLine;
    using difference_type = std::ptrdiff_t;
    using pointer = ProcLine*;
    using reference = ProcLine&;

    iterator() = default;
    ProcLine& operator*() const { return list_->slots_[index_].line; }
    ProcLine* operator->() const { return &**this; }
    iterator& operator++() {
      index_ = list_->slots_[index_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Going back from end() reaches the last line.
    iterator& operator--() {
      index_ = index_ == kNone ? list_->tail_ : list_->slots_[index_].previous;
      return *this;
    }
    iterator operator--(int) {
      iterator before = *this;
      --*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class ProcLineList;
    iterator(ProcLineList* list, uint32_t index) : list_(list), index_(index) {}
    ProcLineList* list_ = nullptr;
    uint32_t index_ = kNone;
  };
  using const_iterator = iterator;
  using List = ProcLineList;

  iterator begin() { return iterator(this, head_); }
  iterator end() { return iterator(this, kNone); }
  iterator begin() const { return const_cast<ProcLineList*>(this)->begin(); }
  iterator end() const { return const_cast<ProcLineList*>(this)->end(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  ProcLine& front() { return *begin(); }
  ProcLine& back() { return *std::prev(end()); }

  // Inserts `line` before `at` and returns where it is.
  iterator insert(iterator at, ProcLine line);
  void push_front(ProcLine line) { insert(begin(), std::move(line)); }
  void AddLast(ProcLine line) { insert(end(), std::move(line)); }
  void Clear();
  ProcLineList& items() { return *this; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    ProcLine line;
    uint32_t previous;
    uint32_t next;
  };
  std::deque<Slot> slots_;  // blocks of lines that never move
  uint32_t head_ = kNone;
  uint32_t tail_ = kNone;
  size_t count_ = 0;
};

// A local label line and the procedure it was met in (the name is the
// shared copy of ProcLineName).
struct ProcLabel {
  ProcLabel(std::string_view func_name, AsmLineText label)
      : FuncName(ProcLineName(func_name)), Label(std::move(label)) {}
  std::string_view FuncName;
  AsmLineText Label;
};

extern OrderedList<DLLFunction> LL_DLLFunctions;
extern std::vector<FunctionEntry> LL_FunctionsList;
extern std::vector<std::string> LL_DLLUsed;
extern std::vector<std::string> LL_ImportUsed;
extern std::vector<std::string> LL_LibUsed;
extern ProcLineList LL_ProcLines;
extern std::vector<ProcLabel> LL_ProcLabels;
extern std::vector<std::string> LL_Symbols;
// The labels that the main program's code defines (outside every procedure
// block, in a code section), without their ":", in file order.
extern std::vector<std::string> LL_MainLabels;

// Empties the lists that Step 2 fills (the build start does this).
void ClearStep2Lists();

// Gives the memory of the tables a sub-step no longer needs back to the
// system, so that it does not add to the peak while later tables (held in
// blocks of other sizes) are made.
void ReturnFreedMemory();

// library_name with every blank replaced by "_".
std::string LibraryPrefix(const Build& build);

// "PB_" + FuncName when exported, library prefix + "_" + FuncName otherwise.
std::string PublicSymbol(const Build& build, const DLLFunction& function);

#endif  // QUILLON_USERLIB_STEP2_DATA_H_
