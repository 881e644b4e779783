#include "core/build_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/held_folder.h"
#include "core/text_util.h"
#include "core/work_dirs.h"

namespace {

constexpr char kRecordName[] = ".quillon-build";
constexpr char kFirstLine[] = "Quillon build record 1";
// A record is a few lines; anything larger is not one of ours.
constexpr off_t kRecordLimit = 64 * 1024;

// FNV-1a, 64 bits: enough to tell a cut or changed file from the one
// recorded, which is all the record is asked.
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t HashBytes(uint64_t hash, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// A path may hold any byte but NUL; a line end or "%" in it is escaped so
// that the record stays one field a line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '\n' || c == '\r') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DigestText(const FileDigest& digest) {
  if (digest.size < 0) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%lld %016" PRIx64, digest.size, digest.hash);
  return text;
}

bool ParseDigest(const std::string& text, FileDigest* digest) {
  if (text == "none") {
    *digest = FileDigest();
    return true;
  }
  long long size = 0;
  uint64_t hash = 0;
  if (std::sscanf(text.c_str(), "%lld %" SCNx64, &size, &hash) != 2 || size < 0) return false;
  *digest = FileDigest{size, hash};
  return true;
}

}  // namespace

std::string BuildRecordPath(const std::string& project_dir) {
  return WithTrailingSlash(project_dir) + kRecordName;
}

FileDigest DigestOfFile(const std::string& path) { return DigestOfFile(HeldFolder(), path); }

FileDigest DigestOfFile(const HeldFolder& project, const std::string& path) {
  const int fd = OpenEntry(project, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileDigest();
  struct stat st;
  FileDigest digest;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    uint64_t hash = kHashStart;
    long long size = 0;
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      hash = HashBytes(hash, buffer, static_cast<size_t>(got));
      size += got;
    }
    if (got == 0) digest = FileDigest{size, hash};
  }
  close(fd);
  return digest;
}

bool WriteBuildRecord(const std::string& path, const BuildRecord& record) {
  return WriteBuildRecord(HeldFolder(), path, record);
}

bool WriteBuildRecord(const HeldFolder& project, const std::string& path, const BuildRecord& record) {
  std::ostringstream text;
  text << kFirstLine << "\n"
       << "tools " << Escaped(record.tool_mark) << "\n"
       << "installed " << Escaped(record.installed) << "\n"
       << "previous " << DigestText(record.previous) << "\n"
       << "complete " << DigestText(record.complete) << "\n";
  const std::string bytes = text.str();
  std::string name;
  const int folder = OpenFolderOfEntry(project, path, &name);
  if (folder < 0) return false;
  const std::string fresh = name + ".new";
  unlinkat(folder, fresh.c_str(), 0);
  const int fd = openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int failed = errno;
    close(folder);
    errno = failed;
    return false;
  }
  const bool written =
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  if (!written || renameat(folder, fresh.c_str(), folder, name.c_str()) != 0) {
    const int failed = written ? errno : saved;
    unlinkat(folder, fresh.c_str(), 0);
    close(folder);
    errno = failed;
    return false;
  }
  // The rename itself must reach the disk before the build goes on to
  // change what the record describes.
  fsync(folder);
  close(folder);
  return true;
}

bool ReadBuildRecord(const std::string& path, BuildRecord* record) {
  return ReadBuildRecord(HeldFolder(), path, record);
}

bool ReadBuildRecord(const HeldFolder& project, const std::string& path, BuildRecord* record) {
  const int fd = OpenEntry(project, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size <= kRecordLimit) {
    bytes.resize(static_cast<size_t>(st.st_size));
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  std::istringstream lines(bytes);
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine) return false;
  BuildRecord read;
  int fields = 0;
  while (std::getline(lines, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::string value = line.substr(blank + 1);
    if (key == "tools") {
      read.tool_mark = Unescaped(value);
    } else if (key == "installed") {
      read.installed = Unescaped(value);
    } else if (key == "previous") {
      if (!ParseDigest(value, &read.previous)) return false;
    } else if (key == "complete") {
      if (!ParseDigest(value, &read.complete)) return false;
    } else {
      continue;
    }
    ++fields;
  }
  if (fields != 4) return false;
  *record = read;
  return true;
}
