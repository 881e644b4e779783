#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/build_cancel.h"
#include "core/process_group.h"
#include "core/process_spawn.h"

namespace {

// One read takes up to this much; the pipe's own capacity is 64 KiB.
constexpr size_t kReadChunk = 65536;
// How often a blocked wait looks whether the build was cancelled.
constexpr int kCancelCheckMs = 50;
// What is still taken from a pipe once the tool itself has ended: more than
// a pipe holds, so nothing the tool wrote is lost, but a bound, so that a
// program the tool left behind cannot keep the reader going.
constexpr size_t kDrainAfterExitBytes = 4u << 20;

// One pipe, both ends close-on-exec, closed by the destructor unless taken.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseFd(read_end);
    CloseFd(write_end);
  }
  bool Open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end = AboveStandardFds(ends[0]);
    write_end = AboveStandardFds(ends[1]);
    return read_end >= 0 && write_end >= 0;
  }
  // Quillon's read end, made non-blocking: a read never waits, the waits
  // are the runner's own polls (which also watch the program's end).
  int TakeRead() {
    if (read_end >= 0) fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
    return std::exchange(read_end, -1);
  }
  int TakeWrite() { return std::exchange(write_end, -1); }
};

// The pipes a start asked for.
struct ChildPipes {
  bool out = false, in = false, err = false;
  Pipe out_pipe, in_pipe, err_pipe;
  bool Open() {
    return (!out || out_pipe.Open()) && (!in || in_pipe.Open()) && (!err || err_pipe.Open());
  }
  // The child's ends, once it has them (or the start failed).
  void CloseChildEnds() {
    CloseFd(out_pipe.write_end);
    CloseFd(in_pipe.read_end);
    CloseFd(err_pipe.write_end);
  }
};

// Bytes read from a pipe and not yet returned. Lines are taken from the
// front by moving a start offset; the taken part is dropped only once it is
// at least half of the text, so reading a long output costs linear time.
class LineBuffer {
 public:
  size_t size() const { return data_.size() - start_; }
  bool empty() const { return size() == 0; }
  // Offset (from the first held byte) of the first line feed, or npos. The
  // bytes already searched are remembered, so that a long line arriving in
  // many pieces is searched once, not once per piece.
  size_t NextLineFeed() {
    const size_t at = data_.find('\n', start_ + searched_);
    if (at == std::string::npos) {
      searched_ = size();
      return at;
    }
    searched_ = at - start_;
    return searched_;
  }
  bool HasLineFeed() { return NextLineFeed() != std::string::npos; }
  // The first `length` bytes, then drops them and `skip` bytes more.
  std::string Take(size_t length, size_t skip) {
    std::string line = data_.substr(start_, length);
    searched_ = 0;
    start_ += length + skip;
    if (start_ >= data_.size()) {
      data_.clear();
      start_ = 0;
    }
    return line;
  }
  std::string TakeAll() {
    std::string rest = start_ == 0 ? std::move(data_) : data_.substr(start_);
    Release();
    return rest;
  }
  // May throw std::bad_alloc.
  void Append(const char* bytes, size_t n) {
    if (start_ > 0 && start_ >= data_.size() / 2) {
      data_.erase(0, start_);
      start_ = 0;
    }
    data_.append(bytes, n);
  }
  void Release() {
    std::string().swap(data_);
    start_ = 0;
    searched_ = 0;
  }

 private:
  std::string data_;
  size_t start_ = 0;
  size_t searched_ = 0;  // held bytes known to hold no line feed
};

// One pipe from the program: its descriptor, whether its end has been seen
// and what has been read but not yet returned.
struct Stream {
  bool captured = false;
  int fd = -1;
  bool ended = false;  // end of the pipe seen; bytes may remain in `buf`
  LineBuffer buf;
  void End() {
    ended = true;
    CloseFd(fd);
  }
  bool Done() const { return !captured || (ended && buf.empty()); }
  // A reader can return held bytes without waiting: a complete line, or
  // the rest before an end already seen.
  bool Deliverable() { return !buf.empty() && (ended || buf.HasLineFeed()); }
};

}  // namespace

