#include "standin/library_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

#include <cstring>

namespace standin {
namespace {

constexpr size_t kMaxListEntries = 127;  // the count bytes are signed

// Lowest byte first, whatever the machine: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Overwrites four bytes that must exist already; used for lengths known only once the file is
// complete.
void SetU32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the bytes
  // already gathered.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

bool HasByte(const std::string& s, char c) { return s.find(c) != std::string::npos; }

bool TagAt(const std::string& s, size_t at, const char* tag) {
  // The length is tested first, so a position near or past the end simply does not match, where
  // compare would throw for a start beyond the text.
  return at + 4 <= s.size() && s.compare(at, 4, tag) == 0;
}

// Stores a count byte, then the entries, each ended by a zero byte. A zero inside an entry would
// split it in two for a reader, so the entries are checked before anything is appended.
bool PutList(const std::vector<std::string>& list, const char* what, std::string* out,
             std::string* error) {
  if (list.size() > kMaxListEntries) {
    *error = std::string("too many ") + what + " (at most 127)";
    return false;
  }
  for (const std::string& e : list) {
    if (HasByte(e, '\0')) {
      *error = std::string("a zero byte in one of the ") + what;
      return false;
    }
  }
  out->push_back(static_cast<char>(list.size()));
  for (const std::string& e : list) {
    out->append(e);
    out->push_back('\0');
  }
  return true;
}

// The catalogue reader's walk over the records: the names it would take.
std::vector<std::string> RecordNamesAsCatalogued(const std::string& f, size_t p) {
  std::vector<std::string> names;
  const size_t n = f.size();
  while (p < n && !TagAt(f, p, "ERUP") && !TagAt(f, p + 8, "1TAD")) {
    size_t end = f.find('\0', p);
    if (end == std::string::npos) break;
    names.push_back(f.substr(p, end - p));
    p = end + 1;
    if (p >= n) break;
    // The step covers the count byte, the parameter types and four bytes for return type, calling
    // and flags. With two parameters that is 2 + 5 = 7. The count is read as signed, as a
    // catalogue reader takes it.
    p += static_cast<int8_t>(f[p]) + 5;
    while (p < n && f[p] == '\0') ++p;
    // The help text has no length or marker of its own; an opening parenthesis is what tells it
    // from the next name.
    if (p < n && f[p] == '(') {
      end = f.find('\0', p);
      if (end == std::string::npos) break;
      p = end + 1;
    }
  }
  return names;
}

}  // namespace

// Works on a local string and assigns *bytes at the very end, so after a failure the caller's text
// is unchanged and *error says why.
bool BuildLibraryFile(const LibraryContent& c, std::string* bytes, std::string* error) {
  if (HasByte(c.name, '\0') || HasByte(c.help_name, '\0')) {
    *error = "a zero byte in the library or help name";
    return false;
  }
  std::string f = "ERUP";
  // A placeholder: this length and the next depend on what follows and are set near the end.
  PutU32(&f, 0);
  f += "3BIL";
  PutU32(&f, 0);
  f += "LIB3";
  f += c.name;
  f.push_back('\0');
  f.push_back(c.assembly ? 1 : 0);
  if (!PutList(c.system_libraries, "system libraries", &f, error)) return false;
  // A list with entries carries one more zero byte, an empty one does not: one entry "libm" gives
  // 01, the name, 00, 00. ParseLibraryFile skips it under the same condition.
  if (!c.system_libraries.empty()) f.push_back('\0');
  f += c.help_name;
  f.push_back('\0');
  if (!PutList(c.purebasic_libraries, "PureBasic libraries", &f, error)) return false;

  const size_t records = f.size();
  std::vector<std::string> expected;
  for (const LibraryFunction& fn : c.functions) {
    // A name starting with "(" would be taken for the help text of the record before it, and an
    // empty one would leave a record without a name.
    if (fn.name.empty() || HasByte(fn.name, '\0') || fn.name[0] == '(') {
      *error = "function name \"" + fn.name + "\" cannot be stored";
      return false;
    }
    if (fn.params.size() > kMaxListEntries) {
      *error = "function " + fn.name + " has more than 127 parameters";
      return false;
    }
    if (!fn.help.empty() && (fn.help[0] != '(' || HasByte(fn.help, '\0'))) {
      *error = "the help text of " + fn.name + " must start with \"(\" and hold no zero byte";
      return false;
    }
    f += fn.name;
    f.push_back('\0');
    f.push_back(static_cast<char>(fn.params.size()));
    for (uint8_t t : fn.params) f.push_back(static_cast<char>(t));
    f.push_back(static_cast<char>(fn.return_type));
    f.push_back(static_cast<char>(fn.calling));
    // The low byte of the flags goes first, and ParseLibraryFile joins the two in that order.
    f.push_back(static_cast<char>(fn.flags & 0xFF));
    f.push_back(static_cast<char>(fn.flags >> 8));
    if (!fn.help.empty()) {
      f += fn.help;
      f.push_back('\0');
    }
    expected.push_back(fn.name);
  }

  const size_t data = f.size();
  std::string payload;
  for (const DataChunk& chunk : c.data) {
    if (chunk.tag.size() != 4) {
      *error = "a data chunk tag must be 4 bytes";
      return false;
    }
    // Lengths are stored in 32 bits; the cap of 0x7FFF0000 lies 64 KiB below 2 GiB.
    if (chunk.bytes.size() > 0x7FFF0000u - payload.size()) {
      *error = "the embedded data is too large";
      return false;
    }
    payload += chunk.tag;
    PutU32(&payload, static_cast<uint32_t>(chunk.bytes.size()));
    payload += chunk.bytes;
  }
  if (payload.size() > 0x7FFF0000u - data) {
    *error = "the embedded data is too large";
    return false;
  }
  f += "ERUP";
  // The outer length counts the eight bytes of the inner tag and length as well: a payload of 100
  // bytes is recorded as 108 here and as 100 below.
  PutU32(&f, static_cast<uint32_t>(8 + payload.size()));
  f += "1TAD";
  PutU32(&f, static_cast<uint32_t>(payload.size()));
  f += payload;
  // Both lengths count from just after their own field: the first, at offset 4, covers everything
  // from offset 8, the second, at offset 12, covers offset 16 up to the data block.
  SetU32(&f, 4, static_cast<uint32_t>(f.size() - 8));
  SetU32(&f, 12, static_cast<uint32_t>(data - 16));

  // Checks the finished bytes rather than the input, which catches a clash that arises only from
  // how neighbouring records join.
  std::vector<std::string> seen = RecordNamesAsCatalogued(f, records);
  if (seen != expected) {
    // A name or help text that happens to hold a tag where the reader looks
    // for the data block would hide the functions after it.
    *error = "the function records would not read back as the listed names";
    if (seen.size() < expected.size())
      *error += " (reading stops before \"" + expected[seen.size()] + "\")";
    return false;
  }
  *bytes = std::move(f);
  return true;
}

// The result is reset first and filled as reading goes on, so after a failure it may hold the part
// read so far.
bool ParseLibraryFile(const std::string& f, LibraryContent* c, std::string* error) {
  *c = LibraryContent();
  const size_t n = f.size();
  // The three tags and the two lengths between them take 20 bytes; the library name starts right
  // after.
  if (n < 20 || !TagAt(f, 0, "ERUP") || !TagAt(f, 8, "3BIL") || !TagAt(f, 16, "LIB3")) {
    *error = "not a library file (tags missing)";
    return false;
  }
  size_t p = 20;
  // Both helpers move the shared position p forward. This one fails when no zero byte follows, so
  // a cut-off text is not taken for a whole one.
  auto text = [&](std::string* out) {
    size_t end = f.find('\0', p);
    if (end == std::string::npos) return false;
    *out = f.substr(p, end - p);
    p = end + 1;
    return true;
  };
  auto list = [&](std::vector<std::string>* out) {
    if (p >= n) return false;
    int count = static_cast<int8_t>(f[p++]);
    // Counts above 127 come out negative as signed bytes and are refused, matching the limit used
    // when building.
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
      out->emplace_back();
      if (!text(&out->back())) return false;
    }
    return true;
  };
  const char* bad = nullptr;
  // After the name there must be at least one more byte, the assembly flag read next.
  if (!text(&c->name) || p >= n) {
    bad = "library name";
  } else {
    c->assembly = f[p++] != 0;
    if (!list(&c->system_libraries)) bad = "system library list";
  }
  if (!bad && !c->system_libraries.empty()) {
    if (p >= n) bad = "system library list";
    else ++p;
  }
  if (!bad && !text(&c->help_name)) bad = "help name";
  if (!bad && !list(&c->purebasic_libraries)) bad = "PureBasic library list";
  // The records have no count; they end where the tag of the data block begins. Reaching the end
  // of the file without it counts as damage.
  while (!bad && !TagAt(f, p, "ERUP")) {
    LibraryFunction fn;
    if (p >= n || !text(&fn.name) || p >= n) {
      bad = "function records";
      break;
    }
    int count = static_cast<int8_t>(f[p++]);
    // One check covers the parameter types and the four fixed bytes, so the reads below stay
    // inside the file.
    if (count < 0 || p + count + 4 > n) {
      bad = "function records";
      break;
    }
    fn.params.assign(f.begin() + p, f.begin() + p + count);
    p += count;
    fn.return_type = static_cast<uint8_t>(f[p]);
    fn.calling = static_cast<uint8_t>(f[p + 1]);
    fn.flags = static_cast<uint16_t>(static_cast<uint8_t>(f[p + 2]) |
                                     (static_cast<uint8_t>(f[p + 3]) << 8));
    p += 4;
    if (p < n && f[p] == '(' && !text(&fn.help)) {
      bad = "function records";
      break;
    }
    c->functions.push_back(std::move(fn));
  }
  if (!bad) {
    // The 16-byte block header must fit, and its payload length must reach exactly to the end of
    // the file, so trailing bytes are refused too.
    if (p + 16 > n || !TagAt(f, p + 8, "1TAD") || GetU32(f, p + 12) != n - p - 16) {
      bad = "data block";
    } else {
      p += 16;
      while (p < n) {
        // The first test ensures that n - p - 8 cannot wrap below zero in the second.
        if (p + 8 > n || GetU32(f, p + 4) > n - p - 8) {
          bad = "data block";
          break;
        }
        DataChunk chunk{f.substr(p, 4), f.substr(p + 8, GetU32(f, p + 4))};
        p += 8 + chunk.bytes.size();
        c->data.push_back(std::move(chunk));
      }
    }
  }
  if (bad) {
    *error = std::string("damaged library file: ") + bad;
    return false;
  }
  return true;
}

