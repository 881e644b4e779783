#include "userlib/elf_symbols.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Little-endian fields, each read only when it lies inside the bytes.
bool Read(std::string_view bytes, uint64_t at, size_t size, uint64_t& value) {
  if (at > bytes.size() || size > bytes.size() - at) return false;
  value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return true;
}

// The zero-terminated text at `at` of a string table [start, start + size).
std::string_view TableText(std::string_view bytes, uint64_t start, uint64_t size, uint64_t at) {
  if (at >= size) return {};
  const std::string_view table = bytes.substr(start, size);
  const size_t end = table.find('\0', at);
  if (end == std::string_view::npos) return {};
  return table.substr(at, end - at);
}

constexpr unsigned kSymbolTable = 2;  // SHT_SYMTAB
constexpr unsigned kLocal = 0;        // STB_LOCAL
constexpr unsigned kUndefined = 0;    // SHN_UNDEF

}  // namespace

bool ReadObjectSymbols(std::string_view bytes, ObjectSymbols& symbols) {
  if (bytes.size() < 52 ||
      bytes.substr(0, 4) !=
          "\x7f"
          "ELF" ||
      bytes[5] != 1)
    return false;
  const bool wide = bytes[4] == 2;
  if (!wide && bytes[4] != 1) return false;
  uint64_t shoff = 0, shentsize = 0, shnum = 0;
  if (!Read(bytes, wide ? 0x28 : 0x20, wide ? 8 : 4, shoff) ||
      !Read(bytes, wide ? 0x3a : 0x2e, 2, shentsize) || !Read(bytes, wide ? 0x3c : 0x30, 2, shnum)) {
    return false;
  }
  // Offsets in a section header: type, offset, size, link, entry size.
  const uint64_t type_at = 4, offset_at = wide ? 0x18 : 0x10, size_at = wide ? 0x20 : 0x14,
                 link_at = wide ? 0x28 : 0x18, entsize_at = wide ? 0x38 : 0x24;
  const size_t word = wide ? 8 : 4;
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t header = shoff + i * shentsize;
    uint64_t type = 0, offset = 0, size = 0, link = 0, entsize = 0;
    if (!Read(bytes, header + type_at, 4, type)) return false;
    if (type != kSymbolTable) continue;
    if (!Read(bytes, header + offset_at, word, offset) || !Read(bytes, header + size_at, word, size) ||
        !Read(bytes, header + link_at, 4, link) || !Read(bytes, header + entsize_at, word, entsize) ||
        entsize == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      return false;
    }
    const uint64_t strings_header = shoff + link * shentsize;
    uint64_t strings = 0, strings_size = 0;
    if (!Read(bytes, strings_header + offset_at, word, strings) ||
        !Read(bytes, strings_header + size_at, word, strings_size) || strings > bytes.size() ||
        strings_size > bytes.size() - strings) {
      return false;
    }
    // Entry: name, then info and section index at their places per class.
    const uint64_t info_at = wide ? 4 : 12, shndx_at = wide ? 6 : 14;
    for (uint64_t entry = offset + entsize; entry + entsize <= offset + size; entry += entsize) {
      uint64_t name = 0, info = 0, shndx = 0;
      if (!Read(bytes, entry, 4, name) || !Read(bytes, entry + info_at, 1, info) ||
          !Read(bytes, entry + shndx_at, 2, shndx)) {
        return false;
      }
      if ((info >> 4) == kLocal) continue;
      const std::string_view text = TableText(bytes, strings, strings_size, name);
      if (text.empty()) continue;
      (shndx == kUndefined ? symbols.undefined : symbols.defined).emplace_back(text);
    }
  }
  return true;
}

bool ReadArchiveDefinitions(std::string_view bytes, std::vector<std::string>& names) {
  if (bytes.substr(0, 8) != "!<arch>\n") return false;
  size_t at = 8;
  bool indexed = false;
  while (at + 60 <= bytes.size()) {
    const std::string_view header = bytes.substr(at, 60);
    const std::string size_text(header.substr(48, 10));
    char* end = nullptr;
    const unsigned long long size = std::strtoull(size_text.c_str(), &end, 10);
    if (end == size_text.c_str() || size > bytes.size() - at - 60) break;
    const std::string_view body = bytes.substr(at + 60, static_cast<size_t>(size));
    const std::string_view member = header.substr(0, 16);
    if (member.substr(0, 2) == "/ ") {
      // The symbol index: a big-endian count, the offsets, then the names.
      if (body.size() >= 4) {
        const uint32_t count = (static_cast<uint32_t>(static_cast<unsigned char>(body[0])) << 24) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(body[1])) << 16) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(body[2])) << 8) |
                               static_cast<uint32_t>(static_cast<unsigned char>(body[3]));
        size_t text = 4 + static_cast<size_t>(count) * 4;
        for (uint32_t k = 0; k < count && text < body.size(); ++k) {
          const size_t zero = body.find('\0', text);
          if (zero == std::string_view::npos) break;
          names.emplace_back(body.substr(text, zero - text));
          text = zero + 1;
        }
        indexed = true;
      }
    } else if (!indexed && member.substr(0, 2) != "//") {
      ObjectSymbols symbols;
      if (ReadObjectSymbols(body, symbols)) {
        for (std::string& name : symbols.defined) names.push_back(std::move(name));
      }
    }
    at += 60 + static_cast<size_t>(size) + (size % 2);
  }
  return true;
}
