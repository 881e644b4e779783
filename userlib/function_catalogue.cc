#include "userlib/command_variants.h"
#include "userlib/function_catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "core/build.h"
#include "core/text_util.h"
#include "userlib/name_compare.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"
#include "userlib/text_fields.h"

namespace {

bool HasLibraryTags(const char* head, size_t size) {
  return size >= 20 && std::memcmp(head, "ERUP", 4) == 0 && std::memcmp(head + 8, "3BIL", 4) == 0 &&
         std::memcmp(head + 16, "LIB3", 4) == 0;
}

// Reads a whole regular file; with `need_library_tags`, only a file whose
// first 20 bytes carry the three library tags is read past them. The open is
// non-blocking, so that a FIFO or device among a folder's entries is passed
// over instead of stalling the build; directories and other non-regular
// entries give nothing.
std::optional<std::vector<char>> ReadRegularFile(const std::string& path, bool need_library_tags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    close(fd);
    return std::nullopt;
  }
  std::vector<char> bytes;
  size_t done = 0;
  try {
    bytes.resize(need_library_tags ? std::min<size_t>(20, static_cast<size_t>(info.st_size))
                                   : static_cast<size_t>(info.st_size));
    for (bool whole = !need_library_tags;;) {
      while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
      }
      if (whole || !HasLibraryTags(bytes.data(), done)) break;
      bytes.resize(static_cast<size_t>(info.st_size));
      whole = true;
    }
  } catch (const std::bad_alloc&) {
    // A file too large for memory adds nothing, like an unreadable one.
    close(fd);
    return std::nullopt;
  }
  close(fd);
  bytes.resize(done);  // a file that shrank while being read ends earlier
  return bytes;
}


// A bounds-checked cursor over a library file. Every method that would look
// past the end returns false; the parser then stops as if the file ended.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  size_t position() const { return position_; }
  bool Inside() const { return position_ < bytes_.size(); }
  bool Advance(int64_t delta) {
    const int64_t target = static_cast<int64_t>(position_) + delta;
    if (target < 0) return false;
    position_ = static_cast<size_t>(target);
    return true;
  }
  bool ByteAt(size_t offset, char& byte) const {
    if (offset >= bytes_.size()) return false;
    byte = bytes_[offset];
    return true;
  }
  // True when the four bytes at `offset` are `tag`; false when they differ
  // or the file is too short to hold them.
  bool TagAt(size_t offset, const char* tag) const {
    return offset <= bytes_.size() && bytes_.size() - offset >= 4 && std::memcmp(bytes_.data() + offset, tag, 4) == 0;
  }
  // The zero-terminated text at the position; false when the file ends
  // before its zero.
  bool TextHere(std::string_view& text) const {
    if (!Inside()) return false;
    const void* zero = std::memchr(bytes_.data() + position_, 0, bytes_.size() - position_);
    if (zero == nullptr) return false;
    text = std::string_view(bytes_.data() + position_, static_cast<const char*>(zero) - (bytes_.data() + position_));
    return true;
  }
  // Moves onto the next zero byte; false when there is none.
  bool SkipToZero() {
    std::string_view text;
    if (!TextHere(text)) return false;
    position_ += text.size();
    return true;
  }
  void SkipZeros() {
    while (position_ < bytes_.size() && bytes_[position_] == 0) ++position_;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

// One header name list: a signed count byte and that many texts; the cursor
// ends `after` bytes past the last text's zero (or past the count byte for
// n = 0, or `after` bytes from the count byte for a negative n).
bool SkipNameList(ByteCursor& cursor, int64_t after) {
  char count_byte;
  if (!cursor.ByteAt(cursor.position(), count_byte)) return false;
  const int count = static_cast<signed char>(count_byte);
  if (count == 0) return cursor.Advance(1);
  for (int i = 0; i < count; ++i) {
    cursor.Advance(1);
    if (!cursor.SkipToZero()) return false;
  }
  return cursor.Advance(after);
}

template <typename Reader>
void ReadFolder(const std::string& folder, Reader read) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    read(folder + entry->d_name);
  }
  closedir(dir);
}

}  // namespace

