#include "preferences/prefs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <new>
#include <string>
#include <cstdlib>
#include <unordered_map>

#include "core/text_util.h"
#include "preferences/safe_write.h"
#include "preferences/text_convert.h"

namespace {

struct Entry {
  enum Kind { kGroup, kComment, kKey };
  Kind kind;
  std::string name;   // group or key name, as stored (UTF-8 in a UTF-8 file)
  std::string value;  // key value or comment text, as stored
  // The line as the file had it, when the reader did not understand it (an
  // unclosed group, a line without "="); cleared when the entry is written.
  std::string raw = std::string();
  bool has_raw = false;
};

// Larger files are refused: no preference file of Quillon's or the IDE's
// comes near it (a tool list of 100 000 tools is about 13 MB), and reading
// one costs several times its size in memory.
constexpr off_t kPrefsFileLimit = 32 << 20;

// Why the last open refused the file.
PrefsRefusal g_open_refusal = PrefsRefusal::kNone;

std::string Formatted(const Entry& e) {
  switch (e.kind) {
    case Entry::kGroup:
      return "[" + e.name + "]";
    case Entry::kComment:
      return "; " + e.value;
    case Entry::kKey:
      break;
  }
  return e.name + " = " + e.value;
}

enum class Access {
  kNone,      // nothing open (never opened, closed, or a failed create)
  kUpdate,    // opened or created for update
  kReadOnly,  // opened for reading only: changes are never stored
  kMissing,   // opening failed: the path is kept, changes stored only if it appears
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }


bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

Entry ParseLine(const std::string& line) {
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == ';') {
    ++pos;
    if (pos < line.size() && line[pos] == ' ') ++pos;
    return {Entry::kComment, "", line.substr(pos)};
  }
  if (pos < line.size() && line[pos] == '[') {
    const size_t close = line.find(']', pos + 1);
    const size_t end = close == std::string::npos ? line.size() : close;
    return {Entry::kGroup, line.substr(pos + 1, end - pos - 1), ""};
  }
  const size_t eq = line.find('=', pos);
  std::string name = line.substr(pos, (eq == std::string::npos ? line.size() : eq) - pos);
  while (!name.empty() && IsBlank(name.back())) name.pop_back();
  std::string value;
  if (eq != std::string::npos) {
    size_t v = eq + 1;
    while (v < line.size() && IsBlank(line[v])) ++v;
    value = line.substr(v);
  }
  return {Entry::kKey, std::move(name), std::move(value)};
}

// Whether `line` is one the reader takes as written: a group closed by "]"
// with nothing but blanks after it, a comment, or a key with "=". Anything
// else (an unclosed group, a line without "=") is kept byte for byte, since
// writing it in the usual form would change it.
bool Understood(const Entry& entry, const std::string& line) {
  if (entry.kind == Entry::kComment) return true;
  if (entry.kind == Entry::kKey) return line.find('=') != std::string::npos;
  const size_t close = line.find(']');
  if (close == std::string::npos) return false;
  for (size_t i = close + 1; i < line.size(); ++i) {
    if (!IsBlank(line[i])) return false;
  }
  return true;
}

// Any run of CR and LF bytes is one line break, so empty lines give nothing.
std::vector<Entry> ParseText(const std::string& text, size_t start) {
  std::vector<Entry> entries;
  size_t pos = start;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (pos >= text.size()) break;
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string line = text.substr(pos, end - pos);
    Entry entry = ParseLine(line);
    if (!Understood(entry, line)) {
      entry.raw = std::move(line);
      entry.has_raw = true;
    }
    entries.push_back(std::move(entry));
    pos = end;
  }
  return entries;
}

