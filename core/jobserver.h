// A client of GNU make's jobserver: when Quillon runs as a recipe of a
// parallel make (or under ninja or another tool that hands out job slots
// the same way), the runs it keeps going side by side take their slots from
// it, so that many builds at once share the processors instead of each
// filling all of them.
//
// The protocol: the parent's MAKEFLAGS names a pipe, either as a descriptor
// pair ("--jobserver-auth=R,W", or "--jobserver-fds=R,W" of older makes) or
// as a named pipe ("--jobserver-auth=fifo:PATH", make 4.4 on). Every process
// the parent starts owns one implicit slot; each byte read from the pipe is
// one slot more, and that same byte is written back when the slot is no
// longer used.
#ifndef QUILLON_CORE_JOBSERVER_H_
#define QUILLON_CORE_JOBSERVER_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Where MAKEFLAGS says the jobserver is.
struct JobserverAuth {
  enum Kind { kNone, kDescriptors, kFifo };
  Kind kind = kNone;
  int read_fd = -1;
  int write_fd = -1;
  std::string fifo_path;
};

// The last jobserver option of a MAKEFLAGS text (the one make itself
// obeys), or kNone when there is none or it cannot be read.
JobserverAuth ParseJobserverAuth(std::string_view makeflags);

class Jobserver {
 public:
  // Connects to the jobserver `auth` names. Descriptors count only when both
  // are open pipe ends of the right direction: a make that did not pass its
  // jobserver on (a recipe without "+" under make 4.3) leaves the numbers in
  // MAKEFLAGS, and they may then name files of Quillon's own. Returns
  // nullptr when there is no usable jobserver.
  static std::unique_ptr<Jobserver> Connect(const JobserverAuth& auth);

  // Returns every slot still taken.
  ~Jobserver();
  Jobserver(const Jobserver&) = delete;
  Jobserver& operator=(const Jobserver&) = delete;

  // Takes one slot if the jobserver has one free right now; never waits.
  bool TryTake();
  // Gives back one slot taken by TryTake (the same byte).
  void GiveBack();
  // The number of slots taken and not given back.
  size_t Taken();
  // Readable when a slot may have become free: for a poll while waiting for
  // one. Another client may take it first, so TryTake can still fail.
  int WaitFd() const { return read_fd_; }

 private:
  Jobserver(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  void WriteByte(char byte);

  const int read_fd_;  // Quillon's own open file of the pipe, non-blocking
  const int write_fd_;
  std::mutex mutex_;
  std::vector<char> taken_;  // the bytes read, to be written back
};

// The jobserver of Quillon's parent, connected once by AttachJobserverFromEnvironment.
// Null when there is none.
Jobserver* BuildJobserver();

// Reads MAKEFLAGS and connects to the jobserver it names. To be called at
// the very start of the program, before Quillon opens any file: later, a
// descriptor number that make did not pass on could already name a file of
// Quillon's own. Calling it again changes nothing.
void AttachJobserverFromEnvironment();

#endif  // QUILLON_CORE_JOBSERVER_H_
