#include "standin/compiler/resident_reader.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "standin/compiler/installation.h"
#include "standin/compiler/resident_writer.h"
#include "standin/library_file.h"

namespace pbc {
namespace {

// A bounds-checked reader of the little-endian fields.
class Fields {
 public:
  explicit Fields(const std::string& bytes) : bytes_(bytes) {}
  bool U8(uint32_t* v) { return Take(1, v); }
  bool U16(uint32_t* v) { return Take(2, v); }
  bool U32(uint32_t* v) { return Take(4, v); }
  bool I64(int64_t* v) {
    uint32_t low = 0, high = 0;
    if (!U32(&low) || !U32(&high)) return false;
    *v = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return true;
  }
  bool Bytes(size_t n, std::string* out) {
    if (bytes_.size() - at_ < n) return false;
    *out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool Name(std::string* out) {
    uint32_t n = 0;
    return U16(&n) && Bytes(n, out);
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  bool Take(size_t n, uint32_t* v) {
    if (bytes_.size() - at_ < n) return false;
    *v = 0;
    for (size_t k = 0; k < n; ++k)
      *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at_ + k])) << (8 * k);
    at_ += n;
    return true;
  }
  const std::string& bytes_;
  size_t at_ = 0;
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && IsRegularFile(dir + name)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool ReadResident(const std::string& bytes, bool x64, KnownDeclarations* known) {
  Fields in(bytes);
  std::string magic;
  uint32_t version = 0, flags = 0, constants = 0, structures = 0;
  if (!in.Bytes(4, &magic) || magic != kResidentMagic || !in.U32(&version) || version != kResidentVersion ||
      !in.U32(&flags) || ((flags & 2u) != 0) != x64 || !in.U32(&constants) || !in.U32(&structures)) {
    return false;
  }
  KnownDeclarations read;
  for (uint32_t k = 0; k < constants; ++k) {
    Constant c;
    uint32_t kind = 0;
    if (!in.U8(&kind) || !in.Name(&c.name)) return false;
    if (kind == 1) {
      if (!in.I64(&c.value)) return false;
    } else if (kind == 2) {
      uint32_t size = 0;
      c.is_string = true;
      if (!in.U32(&size) || !in.Bytes(size, &c.text)) return false;
    } else {
      return false;
    }
    read.constants.push_back(std::move(c));
  }
  for (uint32_t k = 0; k < structures; ++k) {
    std::string name, field, nested;
    uint32_t size = 0, count = 0, type = 0, offset = 0, element = 0, elements = 0;
    if (!in.Name(&name) || !in.U32(&size) || !in.U32(&count)) return false;
    for (uint32_t f = 0; f < count; ++f) {
      if (!in.Name(&field) || !in.U8(&type) || !in.Name(&nested) || !in.U32(&offset) || !in.U32(&element) ||
          !in.U32(&elements)) {
        return false;
      }
    }
    read.structures.emplace_back(name, size);
  }
  if (!in.AtEnd()) return false;
  known->constants.insert(known->constants.end(), read.constants.begin(), read.constants.end());
  known->structures.insert(known->structures.end(), read.structures.begin(), read.structures.end());
  return true;
}

KnownDeclarations InstalledResidents(const std::string& installation, bool unicode, bool x64) {
  KnownDeclarations known;
  std::vector<std::string> dirs = {installation + "residents/"};
  if (unicode) dirs.push_back(installation + "residents/unicode/");
  for (const std::string& dir : dirs) {
    for (const std::string& name : FilesIn(dir)) {
      std::string bytes, error;
      if (standin::ReadWholeFile(dir + name, &bytes, &error)) ReadResident(bytes, x64, &known);
    }
  }
  return known;
}

}  // namespace pbc
