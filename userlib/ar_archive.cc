#include "userlib/ar_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/held_folder.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/work_dirs.h"
#include "core/write_failure.h"

namespace {

constexpr uint16_t kElfRelocatable = 1;
constexpr uint8_t kElfCurrentVersion = 1;
constexpr uint16_t kMachine386 = 3, kMachineX86_64 = 62;
constexpr uint32_t kSectionSymbols = 2;
constexpr uint16_t kUndefinedSection = 0;
// Section numbers from here up are no indexes into the section table; of these, only the absolute
// and common ones below are taken as defined symbols.
constexpr uint16_t kFirstReservedSection = 0xff00;
constexpr uint16_t kAbsoluteSection = 0xfff1;
constexpr uint16_t kCommonSection = 0xfff2;
constexpr unsigned kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;
constexpr unsigned kTypeSection = 3, kTypeFile = 4;

// Reads the ELF fields at any offset, in the file's byte order, with bounds
// checks: a truncated or odd file makes `ok` false instead of reading past it.
class ElfReader {
 public:
  ElfReader(const std::string& bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}
  // Comparing the offset first keeps the subtraction from wrapping. A failed read gives 0 and `ok`
  // stays false from then on, so callers may make several reads and test once. Little-endian bytes
  // 34 12 are taken from the last to the first: 0x12, then 0x12 << 8 | 0x34 = 0x1234.
  uint64_t Get(uint64_t offset, unsigned size) {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (unsigned k = 0; k < size; ++k) {
      const uint64_t byte = static_cast<unsigned char>(bytes_[offset + (big_ ? k : size - 1 - k)]);
      value = value << 8 | byte;
    }
    return value;
  }
  bool ok = true;

 private:
  const std::string& bytes_;
  bool big_;
};

// Longer text is cut and shorter text padded with blanks, so a field has exactly its width:
// "Add.o/" in 16 gets ten blanks.
void AppendField(std::string& header, std::string_view text, size_t width) {
  header += text.substr(0, width);
  header.append(width - std::min(width, text.size()), ' ');
}

// One member header: name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n".
std::string MemberHeader(std::string_view name, std::string_view date, std::string_view owner,
                         std::string_view mode, uint64_t size) {
  std::string header;
  header.reserve(60);
  AppendField(header, name, 16);
  AppendField(header, date, 12);
  AppendField(header, owner, 6);
  AppendField(header, owner, 6);
  AppendField(header, mode, 8);
  AppendField(header, std::to_string(size), 10);
  header += "`\n";
  return header;
}

void AppendBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

bool ReadWholeFile(const HeldFolder& project, const std::string& path, std::string* bytes) {
  const int fd = OpenWorkFileForRead(project, path);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bytes->clear();
  if (ok) bytes->reserve(static_cast<size_t>(info.st_size));
  char block[65536];
  while (ok) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    bytes->append(block, static_cast<size_t>(got));
  }
  close(fd);
  return ok;
}

// Moves the bytes that `already_read` holds for `path` into `bytes`; false
// when it holds none.
bool TakeAlreadyRead(std::unordered_map<std::string, std::string>* already_read, const std::string& path,
                     std::string* bytes) {
  if (already_read == nullptr) return false;
  const auto found = already_read->find(path);
  if (found == already_read->end()) return false;
  *bytes = std::move(found->second);
  already_read->erase(found);
  return true;
}

// Text `id` for `path`, with why the system refused it ("%2").
Sentence Reason(int id, const std::string& path) {
  const int error = errno;
  return Sentence(id, {path, WriteFailureText(error)});
}

}  // namespace

