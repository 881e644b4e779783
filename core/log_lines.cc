#include "core/log_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// What a held line costs besides its characters: the string itself and
// the allocator's share.
constexpr size_t kPerLineBytes = 48;

// An unnamed file in the temporary folder, readable and writable by this
// process only; -1 when none can be made.
int OpenUnnamedFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string pattern = dir + "/quillon-log-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

bool WriteAllAt(int fd, const std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, char* into, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LogLines::LogLines(std::initializer_list<std::string> lines) { *this = lines; }

LogLines::~LogLines() {
  if (file_ >= 0) close(file_);
}

LogLines& LogLines::operator=(std::initializer_list<std::string> lines) {
  clear();
  for (const std::string& line : lines) push_back(line);
  return *this;
}

void LogLines::push_back(std::string line) {
  held_bytes_ += line.size() + kPerLineBytes;
  held_.push_back(std::move(line));
  if (held_bytes_ > kHeldBytes && !no_file_) MoveHeldLines();
}

void LogLines::clear() {
  std::vector<std::string>().swap(held_);
  held_bytes_ = 0;
  moved_bytes_ = 0;
  moved_count_ = 0;
  no_file_ = false;  // a later build may find room again
  if (file_ >= 0 && ftruncate(file_, 0) != 0) {
    // The old bytes stay; new lines are written over them from the start.
  }
}

// Each line goes to the file as its length (8 bytes) and its characters: a
// log line may hold line feeds of its own. The moved part grows only by
// whole writes, so a failed write loses nothing.
void LogLines::MoveHeldLines() {
  if (file_ < 0) file_ = OpenUnnamedFile();
  if (file_ < 0) {
    no_file_ = true;
    return;
  }
  // Written in pieces: a copy of everything held would double what the
  // move is meant to free.
  constexpr size_t kPiece = 64u << 10;
  std::string bytes;
  uint64_t written = 0;
  for (size_t k = 0; k < held_.size(); ++k) {
    const uint64_t length = held_[k].size();
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes += held_[k];
    if (bytes.size() < kPiece && k + 1 < held_.size()) continue;
    if (!WriteAllAt(file_, bytes, moved_bytes_ + written)) {
      no_file_ = true;  // a full disk: the lines stay held from now on
      return;
    }
    written += bytes.size();
    bytes.clear();
  }
  moved_bytes_ += written;
  moved_count_ += held_.size();
  std::vector<std::string>().swap(held_);
  held_bytes_ = 0;
}

std::string LogLines::operator[](size_t index) const {
  if (index >= moved_count_) return held_[index - moved_count_];
  const_iterator it = begin();
  for (size_t k = 0; k < index; ++k) ++it;
  return *it;
}

std::string LogLines::back() const { return (*this)[size() - 1]; }

bool operator==(const LogLines& lines, const std::vector<std::string>& other) {
  if (lines.size() != other.size()) return false;
  size_t k = 0;
  for (const std::string& line : lines) {
    if (line != other[k++]) return false;
  }
  return true;
}

LogLines::const_iterator::const_iterator(const LogLines* lines, size_t index) : lines_(lines), index_(index) {
  Load();
}

LogLines::const_iterator& LogLines::const_iterator::operator++() {
  ++index_;
  Load();
  return *this;
}

LogLines::const_iterator LogLines::const_iterator::operator++(int) {
  const_iterator before = *this;
  ++*this;
  return before;
}

void LogLines::const_iterator::Load() {
  if (lines_ == nullptr || index_ >= lines_->size()) {
    current_.clear();
    return;
  }
  if (index_ < lines_->moved_count_) {
    // The file is the process's own and only ever appended to: a line that
    // cannot be read back means the file was damaged; it reads as empty.
    if (!ReadMoved()) current_.clear();
    return;
  }
  current_ = lines_->held_[index_ - lines_->moved_count_];
}

// Copies `length` bytes of the file from `at`, through a chunk read ahead:
// reading a million lines one by one would cost two system calls a line.
bool LogLines::const_iterator::ReadBytes(uint64_t at, size_t length, char* into) {
  constexpr size_t kChunk = 256u << 10;
  while (length > 0) {
    if (at < chunk_start_ || at >= chunk_start_ + chunk_.size()) {
      const uint64_t left = lines_->moved_bytes_ - at;
      chunk_.resize(static_cast<size_t>(std::min<uint64_t>(kChunk, left)));
      chunk_start_ = at;
      if (chunk_.empty() || !ReadAllAt(lines_->file_, chunk_.data(), chunk_.size(), at)) {
        chunk_.clear();
        return false;
      }
    }
    const size_t from = static_cast<size_t>(at - chunk_start_);
    const size_t n = std::min(length, chunk_.size() - from);
    std::memcpy(into, chunk_.data() + from, n);
    into += n;
    at += n;
    length -= n;
  }
  return true;
}

bool LogLines::const_iterator::ReadMoved() {
  uint64_t length = 0;
  const uint64_t moved = lines_->moved_bytes_;
  if (offset_ + sizeof length > moved || !ReadBytes(offset_, sizeof length, reinterpret_cast<char*>(&length)) ||
      length > moved - offset_ - sizeof length) {
    return false;
  }
  current_.resize(static_cast<size_t>(length));
  if (!ReadBytes(offset_ + sizeof length, current_.size(), current_.data())) return false;
  offset_ += sizeof length + length;
  return true;
}