struct Process {
  std::shared_ptr<ExitState> state;
  Stream out, err;
  int in_fd = -1;
  int pidfd = -1;  // readable once the program has ended
  // False for a program started outside any build (kProgramOutsideBuild).
  bool honour_cancel = false;
  bool out_of_memory = false;
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    CloseFd(out.fd);
    CloseFd(err.fd);
    CloseFd(in_fd);
    CloseFd(pidfd);
  }
};

namespace {

// Memory ran out while holding the program's output: what was held is
// given up, both streams end, and the program (which could only go on
// writing into a pipe nobody reads) is stopped with its group.
void GiveUpForMemory(Process* p) {
  p->out_of_memory = true;
  p->out.buf.Release();
  p->err.buf.Release();
  p->out.End();
  p->err.End();
  StopGroup(*p->state);
}

// Reads once from the stream into its buffer; marks the end when the
// writer has gone. Returns false when nothing was obtained.
bool ReadChunk(Process* p, Stream& s) {
  if (s.fd < 0) return false;
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = read(s.fd, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    try {
      s.buf.Append(chunk, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      GiveUpForMemory(p);
      return false;
    }
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  s.End();
  return false;
}

bool PollReadable(int fd, int timeout_ms) {
  pollfd pfd{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&pfd, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// Takes what a pipe holds right now, up to about `limit` bytes (Quillon's
// ends of the pipes do not block).
void DrainAvailable(Process* p, Stream& s, size_t limit = static_cast<size_t>(-1)) {
  size_t taken = 0;
  while (s.fd >= 0 && taken < limit) {
    const size_t before = s.buf.size();
    if (!ReadChunk(p, s)) break;
    taken += s.buf.size() - before;
  }
}

// kProcessStarted is a success mark, not a handle.
bool Usable(const Process* p) { return p != nullptr && p != kProcessStarted; }

bool LeaderEnded(Process* p) { return p->pidfd >= 0 ? PollReadable(p->pidfd, 0) : LeaderEnded(*p->state); }

// The program itself has ended: what its pipes hold now is taken, and the
// streams end there. A program it started may hold the pipes open longer;
// waiting for that would hang the build.
void EndStreamsAfterExit(Process* p) {
  DrainAvailable(p, p->out, kDrainAfterExitBytes);
  DrainAvailable(p, p->err, kDrainAfterExitBytes);
  if (p->out.fd >= 0) p->out.End();
  if (p->err.fd >= 0) p->err.End();
}

// A cancel request stops the group of a build's tool.
void StopIfCancelled(Process* p) {
  if (p->honour_cancel && BuildCancelRequested()) StopGroup(*p->state);
}

// Waits until one of the chosen pipes has bytes or its end, the program
// ends (its streams then end as well), or `timeout_ms` passes (-1: no
// limit); a cancel request stops the program meanwhile. With `read_ready`,
// reads once from each pipe that is ready.
void WaitForPipes(Process* p, bool want_out, bool want_err, int timeout_ms, bool read_ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd fds[3];
    Stream* streams[3] = {nullptr, nullptr, nullptr};
    nfds_t count = 0;
    if (want_out && p->out.fd >= 0) {
      streams[count] = &p->out;
      fds[count++] = pollfd{p->out.fd, POLLIN, 0};
    }
    if (want_err && p->err.fd >= 0) {
      streams[count] = &p->err;
      fds[count++] = pollfd{p->err.fd, POLLIN, 0};
    }
    if (count == 0) return;
    const nfds_t pipes = count;
    if (p->pidfd >= 0) fds[count++] = pollfd{p->pidfd, POLLIN, 0};
    int slice = p->pidfd >= 0 && !p->honour_cancel ? -1 : kCancelCheckMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      const int left_ms = left > 0 ? static_cast<int>(left) : 0;
      slice = slice < 0 || left_ms < slice ? left_ms : slice;
    }
    int r;
    do {
      r = poll(fds, count, slice);
    } while (r < 0 && errno == EINTR);
    bool pipe_ready = false;
    for (nfds_t i = 0; i < pipes && r > 0; ++i) pipe_ready = pipe_ready || fds[i].revents != 0;
    const bool leader_ended = r > 0 && count > pipes && fds[pipes].revents != 0;
    if (pipe_ready && !leader_ended) {
      if (read_ready) {
        for (nfds_t i = 0; i < pipes; ++i) {
          if (fds[i].revents != 0) ReadChunk(p, *streams[i]);
        }
      }
      return;
    }
    if (leader_ended || LeaderEnded(p)) {
      EndStreamsAfterExit(p);
      return;
    }
    StopIfCancelled(p);
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return;
  }
}

// Waits for the exit code, `timeout_ms` at most (-1: no limit), stopping the
// program when the build is cancelled meanwhile.
bool WaitFinished(Process* p, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(p->state->mutex);
  for (;;) {
    if (p->state->finished) return true;
    auto slice = std::chrono::milliseconds(kCancelCheckMs);
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (left < slice) slice = left;
    }
    p->state->ended.wait_for(lock, slice, [p] { return p->state->finished; });
    if (!p->state->finished && p->honour_cancel && BuildCancelRequested()) StopGroupLocked(*p->state);
  }
}

// The wait of a waiting start: until the program ends, with the pipes kept
// drained, or a talkative program would block on a full pipe and never end.
// The end of the program, not of its pipes, ends the wait: a program it
// started may hold them open longer. Sleeping on the program's process
// descriptor wakes Quillon once at the end instead of at every write (most
// of the runner's own cost for a short tool such as fasm); a full pipe waits
// a few milliseconds at most. Without a process descriptor the pipes wake it.
void WaitDrainingPipes(Process* p) {
  if (p->pidfd >= 0) {
    int timeout_ms = 5;
    for (;;) {
      const bool pipes_open = p->out.fd >= 0 || p->err.fd >= 0;
      int slice = pipes_open ? timeout_ms : (p->honour_cancel ? kCancelCheckMs : -1);
      if (!PollReadable(p->pidfd, slice)) {
        const size_t held = p->out.buf.size() + p->err.buf.size();
        DrainAvailable(p, p->out);
        DrainAvailable(p, p->err);
        // A program that writes much is drained more often.
        timeout_ms = p->out.buf.size() + p->err.buf.size() > held ? 1 : 5;
        StopIfCancelled(p);
        continue;
      }
      break;
    }
  } else {
    while (!LeaderEnded(p)) WaitForPipes(p, true, true, kCancelCheckMs, true);
  }
  EndStreamsAfterExit(p);
  ReapGroup(p->state);
}

// The handle of a started child: Quillon's pipe ends, a process
// descriptor for its end, and its entry among the live groups.
std::unique_ptr<Process> HandleOfChild(const StartedChild& child, ChildPipes& pipes, bool honour_cancel) {
  auto p = std::make_unique<Process>();
  p->state = child.state;
  p->pidfd = child.pidfd;
  p->honour_cancel = honour_cancel;
  p->out.captured = pipes.out;
  p->err.captured = pipes.err;
  p->out.fd = pipes.out_pipe.TakeRead();
  p->err.fd = pipes.err_pipe.TakeRead();
  p->in_fd = pipes.in_pipe.TakeWrite();
  return p;
}

// A program that was found but could not be executed: like a child whose
// exec failed, it is a started program without output and exit code 1.
std::unique_ptr<Process> ExecFailureStandIn(bool capture_out, bool capture_err) {
  auto p = std::make_unique<Process>();
  p->state = ExecFailureState();
  p->out.captured = capture_out;
  p->err.captured = capture_err;
  p->out.ended = true;
  p->err.ended = true;
  return p;
}

// Why the last start on this thread got no process (0: it did, or the build
// is ending): the system's refusal of pipes or a new process.
thread_local int t_start_error = 0;

// Starts `program` without waiting and without a reaper: the caller reaps
// it. Returns nullptr when nothing was started (no pipes, no process to be
// had, or the build is ending); a program that could not be executed gets
// a handle that has ended with exit code 1 (its pid stays unset).
std::unique_ptr<Process> StartChild(const ChildProgram& program, const std::vector<std::string>& arguments,
                                    const std::string& working_dir, int options, int folder_fd,
                                    int working_folder_fd) {
  const bool open = (options & kProgramOpen) != 0;
  // Without a handle nobody could read or write the pipes.
  ChildPipes pipes;
  pipes.out = open && (options & kProgramRead) != 0;
  pipes.in = open && (options & kProgramWrite) != 0;
  pipes.err = open && (options & kProgramError) != 0;
  if (!pipes.Open()) {
    t_start_error = errno;
    return nullptr;
  }
  const bool cancellable = (options & kProgramOutsideBuild) == 0;
  // The build is ending: no tool is started any more.
  if (cancellable && BuildCancelRequested()) return nullptr;
  ChildDescriptors fds;
  fds.in = pipes.in_pipe.read_end;
  fds.out = pipes.out_pipe.write_end;
  fds.err = pipes.err_pipe.write_end;
  fds.folder = folder_fd;
  fds.working_folder = working_folder_fd;
  StartedChild child;
  const int error = program.Start(arguments, fds, working_dir, &child);
  pipes.CloseChildEnds();
  if (error == 0) return HandleOfChild(child, pipes, cancellable);
  if (error == EAGAIN || error == ENOMEM) {
    t_start_error = error;
    return nullptr;
  }
  return ExecFailureStandIn(pipes.out, pipes.err);
}

}  // namespace

std::vector<std::string> SplitParameters(std::string_view text) {
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::vector<std::string> args;
  size_t i = 0;
  while (i < text.size()) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        args.emplace_back(text.substr(i + 1));
        break;
      }
      args.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    args.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return args;
}

