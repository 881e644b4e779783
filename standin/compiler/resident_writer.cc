#include "standin/compiler/resident_writer.h"

#include <cstdint>
#include <map>

#include "standin/compiler/lexer.h"

namespace pbc {
namespace {

void U8(std::string* out, uint32_t v) { out->push_back(static_cast<char>(v & 0xFF)); }
void U16(std::string* out, uint32_t v) {
  U8(out, v);
  U8(out, v >> 8);
}
void U32(std::string* out, uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}
void I64(std::string* out, int64_t v) {
  // Going through unsigned makes the shift well defined for negative values; -1 becomes eight FF
  // bytes.
  uint64_t u = static_cast<uint64_t>(v);
  U32(out, static_cast<uint32_t>(u & 0xFFFFFFFFu));
  U32(out, static_cast<uint32_t>(u >> 32));
}
void Name(std::string* out, const std::string& name) {
  U16(out, static_cast<uint32_t>(name.size()));
  *out += name;
}

int64_t BasicSize(TypeLetter t, bool unicode, bool x64) {
  if (x64 && (t == 'i' || t == 's')) return 8;
  switch (t) {
    case 'b': case 'a': return 1;
    case 'c': return unicode ? 2 : 1;
    case 'w': case 'u': return 2;
    case 'd': case 'q': return 8;
    default: return 4;  // l i f s, and pointers
  }
}

}  // namespace

bool BuildResident(const Program& program, bool unicode, std::string* bytes, CompileError* error, bool x64) {
  if (!program.code_lines.empty()) {
    error->line = program.code_lines.front();
    error->message = "A resident source may hold only constants and structures";
    return false;
  }
  std::string out = kResidentMagic;
  U32(&out, kResidentVersion);
  U32(&out, (unicode ? 1u : 0u) | (x64 ? 2u : 0u));
  U32(&out, static_cast<uint32_t>(program.constants.size()));
  U32(&out, static_cast<uint32_t>(program.structures.size()));
  for (const Constant& c : program.constants) {
    U8(&out, c.is_string ? 2 : 1);
    Name(&out, c.name);
    if (c.is_string) {
      U32(&out, static_cast<uint32_t>(c.text.size()));
      out += c.text;
    } else {
      I64(&out, c.value);
    }
  }
  // Lower-cased structure name -> size; a field may use a resident's structure.
  std::map<std::string, int64_t> sizes = program.resident_structures;
  for (const Structure& st : program.structures) {
    std::string fields;
    int64_t offset = 0;
    for (const StructureField& f : st.fields) {
      int64_t size;
      char code;
      if (f.pointer) {
        size = x64 ? 8 : 4;
        code = 'p';
      } else if (!f.structure_type.empty()) {
        size = sizes.at(Lower(f.structure_type));
        code = 'S';
      } else {
        TypeLetter t = f.type ? f.type : 'i';
        size = BasicSize(t, unicode, x64);
        code = t;
      }
      Name(&fields, f.name);
      U8(&fields, static_cast<unsigned char>(code));
      Name(&fields, code == 'S' ? f.structure_type : std::string());
      U32(&fields, static_cast<uint32_t>(offset));
      U32(&fields, static_cast<uint32_t>(size));
      U32(&fields, static_cast<uint32_t>(f.count));
      offset += size * f.count;
      if (offset > 0x7FFFFFFF) {
        error->line = f.line;
        error->message = "Structure " + st.name + " is too big";
        return false;
      }
    }
    sizes[Lower(st.name)] = offset;
    Name(&out, st.name);
    U32(&out, static_cast<uint32_t>(offset));
    U32(&out, static_cast<uint32_t>(st.fields.size()));
    out += fields;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace pbc