bool ArchiveIndexSymbols(const std::string& bytes, std::vector<std::string>* symbols) {
  symbols->clear();
  if (bytes.size() < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0) return false;
  const bool wide = bytes[4] == 2;
  if ((bytes[4] != 1 && !wide) || (bytes[5] != 1 && bytes[5] != 2)) return false;
  // The header as GNU ar's reader takes it for an object it indexes itself;
  // anything it might judge otherwise (another version, a header or section
  // entry of another size, a section-name index outside the table, another
  // processor) is left to the archiver, whose judgement is then the result.
  if (bytes[6] != kElfCurrentVersion) return false;
  ElfReader elf(bytes, bytes[5] == 2);
  if (elf.Get(16, 2) != kElfRelocatable) return false;
  const uint64_t machine = elf.Get(18, 2);
  if (machine != kMachine386 && machine != kMachineX86_64) return false;
  if (elf.Get(20, 4) != kElfCurrentVersion || elf.Get(wide ? 52 : 40, 2) != (wide ? 64u : 52u)) return false;
  const uint64_t section_table = elf.Get(wide ? 40 : 32, wide ? 8 : 4);
  const uint64_t section_size = elf.Get(wide ? 58 : 46, 2);
  const uint64_t section_count = elf.Get(wide ? 60 : 48, 2);
  const uint64_t section_names = elf.Get(wide ? 62 : 50, 2);
  if (!elf.ok) return false;
  if (section_count == 0)
    return section_table == 0 && section_names == 0;  // no sections (or more than the field holds)
  if (section_size != (wide ? 64u : 40u) || section_names >= section_count) return false;
  auto section_field = [&](uint64_t index, unsigned off32, unsigned off64, bool word) {
    return elf.Get(section_table + index * section_size + (wide ? off64 : off32), wide && word ? 8 : 4);
  };
  uint64_t symbol_section = 0;
  for (uint64_t k = 0; k < section_count; ++k) {
    if (section_field(k, 4, 4, false) != kSectionSymbols) continue;
    if (symbol_section != 0) return false;  // the archiver reads only one table
    symbol_section = k;
  }
  if (!elf.ok) return false;
  if (symbol_section == 0) return true;
  const uint64_t table = section_field(symbol_section, 16, 24, true);
  const uint64_t table_size = section_field(symbol_section, 20, 32, true);
  const uint64_t entry_size = section_field(symbol_section, 36, 56, true);
  const uint64_t names_section = section_field(symbol_section, 24, 40, false);
  if (!elf.ok || entry_size < (wide ? 24u : 16u) || names_section >= section_count) return false;
  const uint64_t names = section_field(names_section, 16, 24, true);
  const uint64_t names_size = section_field(names_section, 20, 32, true);
  if (!elf.ok || names > bytes.size() || names_size > bytes.size() - names) return false;
  const uint64_t count = table_size / entry_size;
  for (uint64_t k = 1; k < count; ++k) {
    const uint64_t entry = table + k * entry_size;
    const uint64_t name = elf.Get(entry, 4);
    const unsigned info = static_cast<unsigned>(elf.Get(entry + (wide ? 4 : 12), 1));
    const uint64_t section = elf.Get(entry + (wide ? 6 : 14), 2);
    if (!elf.ok) return false;
    const unsigned binding = info >> 4;
    const unsigned type = info & 0xf;
    if (binding != kBindGlobal && binding != kBindWeak && binding != kBindUnique) continue;
    if (section == kUndefinedSection) continue;
    // Reserved section numbers other than these, and public section or file
    // symbols, are read by the archiver in ways of their own.
    if (section >= kFirstReservedSection && section != kAbsoluteSection && section != kCommonSection) return false;
    if (type == kTypeSection || type == kTypeFile) return false;
    if (name >= names_size) return false;
    const char* start = bytes.data() + names + name;
    const size_t length = strnlen(start, names_size - name);
    if (length == 0 || length == names_size - name) return false;
    std::string_view text(start, length);
    if (text.starts_with("__gnu_lto_")) return false;  // link-time objects are indexed through a plugin
    symbols->emplace_back(text);
  }
  return true;
}