Process* ProcessStart(const std::string& program, const std::string& parameters,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env,
                      int folder_fd, int working_folder_fd) {
  return ProcessStart(program, SplitParameters(parameters), working_dir, options, env, folder_fd,
                      working_folder_fd);
}

Process* ProcessStart(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_dir, int options, const EnvironmentOverrides& env,
                      int folder_fd, int working_folder_fd) {
  IgnoreSigpipeOnce();
  t_start_error = 0;
  const std::string found = FindProgram(program, ChildPath(env));
  if (found.empty()) return nullptr;
  const ChildProgram child_program(found, env);
  std::unique_ptr<Process> p =
      StartChild(child_program, arguments, working_dir, options, folder_fd, working_folder_fd);
  if (p == nullptr) return nullptr;
  const bool open = (options & kProgramOpen) != 0;
  if (p->state->pid > 0) {
    // A waiting start reaps the program itself: a reaper thread would cost
    // more than the program's own start for a short tool such as fasm. With
    // no thread for a reaper it is reaped here rather than left a zombie.
    if ((options & kProgramWait) != 0 || !StartReaper(p->state)) WaitDrainingPipes(p.get());
  }
  if (!open) return kProcessStarted;
  return p.release();
}

int ProcessIsRunning(Process* p) {
  if (!Usable(p)) return 0;
  if (p->out.captured) {
    if (!p->out.buf.empty()) return 1;
    if (!p->out.ended) ReadChunk(p, p->out);
    if (!p->out.ended && p->out.buf.empty() && LeaderEnded(p)) EndStreamsAfterExit(p);
    if (!p->out.ended || !p->out.buf.empty()) return 1;
    WaitFinished(p, -1);
    return 0;
  }
  StopIfCancelled(p);
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->finished ? 0 : 1;
}

