#include "core/jobserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace {

// MAKEFLAGS words are separated by blanks; make escapes a blank inside a
// word (a fifo path with one, say) with a backslash.
std::vector<std::string> MakeflagsWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool ParseFd(std::string_view text, int* fd) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *fd);
  return error == std::errc() && at == end && *fd >= 0;
}

JobserverAuth ParseAuthValue(std::string_view value) {
  JobserverAuth auth;
  if (value.starts_with("fifo:")) {
    if (value.size() > 5) {
      auth.kind = JobserverAuth::kFifo;
      auth.fifo_path = std::string(value.substr(5));
    }
    return auth;
  }
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return auth;
  if (ParseFd(value.substr(0, comma), &auth.read_fd) && ParseFd(value.substr(comma + 1), &auth.write_fd)) {
    auth.kind = JobserverAuth::kDescriptors;
  } else {
    auth = JobserverAuth();
  }
  return auth;
}

bool IsPipe(int fd, struct stat* st) { return fstat(fd, st) == 0 && S_ISFIFO(st->st_mode); }

// A new open file of the pipe behind `fd`, of its own, so that making it
// non-blocking leaves the file shared with make and the other clients alone
// (make may read it blocking).
int ReopenPipe(int fd, int flags) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), flags | O_CLOEXEC);
}

std::unique_ptr<Jobserver>* g_build_jobserver = nullptr;

}  // namespace

JobserverAuth ParseJobserverAuth(std::string_view makeflags) {
  JobserverAuth auth;
  for (const std::string& word : MakeflagsWords(makeflags)) {
    for (std::string_view option : {"--jobserver-auth=", "--jobserver-fds="}) {
      if (std::string_view(word).starts_with(option))
        auth = ParseAuthValue(std::string_view(word).substr(option.size()));
    }
  }
  return auth;
}

std::unique_ptr<Jobserver> Jobserver::Connect(const JobserverAuth& auth) {
  int read_fd = -1;
  if (auth.kind == JobserverAuth::kDescriptors) {
    struct stat read_st, write_st;
    const int read_mode = fcntl(auth.read_fd, F_GETFL);
    const int write_mode = fcntl(auth.write_fd, F_GETFL);
    // Both ends of one pipe share its inode.
    if (read_mode < 0 || write_mode < 0 || (read_mode & O_ACCMODE) == O_WRONLY ||
        (write_mode & O_ACCMODE) == O_RDONLY || !IsPipe(auth.read_fd, &read_st) ||
        !IsPipe(auth.write_fd, &write_st) || read_st.st_ino != write_st.st_ino ||
        read_st.st_dev != write_st.st_dev) {
      return nullptr;
    }
    read_fd = ReopenPipe(auth.read_fd, O_RDONLY | O_NONBLOCK);
  } else if (auth.kind == JobserverAuth::kFifo) {
    // Opening a named pipe for reading without O_NONBLOCK would wait for a
    // writer; anything else at the path is opened harmlessly and refused.
    read_fd = open(auth.fifo_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } else {
    return nullptr;
  }
  struct stat st;
  if (read_fd < 0 || !IsPipe(read_fd, &st)) {
    if (read_fd >= 0) close(read_fd);
    return nullptr;
  }
  // The writing end is opened through the reading one, so that both are
  // the same pipe whatever happens at the path meanwhile; it cannot wait for
  // a reader, being one itself.
  const int write_fd = ReopenPipe(read_fd, O_WRONLY);
  if (write_fd < 0) {
    close(read_fd);
    return nullptr;
  }
  return std::unique_ptr<Jobserver>(new Jobserver(read_fd, write_fd));
}

Jobserver::~Jobserver() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!taken_.empty()) {
    WriteByte(taken_.back());
    taken_.pop_back();
  }
  close(read_fd_);
  close(write_fd_);
}

bool Jobserver::TryTake() {
  char byte;
  ssize_t n;
  do {
    n = read(read_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  taken_.push_back(byte);
  return true;
}

void Jobserver::GiveBack() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (taken_.empty()) return;
  WriteByte(taken_.back());
  taken_.pop_back();
}

size_t Jobserver::Taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_.size();
}

void Jobserver::WriteByte(char byte) {
  // The pipe holds at most the slots make handed out, far below its
  // capacity, so the write does not wait; and it always has a reader, this
  // client itself.
  ssize_t n;
  do {
    n = write(write_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
}

Jobserver* BuildJobserver() { return g_build_jobserver != nullptr ? g_build_jobserver->get() : nullptr; }

void AttachJobserverFromEnvironment() {
  if (g_build_jobserver != nullptr) return;
  const char* makeflags = std::getenv("MAKEFLAGS");
  // Destroyed at exit, which gives back any slot a path forgot.
  static std::unique_ptr<Jobserver> jobserver =
      makeflags != nullptr ? Jobserver::Connect(ParseJobserverAuth(makeflags)) : nullptr;
  g_build_jobserver = &jobserver;
}
