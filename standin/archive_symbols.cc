/*
 * Parses `ar` archives and ELF objects held in strings and collects the names of the symbols each
 * object defines. ReadArchiveMembers walks the member headers, works out each member's name and
 * hands its bytes to ReadElfDefinedSymbols, which finds the symbol table through the section
 * headers. Offsets and sizes from the input are checked against the data before use, mostly by
 * subtracting from the known size, so that a huge value cannot wrap round. No state is kept
 * between calls; a failure returns false with a text in `error`.
 */
#include "standin/archive_symbols.h"

#include <cstdint>
#include <cstdlib>

namespace standin {
namespace {

// Little-endian read that starts from the highest byte: 34 12 (hex) gives 0x1234. It does not
// check the range, so callers must have done so.
uint64_t Get(const std::string& s, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Reads a field of `width` bytes at `at`, or fails when it lies outside `s`.
bool Field(const std::string& s, uint64_t at, int width, uint64_t* v) {
  // Written as a subtraction because at + width could wrap round for an offset near the top of the
  // range.
  if (at > s.size() || s.size() - at < static_cast<uint64_t>(width)) return false;
  *v = Get(s, static_cast<size_t>(at), width);
  return true;
}

// Accepts blanks around the digits but not between them: "60        " gives 60, while "6 0" and a
// blank field fail. On failure *v is left as it was.
bool ParseDecimal(const std::string& text, uint64_t* v) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.find_last_not_of(' ');
  if (i >= text.size() || end == std::string::npos) return false;
  uint64_t r = 0;
  for (; i <= end; ++i) {
    // The bound is tested before multiplying, so r * 10 + 9 still fits in 64 bits.
    if (text[i] < '0' || text[i] > '9' || r > (UINT64_MAX - 9) / 10) return false;
    r = r * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *v = r;
  return true;
}

}  // namespace

bool ReadElfDefinedSymbols(const std::string& o, std::vector<std::string>* symbols, bool* is_elf,
                           std::string* error) {
  symbols->clear();
  *is_elf = o.size() >= 16 && o.compare(0, 4, "\x7f" "ELF") == 0 && o[5] == 1 &&
            (o[4] == 1 || o[4] == 2);
  // Not an error: archives may hold other files, such as texts, which simply define no symbols.
  if (!*is_elf) return true;
  const bool wide = o[4] == 2;
  const int addr = wide ? 8 : 4;
  uint64_t shoff, shentsize, shnum;
  // The field positions differ because addresses and offsets take 8 bytes in ELF64 and 4 in ELF32.
  // The 16 bytes tested above do not cover these fields, hence the checked reads.
  if (!Field(o, wide ? 40 : 32, addr, &shoff) || !Field(o, wide ? 58 : 46, 2, &shentsize) ||
      !Field(o, wide ? 60 : 48, 2, &shnum)) {
    *error = "ELF header cut short";
    return false;
  }
  const uint64_t min_entsize = wide ? 64 : 40;
  if (shnum == 0) return true;
  // With shoff inside the object, and index and entry size both 16-bit values, the header position
  // computed below cannot overflow.
  if (shoff > o.size()) {
    *error = "ELF section headers outside the object";
    return false;
  }
  if (shentsize < min_entsize) {
    *error = "bad ELF section header size";
    return false;
  }
  // Reads the needed fields of one section header; false means that a field lies outside the
  // object.
  auto section = [&](uint64_t index, uint64_t* type, uint64_t* offset, uint64_t* size,
                     uint64_t* link, uint64_t* entsize) {
    uint64_t h = shoff + index * shentsize;
    return Field(o, h + 4, 4, type) && Field(o, h + (wide ? 24 : 16), addr, offset) &&
           Field(o, h + (wide ? 32 : 20), addr, size) && Field(o, h + (wide ? 40 : 24), 4, link) &&
           Field(o, h + (wide ? 56 : 36), addr, entsize);
  };
  for (uint64_t i = 0; i < shnum; ++i) {
    uint64_t type, offset, size, link, entsize;
    if (!section(i, &type, &offset, &size, &link, &entsize)) {
      *error = "ELF section headers cut short";
      return false;
    }
    if (type != 2) continue;  // SHT_SYMTAB
    const uint64_t symsize = wide ? 24 : 16;
    uint64_t stype, stroff, strsize, slink, sent;
    // `link` is the index of the string table that holds the symbol names. Once both ranges are
    // known to lie inside the object, the loop below can use Get without further checks.
    if (link >= shnum || !section(link, &stype, &stroff, &strsize, &slink, &sent) ||
        stroff > o.size() || o.size() - stroff < strsize || offset > o.size() ||
        o.size() - offset < size) {
      *error = "ELF symbol table outside the object";
      return false;
    }
    // A partial entry at the end is ignored: 40 bytes of 16-byte entries give two symbols.
    for (uint64_t s = offset; s + symsize <= offset + size; s += symsize) {
      uint64_t name = Get(o, s, 4);
      uint8_t info = static_cast<uint8_t>(o[s + (wide ? 4 : 12)]);
      uint64_t shndx = Get(o, s + (wide ? 6 : 14), 2);
      int bind = info >> 4;
      // Section index 0 marks a symbol the object only refers to. The binding is the upper half of
      // the info byte: 1 is global, 2 weak and 10 GNU unique; local symbols are passed over.
      if (shndx == 0 || (bind != 1 && bind != 2 && bind != 10)) continue;
      if (name >= strsize) {
        *error = "ELF symbol name outside its string table";
        return false;
      }
      size_t start = static_cast<size_t>(stroff + name);
      size_t end = o.find('\0', start);
      // The terminating zero must lie within the string table itself, not merely somewhere later
      // in the object.
      if (end == std::string::npos || end >= stroff + strsize) {
        *error = "ELF symbol name not terminated";
        return false;
      }
      symbols->push_back(o.substr(start, end - start));
    }
  }
  return true;
}

bool ReadArchiveMembers(const std::string& a, std::vector<ArchiveMember>* members,
                        std::string* error) {
  members->clear();
  if (a.compare(0, 8, "!<arch>\n") != 0) {
    *error = a.compare(0, 8, "!<thin>\n") == 0 ? "thin archives are not supported"
                                               : "not an ar archive";
    return false;
  }
  std::string long_names;
  size_t p = 8;
  while (p < a.size()) {
    // A member header is 60 bytes long and ends in a backquote and a newline.
    if (a.size() - p < 60 || a.compare(p + 58, 2, "`\n") != 0) {
      *error = "archive member header damaged at byte " + std::to_string(p);
      return false;
    }
    std::string name = a.substr(p, 16);
    uint64_t size;
    if (!ParseDecimal(a.substr(p + 48, 10), &size) || size > a.size() - p - 60) {
      *error = "archive member size damaged at byte " + std::to_string(p);
      return false;
    }
    size_t data = p + 60;
    std::string body = a.substr(data, static_cast<size_t>(size));
    // Members start at even offsets, so 13 bytes of data are followed by one byte of padding. If
    // that byte is absent at the end of the archive, p passes the end and the loop stops.
    p = data + static_cast<size_t>(size) + (size & 1);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (name == "/" || name == "/SYM64/" || name == "__.SYMDEF" || name == "__.SYMDEF SORTED")
      continue;
    if (name == "//") {
      // The name table has to come before the members that refer to it; until then a long name is
      // refused as damaged.
      long_names = body;
      continue;
    }
    // GNU long name: "/12" means the text from byte 12 of the name table up to the newline.
    if (name.size() > 1 && name[0] == '/' && name[1] >= '0' && name[1] <= '9') {
      uint64_t at;
      if (!ParseDecimal(name.substr(1), &at) || at >= long_names.size()) {
        *error = "archive long member name damaged";
        return false;
      }
      size_t end = long_names.find('\n', static_cast<size_t>(at));
      name = long_names.substr(static_cast<size_t>(at),
                               end == std::string::npos ? std::string::npos : end - at);
    } else if (name.compare(0, 3, "#1/") == 0) {
      uint64_t len;
      if (!ParseDecimal(name.substr(3), &len) || len > body.size()) {
        *error = "archive long member name damaged";
        return false;
      }
      // BSD long name: "#1/20" means that the first 20 bytes of the data are the name, perhaps
      // padded with zeros. They are cut off so that the object starts at byte 0 of `body`.
      name = body.substr(0, static_cast<size_t>(len));
      name = name.substr(0, name.find('\0'));
      body.erase(0, static_cast<size_t>(len));
    }
    // GNU archives end names with "/", both in the header and in the name table.
    if (!name.empty() && name.back() == '/') name.pop_back();
    ArchiveMember m;
    m.name = name;
    std::string why;
    // One damaged object fails the whole archive; members read before it stay in the vector.
    if (!ReadElfDefinedSymbols(body, &m.defined, &m.elf, &why)) {
      *error = "member " + name + ": " + why;
      return false;
    }
    // m.elf is tested first because a member that is not ELF may be shorter than five bytes.
    m.elf64 = m.elf && body[4] == 2;
    members->push_back(std::move(m));
  }
  return true;
}

}  // namespace standin
