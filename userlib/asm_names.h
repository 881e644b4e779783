// The names on one line of FASM assembly: where a name starts and ends, the
// words that are never symbols (registers of every width, size and operator
// keywords), and renaming names in place. Quoted strings and the comment
// after ";" hold no names.
#ifndef QUILLON_USERLIB_ASM_NAMES_H_
#define QUILLON_USERLIB_ASM_NAMES_H_

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Hash of names for tables looked up with a string_view, without making a
// string of every name on a line.
struct AsmNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// A quick first test for the tables below: most names on a line
// (mnemonics, registers) are told apart from the table's names by their
// length and three of their bytes, without hashing the name or touching the
// table.
class AsmNameFilter {
 public:
  void Add(std::string_view name) { bits_.set(Key(name)); }
  bool MayHold(std::string_view name) const { return !name.empty() && bits_.test(Key(name)); }

 private:
  static size_t Key(std::string_view name) {
    if (name.empty()) return 0;
    const size_t first = static_cast<unsigned char>(name.front());
    const size_t middle = static_cast<unsigned char>(name[name.size() / 2]);
    const size_t last = static_cast<unsigned char>(name.back());
    return (name.size() * 2654435761u + first * 40503u + middle * 977u + last * 31u) & 0xFFFF;
  }
  std::bitset<65536> bits_;
};

// The bytes of the names of one table, copied one after the other into
// blocks that never move: a table of hundreds of thousands of names keeps a
// view of each rather than a string object of its own.
class AsmNameStore {
 public:
  std::string_view Keep(std::string_view name) {
    if (name.size() > kBlock / 4) {
      // A long name has a block of its own; the running block goes on.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
      name.copy(blocks_.back().get(), name.size());
      return std::string_view(blocks_.back().get(), name.size());
    }
    if (running_ == nullptr || used_ + name.size() > kBlock) {
      // Not cleared: only the bytes copied in are ever read, and a set made
      // for one file's few names would otherwise clear a whole block.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      running_ = blocks_.back().get();
      used_ = 0;
    }
    char* at = running_ + used_;
    name.copy(at, name.size());
    used_ += name.size();
    return std::string_view(at, name.size());
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* running_ = nullptr;
  size_t used_ = 0;
};

// A set of names: views of the names' bytes (kept in its store) in one
// open-addressed table, so that hundreds of thousands of names cost little
// more than their bytes.
class AsmNameSet {
 public:
  AsmNameSet() = default;
  template <typename It>
  AsmNameSet(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  // Room for `count` names without growing (and without the old table
  // beside the new one while it grows).
  void reserve(size_t count) {
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (count * 4 > size * 3) size *= 2;
    if (size == slots_.size()) return;
    Rehash(size);
  }
  // `name` is copied into the set's store.
  void insert(std::string_view name) {
    // The empty name is never contained (see the filter).
    if (name.empty() || contains(name)) return;
    Add(store_.Keep(name));
  }
  // `name`'s bytes stay where they are for as long as the set is used (a
  // view of the assembly, of another table's names): no copy is made.
  void insert_kept(std::string_view name) {
    if (name.empty() || contains(name)) return;
    Add(name);
  }
  bool contains(std::string_view name) const {
    if (!filter_.MayHold(name)) return false;
    if (!Packable(name)) {
      for (std::string_view other : unpacked_) {
        if (other == name) return true;
      }
      return false;
    }
    if (slots_.empty()) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = AsmNameHash{}(name) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return false;
      if (Unpack(slot) == name) return true;
    }
  }