// Writes a simpler format: a tag, the file name, a two-byte count and the names, each followed by
// three zero bytes.
bool BuildPlatformLibraryFile(const std::string& file_name, const std::vector<std::string>& names,
                              std::string* bytes, std::string* error) {
  if (file_name.empty() || HasByte(file_name, '\0')) {
    *error = "a platform library file needs a name";
    return false;
  }
  if (names.size() > 0xFFFF) {
    *error = "too many names";
    return false;
  }
  std::string f = "PBPL";
  f.push_back('\0');
  f += file_name;
  f.push_back('\0');
  // Low byte first: 300 names are stored as 2C 01. The limit of 0xFFFF above is what fits here.
  f.push_back(static_cast<char>(names.size() & 0xFF));
  f.push_back(static_cast<char>(names.size() >> 8));
  for (const std::string& name : names) {
    // The length 3 is given because the set starts with a zero byte, which would otherwise end the
    // literal at once.
    if (name.empty() || name.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
      *error = "platform name \"" + name + "\" cannot be stored";
      return false;
    }
    f += name;
    f.push_back('\0');
    f.push_back('\0');
    f.push_back('\0');
  }
  *bytes = std::move(f);
  return true;
}

namespace {

// The temporary file of the write under way, for the signal handler: fixed
// storage, since a handler may not allocate.
char g_pending_temp[4096];
// volatile sig_atomic_t is the type the language allows a handler to read while the main code
// writes it.
volatile sig_atomic_t g_pending = 0;

void RemovePendingTempAndEnd(int sig) {
  if (g_pending) unlink(g_pending_temp);
  // With the default action restored, raising the signal again ends the process by that signal, so
  // the parent sees an interruption and not a normal exit.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void ProtectTemporaryFiles() {
  // With SIGXFSZ ignored, a write beyond the file-size limit returns an error, and
  // WriteFileAtomically can clean up and report it.
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    // A signal that was ignored when the program started stays ignored, so a run under nohup still
    // survives a hangup.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemovePendingTempAndEnd;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file goes into the destination folder because rename cannot move a file from one
  // file system to another.
  std::string temp = dir + "." + base + ".tmpXXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file in \"" + (dir.empty() ? std::string(".") : dir) +
             "\": " + std::strerror(errno);
    return false;
  }
  // The name is copied before the flag is set, so the handler does not see half a name. A path too
  // long for the buffer is written without this protection.
  if (temp.size() < sizeof g_pending_temp) {
    std::memcpy(g_pending_temp, temp.c_str(), temp.size() + 1);
    g_pending = 1;
  }
  // mkstemp creates the file for its owner alone; an installed library has to be readable by
  // others.
  bool ok = fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // The data is forced to disk before the rename, so that after a crash the final name does not
  // stand for contents not yet written.
  if (ok) ok = fsync(fd) == 0;
  // Kept because close and unlink may change errno before the message is made.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) unlink(temp.c_str());
  // Cleared after the rename or the unlink, so a signal arriving before that still has the
  // temporary file removed.
  g_pending = 0;
  if (!ok) *error = "cannot write \"" + path + "\": " + std::strerror(saved);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The open file is examined, not the path again, so the answer belongs to what will be read.
  // Folders and devices are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "\"" + path + "\" is not a file";
    return false;
  }
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is repeated and does not count as a failure.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *error = "cannot read \"" + path + "\": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (r == 0) break;
    bytes->append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return true;
}

