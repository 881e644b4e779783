#include "userlib/imported_archive.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "core/work_dirs.h"
#include "core/text_ids.h"
#include "core/write_failure.h"

namespace {

constexpr size_t kHeaderSize = 60;

bool ParseDecimal(const std::string& field, size_t* value) {
  size_t v = 0;
  bool any = false;
  for (char c : field) {
    if (c == ' ') break;
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
    any = true;
  }
  *value = v;
  return any;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// 0 when `bytes` were written to `path`, else the errno of the failure.
int WriteBytes(const HeldFolder& project, const std::string& path, const std::string& bytes) {
  FILE* file = OpenWorkFileForWrite(project, path);
  if (file == nullptr) return errno;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int failure = written ? 0 : errno;
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  return failure;
}

// `error` is the text that says what could not be written, "%1" to "%3"
// `words`, the system's reason going in last.
PackOutcome NotWritten(int failure, int text, std::vector<Sentence> words, Sentence* error) {
  words.push_back(WriteFailureText(failure));
  *error = Sentence(text, std::move(words));
  return IsDiskFull(failure) ? PackOutcome::kDiskFull : PackOutcome::kNotCopied;
}

}  // namespace

bool ReadArMembers(const std::string& bytes, std::vector<ArMember>* members, Sentence* error) {
  if (bytes.compare(0, 8, "!<thin>\n") == 0) {
    *error = Sentence(kTextThinArchive);
    return false;
  }
  if (bytes.compare(0, 8, "!<arch>\n") != 0) {
    *error = Sentence(kTextNotArArchive);
    return false;
  }
  std::string long_names;
  size_t at = 8;
  while (at < bytes.size()) {
    if (bytes.size() - at < kHeaderSize || bytes.compare(at + 58, 2, "`\n") != 0) {
      *error = Sentence(kTextMemberHeaderDamaged, {std::to_string(at)});
      return false;
    }
    std::string name = TrimRight(bytes.substr(at, 16));
    size_t size = 0;
    if (!ParseDecimal(bytes.substr(at + 48, 10), &size) || size > bytes.size() - at - kHeaderSize) {
      *error = Sentence(kTextMemberCutShort, {std::to_string(at)});
      return false;
    }
    std::string data = bytes.substr(at + kHeaderSize, size);
    at += kHeaderSize + size + (size % 2);
    if (name == "/" || name == "/SYM64/" || name == "__.SYMDEF" || name == "__.SYMDEF SORTED") continue;
    if (name == "//") {
      long_names = data;
      continue;
    }
    if (name.size() > 1 && name[0] == '/' && name[1] >= '0' && name[1] <= '9') {
      size_t offset = 0;
      if (!ParseDecimal(name.substr(1), &offset) || offset >= long_names.size()) {
        *error = Sentence(kTextLongNameMissing);
        return false;
      }
      const size_t end = long_names.find('\n', offset);
      name = long_names.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
    } else if (name.compare(0, 3, "#1/") == 0) {
      size_t length = 0;
      if (!ParseDecimal(name.substr(3), &length) || length > data.size()) {
        *error = Sentence(kTextBsdLongNameCut);
        return false;
      }
      name = data.substr(0, length);
      while (!name.empty() && name.back() == '\0') name.pop_back();
      data.erase(0, length);
    }
    if (!name.empty() && name.back() == '/') name.pop_back();
    members->push_back({name, std::move(data)});
  }
  return true;
}

ImportKind KindOfImport(const std::string& bytes) {
  if (bytes.compare(0, 8, "!<arch>\n") == 0 || bytes.compare(0, 8, "!<thin>\n") == 0)
    return ImportKind::kArchive;
  if (bytes.size() >= 18 && bytes.compare(0, 4,
                                          "\x7f"
                                          "ELF") == 0) {
    // e_type, little-endian: 1 a relocatable object, 3 a shared object.
    const int type = static_cast<unsigned char>(bytes[16]) | (static_cast<unsigned char>(bytes[17]) << 8);
    if (type == 1) return ImportKind::kObject;
    if (type == 3) return ImportKind::kSharedObject;
  }
  return ImportKind::kOther;
}

PackOutcome PackImport(const HeldFolder& project, const std::string& import, const std::string& dir,
                       const std::string& prefix, const std::string& extension,
                       std::vector<std::string>* written, Sentence* error) {
  std::string bytes;
  const std::string copy = dir + prefix + "." + extension;
  if (!ReadBytes(import, &bytes)) {
    *error = Sentence(kTextImportNotCopied, {import, copy});
    return PackOutcome::kNotCopied;
  }
  switch (KindOfImport(bytes)) {
    case ImportKind::kObject: {
      if (const int failure = WriteBytes(project, copy, bytes); failure != 0) {
        return NotWritten(failure, kTextImportNotCopiedBecause, {import, copy}, error);
      }
      written->push_back(copy);
      return PackOutcome::kPacked;
    }
    case ImportKind::kSharedObject:
      *error = Sentence(kTextImportShared, {import});
      return PackOutcome::kNotPackable;
    case ImportKind::kOther:
      *error = Sentence(kTextImportNeither, {import});
      return PackOutcome::kNotPackable;
    case ImportKind::kArchive:
      break;
  }
  std::vector<ArMember> members;
  Sentence why;
  if (!ReadArMembers(bytes, &members, &why)) {
    *error = Sentence(kTextImportNotUnpacked, {import, why});
    return PackOutcome::kNotPackable;
  }
  std::set<std::string> taken;
  for (const ArMember& member : members) {
    std::string name = member.name;
    for (char& c : name)
      if (c == '/') c = '_';
    std::string path = dir + prefix + "_" + name;
    for (int k = 2; taken.count(path) != 0 || EntryExists(project, path); ++k)
      path = dir + prefix + "_" + std::to_string(k) + "_" + name;
    taken.insert(path);
    if (const int failure = WriteBytes(project, path, member.bytes); failure != 0) {
      return NotWritten(failure, kTextMemberNotWrittenBecause, {member.name, import, path}, error);
    }
    written->push_back(path);
  }
  return PackOutcome::kPacked;
}