 private:
  // A slot holds a name's address (47 bits, every user-space address of
  // x86-64) and length (17 bits) in eight bytes rather than a view's
  // sixteen; 0 is an empty slot (a kept name is never empty). A name that
  // does not fit (none that an assembler line holds) is kept beside.
  static constexpr int kLengthShift = 47;
  static bool Packable(std::string_view name) {
    return reinterpret_cast<uintptr_t>(name.data()) < (uint64_t{1} << kLengthShift) &&
           name.size() < (size_t{1} << (64 - kLengthShift));
  }
  static uint64_t Pack(std::string_view name) {
    return (static_cast<uint64_t>(name.size()) << kLengthShift) | reinterpret_cast<uintptr_t>(name.data());
  }
  static std::string_view Unpack(uint64_t slot) {
    return std::string_view(
        reinterpret_cast<const char*>(static_cast<uintptr_t>(slot & ((uint64_t{1} << kLengthShift) - 1))),
        static_cast<size_t>(slot >> kLengthShift));
  }
  void Add(std::string_view name) {
    filter_.Add(name);
    if (!Packable(name)) {
      unpacked_.push_back(name);
      return;
    }
    if ((count_ + 1) * 4 > slots_.size() * 3) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
    Place(Pack(name));
    ++count_;
  }
  void Place(uint64_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = AsmNameHash{}(Unpack(slot)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void Rehash(size_t size) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(size, 0);
    for (const uint64_t slot : old) {
      if (slot != 0) Place(slot);
    }
  }

  std::vector<uint64_t> slots_;  // a power of two long, at most three quarters used
  size_t count_ = 0;
  std::vector<std::string_view> unpacked_;
  AsmNameStore store_;
  AsmNameFilter filter_;
};

// Names and the texts that replace them.
class AsmNameMap {
 public:
  void emplace(std::string_view name, std::string replacement) {
    if (names_.find(name) != names_.end()) return;
    filter_.Add(name);
    names_.emplace(store_.Keep(name), std::move(replacement));
  }
  // The replacement of `name`, or nullptr.
  const std::string* Find(std::string_view name) const {
    if (!filter_.MayHold(name)) return nullptr;
    const auto found = names_.find(name);
    return found == names_.end() ? nullptr : &found->second;
  }
  bool empty() const { return names_.empty(); }

 private:
  std::unordered_map<std::string_view, std::string, AsmNameHash> names_;
  AsmNameStore store_;
  AsmNameFilter filter_;
};

// True for a byte that can be part of a name: anything but blanks, tabs,
// quotes, ";", "\" and the assembler's operator and bracket characters.
// A table, as every byte of every line of a procedure goes through it.
inline bool IsAsmNameChar(char c) {
  struct Table {
    bool name[256];
    constexpr Table() : name() {
      for (int i = 0; i < 256; ++i) name[i] = true;
      for (unsigned char x : std::string_view(" \t\r\n'\";\\`+-*/=<>()[]{}:,|&~#")) name[x] = false;
      name[0] = false;
    }
  };
  static constexpr Table kTable;
  return kTable.name[static_cast<unsigned char>(c)];
}

// Walks `line`: `name(view)` for every name in order, `text(view)` for the
// bytes between them (a quoted string, the comment, an operator; a word
// that begins with a digit is a number and goes to `text` as well).
template <typename Text, typename Name>
void WalkAsmLine(std::string_view line, Text&& text, Name&& name) {
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == ';') {
      text(line.substr(at));
      return;
    }
    if (c == '\'' || c == '"') {
      // A quote of the same kind doubled stands for itself inside a string.
      size_t end = at + 1;
      while (end < line.size()) {
        if (line[end] == c) {
          if (end + 1 < line.size() && line[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      text(line.substr(at, end - at));
      at = end;
      continue;
    }
    if (!IsAsmNameChar(c)) {
      text(line.substr(at, 1));
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && IsAsmNameChar(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    if (word[0] >= '0' && word[0] <= '9') {
      text(word);
    } else {
      name(word);
    }
    at = end;
  }
}

// Calls `visit` with every name of `line` in order.
template <typename Visit>
void ForEachAsmName(std::string_view line, Visit&& visit) {
  WalkAsmLine(line, [](std::string_view) {}, visit);
}

// True for a register name of any width (al ... r15b, eax ... rsp, st0,
// mm0, xmm15, ymm15, segment, control and debug registers) or an assembler
// keyword that stands in operands (byte, dword, ptr, mod, shl, ...), in any
// letter case.
bool IsRegisterOrKeyword(std::string_view word);

// Replaces in `line` every name that `replacement` gives a new text for
// (nullptr keeps the name); quoted strings and the comment stay as they
// are. Returns whether the line changed; a line without such a name is
// left untouched.
bool RenameAsmNames(std::string& line, const std::function<const std::string*(std::string_view)>& replacement);

// The same for the names of `names`.
bool RenameAsmNames(std::string& line, const AsmNameMap& names);

#endif  // QUILLON_USERLIB_ASM_NAMES_H_