std::string ProcessReadLine(Process* p) {
  if (!Usable(p) || !p->out.captured) return "";
  try {
    for (;;) {
      const size_t lf = p->out.buf.NextLineFeed();
      if (lf != std::string::npos) return p->out.buf.Take(lf, 1);
      if (p->out.ended || p->out.fd < 0) return p->out.buf.TakeAll();
      WaitForPipes(p, true, false, -1, true);
    }
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
    return "";
  }
}

std::string ProcessReadErrorLine(Process* p) {
  if (!Usable(p) || !p->err.captured) return "";
  // A complete line held already is returned without asking the pipe.
  if (!p->err.buf.HasLineFeed()) DrainAvailable(p, p->err);
  try {
    const size_t lf = p->err.buf.NextLineFeed();
    if (lf != std::string::npos) return p->err.buf.Take(lf, 1);
    if (p->err.ended) return p->err.buf.TakeAll();
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
  }
  return "";
}

void ProcessReadToEnd(Process* p, std::string* output, std::string* error) {
  if (!Usable(p)) return;
  while (p->out.fd >= 0 || p->err.fd >= 0) WaitForPipes(p, true, true, -1, true);
  try {
    std::string out = p->out.buf.TakeAll(), err = p->err.buf.TakeAll();
    if (output != nullptr) *output += out;
    if (error != nullptr) *error += err;
  } catch (const std::bad_alloc&) {
    GiveUpForMemory(p);
  }
}