// Derives parameter types from a help text such as "(Title$ [, Flags])". A negative count means as
// many as the text lists; otherwise exactly count types are returned, with Long for parameters the
// text does not mention.
std::vector<uint8_t> ParamTypesFromHelp(const std::string& help, int count) {
  std::vector<std::string> items;
  size_t open = help.find('('), close = help.find(')');
  // "()" has nothing between the parentheses and gives no items, rather than one empty item.
  if (open != std::string::npos && close != std::string::npos && close > open + 1) {
    std::string list = help.substr(open + 1, close - open - 1);
    size_t start = 0;
    for (;;) {
      size_t comma = list.find(',', start);
      items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const size_t n = count < 0 ? items.size() : static_cast<size_t>(count);
  std::vector<uint8_t> params;
  bool optional = false;
  for (size_t i = 0; i < n; ++i) {
    std::string bare;
    bool optional_after = false;
    if (i < items.size()) {
      // "Title$ [, Flags]": the "[" after a name opens the next parameter.
      size_t bracket = items[i].find('[');
      if (bracket != std::string::npos) {
        // In "Title$ [, Flags]" the first item is "Title$ [", with text before the bracket, so
        // Title$ is still required and Flags becomes optional. In " [Flags]" the bracket comes
        // first and the item itself is optional.
        if (items[i].find_first_not_of(" ") < bracket) optional_after = true;
        else optional = true;
      }
      for (char ch : items[i])
        if (ch != '[' && ch != ']' && ch != ' ') bare += ch;
    }
    uint8_t type = kTypeLong;
    if (!bare.empty() && bare.back() == '$') type = kTypeString;
    else if (bare.size() > 2 && bare.compare(bare.size() - 2, 2, ".f") == 0) type = kTypeFloat;
    params.push_back(optional ? static_cast<uint8_t>(type | kTypeOptional) : type);
    // Once a parameter is optional, so are those after it; a closing bracket does not end this.
    optional = optional || optional_after;
  }
  return params;
}

namespace {
struct TypeName {
  uint8_t code;
  const char* word;
};
constexpr TypeName kTypeNames[] = {
    {kTypeLong, "Long"},
    {kTypeByte, "Byte"},
    {kTypeCharacter, "Character"},
    {kTypeWord, "Word"},
    {kTypeQuad, "Quad"},
    {kTypeFloat, "Float"},
    {kTypeDouble, "Double"},
    {kTypeString, "String"},
    {kTypeLinkedList, "LinkedList"},
    {kTypeArray, "Array"},
    {kTypeInitFunction, "InitFunction"},
    {kTypeEndFunction, "EndFunction"},
    {kTypeAny, "Any"},
    {kTypeNone, "None"},
};
}  // namespace

std::vector<size_t> ChainArgumentCounts(const std::vector<uint8_t>& params) {
  std::vector<size_t> counts;
  bool optional_before = false;
  size_t count = 0;
  for (uint8_t p : params) {
    const bool optional = (p & kTypeOptional) != 0;
    if (optional && ((p & kTypeGroupStart) != 0 || !optional_before)) counts.push_back(count);
    optional_before = optional;
    ++count;
  }
  counts.push_back(count);
  return counts;
}

std::string ChainSymbol(const std::string& name, size_t place) {
  return "PB_" + name + (place == 0 ? std::string() : std::to_string(place + 1));
}

uint8_t TypeCodeFromWord(const std::string& word) {
  for (const TypeName& t : kTypeNames) {
    // strcasecmp stops at a zero byte, so the lengths are compared too; otherwise "Long" followed
    // by a zero and more text would match.
    if (strcasecmp(word.c_str(), t.word) == 0 && std::strlen(t.word) == word.size()) return t.code;
  }
  return 0;
}

const char* TypeWord(uint8_t code) {
  for (const TypeName& t : kTypeNames) {
    if (t.code == (code & kTypeCodeMask)) return t.word;
  }
  return nullptr;
}

}  // namespace standin
