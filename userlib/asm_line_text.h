// The text of a code line, a label or a short field of Step 2's tables, in
// eight bytes.
#ifndef QUILLON_USERLIB_ASM_LINE_TEXT_H_
#define QUILLON_USERLIB_ASM_LINE_TEXT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// The text of one code line or label: the compiler's line as a place in the
// loaded assembly (no copy of it is made), or a text of its own once the
// line is made or rewritten. Eight bytes, since a large program has millions
// of code lines: a place is kept as the line's address and length (low bit
// set); a text of its own of up to seven bytes in the eight bytes themselves
// (the low byte holds its length and the second bit), a longer one as the
// address of a block holding its length and its bytes (0 for the empty
// text). A place does not outlive the assembly: its holder detaches it
// (gives it a text of its own) before the assembly goes. A view of a short
// text of its own lies in the object itself: it goes when the object moves.
class AsmLineText {
 public:
  AsmLineText() = default;
  AsmLineText(std::string_view text) { word_ = Own(text); }
  AsmLineText(const std::string& text) : AsmLineText(std::string_view(text)) {}
  AsmLineText(const char* text) : AsmLineText(std::string_view(text)) {}
  // A place in `assembly` when `text` lies there and a place can say where
  // and how long (else a copy).
  static AsmLineText InAssembly(std::string_view text, std::string_view assembly) {
    AsmLineText line;
    const uintptr_t address = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t start = reinterpret_cast<uintptr_t>(assembly.data());
    if (!assembly.empty() && address >= start && address - start <= assembly.size() &&
        text.size() <= assembly.size() - (address - start) && text.size() <= kPlaceMaxSize &&
        address <= kPlaceMaxAddress) {
      line.word_ =
          (static_cast<uint64_t>(text.size()) << kPlaceSizeShift) | (static_cast<uint64_t>(address) << 1) | 1;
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
  // True while the text is a place in the assembly.
  bool IsPlace() const { return (word_ & 1) != 0; }

  std::string_view view() const {
    if (IsPlace()) {
      return std::string_view(
          reinterpret_cast<const char*>(static_cast<uintptr_t>((word_ >> 1) & kPlaceMaxAddress)),
          static_cast<size_t>(word_ >> kPlaceSizeShift));
    }
    if (word_ == 0) return {};
    if (IsShort()) {
      return std::string_view(reinterpret_cast<const char*>(&word_) + 1,
                              static_cast<size_t>((word_ >> 2) & 7));
    }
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
  friend std::string operator+(const std::string& a, const AsmLineText& b) {
    return a + std::string(b.view());
  }
  friend std::string operator+(std::string&& a, const AsmLineText& b) {
    return std::move(a.append(b.view()));
  }
  friend std::string operator+(const char* a, const AsmLineText& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const AsmLineText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const AsmLineText& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const AsmLineText& line) { return out << line.view(); }

  // A place holds an address of 47 bits (every user-space address of
  // x86-64) and a length of 16 bits; longer lines are copied.
  static constexpr uint64_t kPlaceMaxAddress = (uint64_t{1} << 47) - 1;
  static constexpr size_t kPlaceMaxSize = 0xffff;

 private:
  static constexpr int kPlaceSizeShift = 48;
  static constexpr size_t kShortMaxSize = 7;
  static_assert(std::endian::native == std::endian::little, "a short text follows the low byte");
  // Neither a place (low bit) nor a block's address (aligned).
  bool IsShort() const { return (word_ & 3) == 2; }
  static uint64_t Own(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() <= kShortMaxSize) {
      uint64_t word = 0;
      std::char_traits<char>::copy(reinterpret_cast<char*>(&word) + 1, text.data(), text.size());
      return word | (static_cast<uint64_t>(text.size()) << 2) | 2;
    }
    const uint32_t size = static_cast<uint32_t>(text.size());
    char* block = new char[sizeof size + text.size()];
    std::char_traits<char>::copy(block, reinterpret_cast<const char*>(&size), sizeof size);
    std::char_traits<char>::copy(block + sizeof size, text.data(), text.size());
    return reinterpret_cast<uint64_t>(block);
  }
  void Free() {
    if (!IsPlace() && !IsShort() && word_ != 0) delete[] reinterpret_cast<char*>(word_);
    word_ = 0;
  }

  uint64_t word_ = 0;
};
static_assert(sizeof(AsmLineText) == 8);
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 4, "a block's address leaves the two low bits clear");

#endif  // QUILLON_USERLIB_ASM_LINE_TEXT_H_