// False also when the file holds more than `limit` bytes (it grew since it
// was looked at).
bool ReadWholeFile(int fd, std::string* text, off_t limit) {
  text->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    text->append(buf, static_cast<size_t>(n));
    if (static_cast<off_t>(text->size()) > limit) return false;
  }
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether the folder that would hold `path` is there.
bool FolderOfExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PrefsFile {
 public:
  ~PrefsFile() { Close(); }

  bool Open(const std::string& path, bool start_missing) {
    Close();
    path_ = path;
    g_open_refusal = PrefsRefusal::kNone;
    // Without blocking: a FIFO or a device at the path must not hang the
    // program; only a regular file is read.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    Access access = Access::kUpdate;
    if (fd < 0) {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      access = Access::kReadOnly;
    }
    if (fd < 0 && errno == ENOENT && start_missing && FolderOfExists(path)) {
      access_ = Access::kUpdate;
      created_ = true;
      return true;
    }
    std::string text;
    struct stat st;
    const bool stated = fd >= 0 && fstat(fd, &st) == 0;
    if (stated && (!S_ISREG(st.st_mode) || st.st_size > kPrefsFileLimit)) {
      // Neither read nor ever written back.
      g_open_refusal = S_ISREG(st.st_mode) ? PrefsRefusal::kTooLarge : PrefsRefusal::kNotRegular;
      close(fd);
      access_ = Access::kNone;
      path_.clear();
      return false;
    }
    bool ok = false;
    try {
      ok = stated && ReadWholeFile(fd, &text, kPrefsFileLimit);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (fd >= 0) close(fd);
    if (!ok) {
      access_ = Access::kMissing;
      return false;
    }
    access_ = access;
    utf8_ = text.size() > 2 && text.compare(0, 3, kByteOrderMark) == 0;
    entries_ = ParseText(text, utf8_ ? 3 : 0);
    group_index_valid_ = false;
    return true;
  }

  bool Create(const std::string& path) {
    Close();
    // Only a check that the file may be written: the old content stays until
    // the new one is completely on disk (a full disk or a file-size limit at
    // close must not leave an empty profile behind).
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    close(fd);
    path_ = path;
    access_ = Access::kUpdate;
    modified_ = true;  // an empty result is written too
    created_ = true;
    return true;
  }

  bool Group(const std::string& name) {
    if (access_ == Access::kNone) return false;
    pending_.clear();
    current_ = -1;
    if (name.empty()) return true;
    const auto found = GroupIndex().find(Folded(ToFile(name)));
    if (found != GroupIndex().end()) {
      current_ = static_cast<int>(found->second);
      return true;
    }
    pending_ = name;
    return false;
  }

  // The stored value of `key`, or nullptr when reads must give the default.
  const std::string* Find(const std::string& key) const {
    if (access_ == Access::kNone || !pending_.empty()) return nullptr;
    const int i = FindKey(ToFile(key));
    return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
  }

  std::string ReadText(const std::string& key, const std::string& default_text) const {
    const std::string* stored = Find(key);
    if (stored == nullptr) return default_text;
    std::string value = TrimBlanks(*stored);
    if (!utf8_) return value;
    std::string decoded;
    return Utf8ToLatin1(value, &decoded) ? decoded : std::string();
  }

  int32_t ReadNumber(const std::string& key, int32_t default_value) const {
    const std::string* stored = Find(key);
    if (stored == nullptr) return default_value;
    const long n = std::strtol(stored->c_str(), nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
  }

  // `stored` is the value as it goes into the file: already in the file's
  // encoding.
  void Write(const std::string& key, const std::string& stored) {
    if (access_ == Access::kNone) return;
    if (!pending_.empty()) {
      entries_.push_back({Entry::kGroup, ToFile(pending_), ""});
      current_ = static_cast<int>(entries_.size()) - 1;
      group_index_valid_ = false;
      pending_.clear();
    }
    const std::string name = ToFile(key);
    const int found = FindKey(name);
    if (found >= 0) {
      Entry& entry = entries_[static_cast<size_t>(found)];
      entry.name = name;
      entry.value = stored;
      entry.has_raw = false;
      entry.raw.clear();
    } else {
      size_t at = static_cast<size_t>(current_ + 1);
      while (at < entries_.size() && entries_[at].kind != Entry::kGroup) ++at;
      entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at),
                      Entry{Entry::kKey, name, stored});
      // Group positions after the insertion moved; appending at the end
      // (the common case) moves none.
      if (at + 1 < entries_.size()) group_index_valid_ = false;
    }
    modified_ = true;
  }

  void WriteText(const std::string& key, const std::string& value) { Write(key, ToFile(value)); }

  // The stored bytes of `key` without surrounding blanks and without any
  // decoding, or `default_text`.
  std::string ReadStored(const std::string& key, const std::string& default_text) const {
    const std::string* stored = Find(key);
    return stored == nullptr ? default_text : TrimBlanks(*stored);
  }

  std::vector<std::string> GroupNames() const {
    std::vector<std::string> names;
    if (access_ == Access::kNone) return names;
    for (const Entry& e : entries_) {
      if (e.kind != Entry::kGroup) continue;
      // Names go back to the program in its own single-byte form, so that a
      // listed name selects its group again; bytes that do not decode pass.
      std::string decoded;
      names.push_back(utf8_ && Utf8ToLatin1(e.name, &decoded) ? decoded : e.name);
    }
    return names;
  }

  bool Close() {
    // A read-only file is never written; a file that could not be opened is
    // written only if it exists by now (SafeWriteFile creates it only for a file
    // that PrefsCreate or PrefsOpenOrNew started).
    bool stored = !modified_;
    if (modified_ && (access_ == Access::kUpdate || access_ == Access::kMissing)) {
      stored = SafeWriteFile(path_, Render(), created_, nullptr);
    }
    access_ = Access::kNone;
    path_.clear();
    entries_.clear();
    group_index_.clear();
    group_index_valid_ = false;
    created_ = false;
    utf8_ = false;
    modified_ = false;
    current_ = -1;
    pending_.clear();
    return stored;
  }

 private:
  std::string ToFile(const std::string& text) const { return utf8_ ? Latin1ToUtf8(text) : text; }

  static std::string Folded(std::string name) {
    for (char& c : name) c = FoldAscii(c);
    return name;
  }

  // The first group of each folded name, by entry position: a lookup per
  // group keeps reading a file with many groups (the IDE's tool list can
  // hold thousands) linear. Rebuilt after an insertion moved the groups.
  const std::unordered_map<std::string, size_t>& GroupIndex() {
    if (!group_index_valid_) {
      group_index_.clear();
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind == Entry::kGroup) group_index_.emplace(Folded(entries_[i].name), i);
      }
      group_index_valid_ = true;
    }
    return group_index_;
  }

  // The key in the current group (or before the first group), comments skipped.
  int FindKey(const std::string& name) const {
    for (size_t i = static_cast<size_t>(current_ + 1); i < entries_.size(); ++i) {
      if (entries_[i].kind == Entry::kGroup) break;
      if (entries_[i].kind == Entry::kKey && SameName(entries_[i].name, name)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  std::string Render() const {
    if (entries_.empty()) return "";
    std::string out = utf8_ ? std::string(kByteOrderMark) + "\n" : std::string();
    // A line the reader took otherwise than it reads goes back as it was.
    for (const Entry& e : entries_) out += (e.has_raw ? e.raw : Formatted(e)) + "\n";
    // A plain file whose first key name begins with the bytes EF BB BF would
    // read back as a UTF-8 file with other entries; an empty first line,
    // which every reader skips, keeps it plain.
    // (Built by appending: GCC 12 takes an insert at the front for an
    // overlapping copy and warns.)
    if (!utf8_ && out.compare(0, 3, kByteOrderMark) == 0) return std::string(1, '\n') + out;
    return out;
  }

  Access access_ = Access::kNone;
  std::string path_;
  std::vector<Entry> entries_;
  bool utf8_ = false;
  bool modified_ = false;
  bool created_ = false;  // started by Create, or OpenOrNew on a missing file: written back even if absent
  std::unordered_map<std::string, size_t> group_index_;
  bool group_index_valid_ = false;
  int current_ = -1;     // index of the current group entry, -1 for none
  std::string pending_;  // group selected but not in the file yet (program's form)
};

// Constructed on first use and destroyed by exit(), which writes back a file
// still open at program end.
PrefsFile& File() {
  static PrefsFile file;
  return file;
}

}  // namespace

bool PrefsOpen(const std::string& path) { return File().Open(path, false); }
bool PrefsOpenOrNew(const std::string& path) { return File().Open(path, true); }
bool PrefsCreate(const std::string& path) { return File().Create(path); }
bool PrefsGroup(const std::string& name) { return File().Group(name); }

std::string PrefsReadText(const std::string& key, const std::string& default_text) {
  return File().ReadText(key, default_text);
}

int32_t PrefsReadNumber(const std::string& key, int32_t default_value) {
  return File().ReadNumber(key, default_value);
}

void PrefsWriteText(const std::string& key, const std::string& value) { File().WriteText(key, value); }
void PrefsWriteNumber(const std::string& key, int32_t value) {
  File().Write(key, std::to_string(value));
}

void PrefsWriteBytes(const std::string& key, const std::string& bytes) { File().Write(key, bytes); }

std::string PrefsReadBytes(const std::string& key, const std::string& default_bytes) {
  return File().ReadStored(key, default_bytes);
}

std::vector<std::string> PrefsGroupNames() { return File().GroupNames(); }
bool PrefsClose() { return File().Close(); }

PrefsRefusal PrefsOpenRefusal() { return g_open_refusal; }