ArchiveWriteOutcome WriteArArchive(const HeldFolder& project, const std::string& archive,
                                   const std::vector<std::string>& members, Sentence* error,
                                   std::unordered_map<std::string, std::string>* already_read) {
  // Without members the archiver writes no index either.
  const bool empty = members.empty();
  // Names, sizes and symbols first: the index, which comes first, holds the
  // offsets of the members.
  // The members are objects of a few kilobytes each: they are read once and
  // kept, which halves the file system's work against reading them again.
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  std::vector<std::string> contents(members.size());
  std::vector<std::vector<std::string>> symbols(members.size());
  std::string long_names;
  for (size_t k = 0; k < members.size(); ++k) {
    if (!TakeAlreadyRead(already_read, members[k], &contents[k]) &&
        !ReadWholeFile(project, members[k], &contents[k])) {
      *error = Reason(kTextCannotRead, members[k]);
      return ArchiveWriteOutcome::kFailed;
    }
    if (!ArchiveIndexSymbols(contents[k], &symbols[k])) return ArchiveWriteOutcome::kNotHandled;
    sizes.push_back(contents[k].size());
    const std::string name(FilePart(members[k]));
    if (name.size() > 15) {
      std::string reference = "/";
      reference += std::to_string(long_names.size());
      names.push_back(reference);
      long_names += name + "/\n";
    } else {
      names.push_back(name + "/");
    }
  }
  if (long_names.size() % 2 != 0) long_names += '\n';

  size_t symbol_count = 0;
  size_t symbol_text = 0;
  for (const auto& list : symbols) {
    symbol_count += list.size();
    for (const std::string& name : list) symbol_text += name.size() + 1;
  }
  uint64_t index_size = 4 + 4 * static_cast<uint64_t>(symbol_count) + symbol_text;
  index_size += index_size % 2;
  uint64_t offset = 8 + 60 + index_size;
  if (!long_names.empty()) offset += 60 + long_names.size();
  std::string index;
  index.reserve(index_size);
  AppendBigEndian32(index, static_cast<uint32_t>(symbol_count));
  for (size_t k = 0; k < members.size(); ++k) {
    // The index holds 32-bit offsets; a larger archive is the archiver's.
    if (offset > 0xffffffffu) return ArchiveWriteOutcome::kNotHandled;
    for (size_t s = 0; s < symbols[k].size(); ++s) AppendBigEndian32(index, static_cast<uint32_t>(offset));
    offset += 60 + sizes[k] + sizes[k] % 2;
  }
  for (const auto& list : symbols) {
    for (const std::string& name : list) {
      index += name;
      index += '\0';
    }
  }
  index.resize(index_size, '\0');

  // Then the archive, through a temporary file that replaces the old
  // archive only when every byte has reached it.
  // Created as the archiver creates its archive: mode 666 less the umask.
  std::string temporary;
  FILE* out = nullptr;
  for (int attempt = 0; out == nullptr && attempt < 100; ++attempt) {
    temporary = archive + ".new" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    out = CreateNewWorkFile(project, temporary);
    if (out == nullptr && errno != EEXIST) break;
  }
  if (out == nullptr) {
    *error = Reason(kTextCannotCreateBeside, archive);
    return ArchiveWriteOutcome::kFailed;
  }
  bool ok = true;
  int write_error = 0;  // kept before the cleanup below can change errno
  auto put = [&](const std::string& text) {
    if (ok && std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      ok = false;
      write_error = errno;
    }
  };
  put("!<arch>\n");
  if (!empty) {
    put(MemberHeader("/", "0", "0", "0", index.size()));
    put(index);
  }
  if (!long_names.empty()) {
    put(MemberHeader("//", "", "", "", long_names.size()));
    put(long_names);
  }
  Sentence failure;
  for (size_t k = 0; ok && k < members.size(); ++k) {
    put(MemberHeader(names[k], "0", "0", "644", sizes[k]));
    put(contents[k]);
    if (sizes[k] % 2 != 0) put("\n");
    contents[k] = std::string();
  }
  if (std::fclose(out) != 0) {
    if (ok) write_error = errno;
    ok = false;
  }
  if (ok && !RenameWorkFile(project, temporary, archive)) {
    failure = Reason(kTextCannotRenameArchive, archive);
    ok = false;
  }
  if (!ok) {
    ClearWorkFileEntry(project, temporary);
    if (failure.empty()) errno = write_error;
    *error = failure.empty() ? Reason(kTextCannotWrite, archive) : failure;
    return ArchiveWriteOutcome::kFailed;
  }
  return ArchiveWriteOutcome::kWritten;
}
