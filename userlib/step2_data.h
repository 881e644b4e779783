// What Step 2 of a user-library build reads and produces: the loaded
// assembly, the library catalogue, the function table and the inventories.
// Filled by one build on one thread; emptied at the next build start.
#ifndef QUILLON_USERLIB_STEP2_DATA_H_
#define QUILLON_USERLIB_STEP2_DATA_H_

#include <cstdint>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>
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

// The text of one code line: the compiler's line as a view into the loaded
// assembly (no copy of it is made), or a text of its own once the line is
// made or rewritten. Sixteen bytes, since a large program has millions of
// code lines.
class AsmLineText {
 public:
  AsmLineText() = default;
  AsmLineText(const std::string& text) { Own(text); }
  AsmLineText(const char* text) { Own(text); }
  // A view of bytes that outlive the line (the assembly block).
  static AsmLineText View(std::string_view text) {
    AsmLineText line;
    line.data_ = text.data();
    line.size_ = static_cast<uint32_t>(text.size());
    return line;
  }
  AsmLineText(const AsmLineText& other) {
    if (other.owned_) {
      Own(other.view());
    } else {
      data_ = other.data_, size_ = other.size_;
    }
  }
  AsmLineText(AsmLineText&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    other.Forget();
  }
  AsmLineText& operator=(const AsmLineText& other) {
    if (this != &other) *this = AsmLineText(other);
    return *this;
  }
  AsmLineText& operator=(AsmLineText&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = other.data_, size_ = other.size_, owned_ = other.owned_;
      other.Forget();
    }
    return *this;
  }
  AsmLineText& operator=(std::string_view text) {
    AsmLineText copy;
    copy.Own(text);
    return *this = std::move(copy);
  }
  AsmLineText& operator=(const std::string& text) { return *this = std::string_view(text); }
  AsmLineText& operator=(const char* text) { return *this = std::string_view(text); }
  ~AsmLineText() { Free(); }

  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t find(std::string_view part, size_t from = 0) const { return view().find(part, from); }
  size_t find(char c, size_t from = 0) const { return view().find(c, from); }

  friend bool operator==(const AsmLineText& a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const AsmLineText& b) { return a + std::string(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const AsmLineText& line) { return out << line.view(); }

 private:
  void Own(std::string_view text) {
    char* copy = new char[text.size() + 1];
    text.copy(copy, text.size());
    copy[text.size()] = '\0';
    data_ = copy;
    size_ = static_cast<uint32_t>(text.size());
    owned_ = true;
  }
  void Free() {
    if (owned_) delete[] data_;
    Forget();
  }
  void Forget() {
    data_ = "";
    size_ = 0;
    owned_ = false;
  }

  const char* data_ = "";
  uint32_t size_ = 0;
  bool owned_ = false;
};

// The one copy of a procedure name that the code lines refer to (names are
// kept until ClearStep2Lists).
const std::string& ProcLineName(std::string_view name);

// One code line of a procedure. Its name refers to the shared copy of
// ProcLineName rather than holding a copy of its own.
struct ProcLine {
  ProcLine(std::string_view func_name, AsmLineText line)
      : FuncName(ProcLineName(func_name)), Line(std::move(line)) {}
  ProcLine(std::string_view func_name, const std::string& line) : ProcLine(func_name, AsmLineText(line)) {}
  ProcLine(std::string_view func_name, const char* line) : ProcLine(func_name, AsmLineText(line)) {}
  const std::string& FuncName;
  AsmLineText Line;
};

// The code lines of a build, whose nodes come from a pool that is released
// as a whole by ClearStep2Lists.
using ProcLineList = OrderedList<ProcLine, std::pmr::polymorphic_allocator<ProcLine>>;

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
extern ProcLineList LL_ProcLines;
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