bool ProcessErrorEnded(Process* p) {
  if (!Usable(p) || !p->err.captured) return true;
  if (!p->err.buf.empty()) return false;
  if (!p->err.ended) DrainAvailable(p, p->err);
  return p->err.Done();
}

bool ProcessOutputEnded(Process* p) {
  if (!Usable(p) || !p->out.captured) return true;
  if (!p->out.ended && p->out.buf.empty()) ReadChunk(p, p->out);
  return p->out.Done();
}

void ProcessWaitReadable(Process* p, int timeout_ms) {
  if (!Usable(p)) return;
  if (p->out.Deliverable() || p->err.Deliverable()) return;
  // A stream whose end has been seen has nothing more to give: only the
  // pipes still open are watched, and with none left there is nothing to wait for.
  WaitForPipes(p, true, true, timeout_ms, false);
}

int ProcessOutputAvailable(Process* p) {
  if (!Usable(p) || !p->out.captured) return 0;
  size_t available = p->out.buf.size();
  int pending = 0;
  if (p->out.fd >= 0 && ioctl(p->out.fd, FIONREAD, &pending) == 0 && pending > 0) {
    available += static_cast<size_t>(pending);
  }
  return available > 0x7fffffff ? 0x7fffffff : static_cast<int>(available);
}

bool ProcessWriteLine(Process* p, std::string_view text) {
  if (!Usable(p) || p->in_fd < 0) return false;
  std::string line(text);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(p->in_fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE: the program has gone (SIGPIPE is ignored)
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int ProcessExitCode(Process* p) {
  if (!Usable(p)) return -1;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->finished ? p->state->exit_code : -1;
}

int ProcessWaitExit(Process* p, int timeout_ms) {
  if (!Usable(p)) return -1;
  WaitFinished(p, timeout_ms);
  return ProcessExitCode(p);
}

int ProcessTermSignal(Process* p) {
  if (!Usable(p)) return 0;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->term_signal;
}

bool ProcessWasStopped(Process* p) {
  if (!Usable(p)) return false;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->stopped;
}

bool ProcessOutOfMemory(Process* p) { return Usable(p) && p->out_of_memory; }

bool ProcessEndedNormally(Process* p) {
  if (!Usable(p) || p->out_of_memory) return false;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->finished && !p->state->stopped && p->state->term_signal == 0 &&
         p->state->exit_code >= 0;
}

int ProcessId(Process* p) {
  if (!Usable(p)) return -1;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  return p->state->pid;
}

void ProcessClose(Process* p) {
  if (!Usable(p)) return;
  delete p;
}

void ProcessKill(Process* p) {
  if (!Usable(p)) return;
  std::lock_guard<std::mutex> lock(p->state->mutex);
  if (!p->state->reaped && p->state->pid > 0) {
    p->state->stopped = true;
    kill(-p->state->pid, SIGKILL);
  }
}

void ProcessStop(Process* p) {
  if (Usable(p)) StopGroup(*p->state);
}

int ProcessLastStartError() { return t_start_error; }