void ReadLibraryBytes(std::vector<FunctionEntry>& catalogue, std::string_view bytes,
                      const std::string& library) {
  if (!HasLibraryTags(bytes.data(), bytes.size())) return;
  ByteCursor cursor(bytes);
  cursor.Advance(20);
  if (!cursor.SkipToZero() || !cursor.Advance(2)) return;
  if (!SkipNameList(cursor, 2)) return;
  if (!cursor.SkipToZero() || !cursor.Advance(1)) return;
  if (!SkipNameList(cursor, 1)) return;

  while (cursor.Inside() && !cursor.TagAt(cursor.position(), "ERUP") &&
         !cursor.TagAt(cursor.position() + 8, "1TAD")) {
    std::string_view name;
    if (!cursor.TextHere(name)) return;
    catalogue.push_back(FunctionEntry{std::string(name), library});
    cursor.Advance(static_cast<int64_t>(name.size()) + 1);
    char count_byte;
    if (!cursor.ByteAt(cursor.position(), count_byte)) return;
    const int skip = static_cast<signed char>(count_byte) + 5;
    // A count that would move back onto the count byte or before it would
    // read the same bytes again, for ever; such a file ends here.
    if (skip < 1) return;
    cursor.Advance(skip);
    cursor.SkipZeros();
    char next;
    if (cursor.ByteAt(cursor.position(), next) && next == '(') {
      if (!cursor.SkipToZero()) return;
      cursor.Advance(1);
    }
  }
}

void ReadLibraryFile(std::vector<FunctionEntry>& catalogue, const std::string& path) {
  const std::optional<std::vector<char>> bytes = ReadRegularFile(path, true);
  if (!bytes) return;
  ReadLibraryBytes(catalogue, std::string_view(bytes->data(), bytes->size()), std::string(FilePart(path)));
}

int32_t ReadPlatformLibraryFile(std::vector<FunctionEntry>& catalogue, const std::string& path) {
  const std::optional<std::vector<char>> file = ReadRegularFile(path, false);
  if (!file || file->empty()) return -1;
  return ReadPlatformLibraryBytes(catalogue, std::string_view(file->data(), file->size()),
                                  std::string(FilePart(path)));
}

int32_t ReadPlatformLibraryBytes(std::vector<FunctionEntry>& catalogue, std::string_view bytes,
                                 const std::string& library) {
  if (bytes.empty()) return -1;
  const int64_t length = static_cast<int64_t>(bytes.size());
  int64_t position = 0;

  int zeros = 0;
  while (position + 1 < length && zeros < 2) {
    if (bytes[static_cast<size_t>(position)] == 0) ++zeros;
    ++position;
  }
  if (position < length - 2) position += 2;

  while (position < length) {
    int64_t end = position;
    while (end < length && bytes[end] != 0 && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    catalogue.push_back(FunctionEntry{std::string(bytes.substr(position, end - position)), library});
    position = end;
    if (position < length) {
      const char terminator = bytes[position];
      ++position;
      if (terminator == '\r' && position < length && bytes[position] == '\n') ++position;
    }
    if (position < length - 2) {
      position += 2;
    } else {
      return -1;
    }
  }
  return 0;
}

void Quillon_Userlib_Step2_CreateFunctionsList(Build& build) {
  std::vector<FunctionEntry>& catalogue = Analysis(build).catalogue;
  if (!catalogue.empty()) return;
  const std::string libraries = build.settings.tools.purebasic_dir + "purelibraries/";
  ReadFolder(libraries, [&](const std::string& path) { ReadLibraryFile(catalogue, path); });
  ReadFolder(libraries + "linux/",
             [&](const std::string& path) { ReadPlatformLibraryFile(catalogue, path); });
  ReadFolder(libraries + "userlibraries/",
             [&](const std::string& path) { ReadLibraryFile(catalogue, path); });
  std::stable_sort(catalogue.begin(), catalogue.end(),
                   [](const FunctionEntry& a, const FunctionEntry& b) { return LessNoCase(a.name, b.name); });
}

std::string FindCommandLibrary(const std::vector<FunctionEntry>& catalogue, std::string_view symbol) {
  std::string found = FindFunctionLibrary(catalogue, symbol);
  if (!found.empty()) return found;
  std::string name(TrimBlanks(symbol));
  name = name.substr(0, name.find('@'));
  std::string base, suffixes, stem;
  int place = 0;
  if (SplitVariantSuffixes(name, &base, &suffixes)) name = base;
  if (SplitChainPlace(name, &stem, &place)) name = stem;
  return name == TrimBlanks(symbol) ? std::string() : FindFunctionLibrary(catalogue, name);
}

std::string FindFunctionLibrary(const std::vector<FunctionEntry>& catalogue, std::string_view symbol) {
  std::string s = LowerAscii(TrimBlanks(symbol));
  if (!s.empty() && s[0] == '_') s.erase(0, 1);
  const size_t at = s.find('@');
  if (at != std::string::npos) s.resize(at);
  if (!s.empty() && s.back() == 'a') s.pop_back();

  int64_t low = 0;
  int64_t high = static_cast<int64_t>(catalogue.size()) - 1;
  while (low <= high) {
    const int64_t middle = (low + high + 1) / 2;
    const int order = CompareNoCase(catalogue[static_cast<size_t>(middle)].name, s);
    if (order == 0) return catalogue[static_cast<size_t>(middle)].library;
    if (order > 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return std::string();
}
