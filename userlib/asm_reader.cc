#include "userlib/asm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/settings.h"
#include "userlib/step2_data.h"

namespace {

// The next CR, LF and zero byte are remembered across calls, so a file that
// uses only one kind of line end is not searched for the other one on every
// line: every byte is looked at once per kind, whatever the line ends.
struct LineReader {
  const char* block = nullptr;
  int32_t size = 0;
  int32_t position = 0;
  int32_t next_cr = -1;
  int32_t next_lf = -1;
  int32_t next_zero = -1;
};

LineReader gReader;

int32_t NextByte(const LineReader& r, char byte, int32_t cached) {
  if (cached >= r.position) return cached;
  const void* hit = std::memchr(r.block + r.position, byte, static_cast<size_t>(r.size - r.position));
  return hit == nullptr ? r.size : static_cast<int32_t>(static_cast<const char*>(hit) - r.block);
}

}  // namespace

bool ReadASMLineView(const char* buffer, int32_t size, std::string_view& line) {
  LineReader& r = gReader;
  if (buffer != nullptr) {
    r = LineReader();
    if (size > 0) {
      r.block = buffer;
      r.size = size;
    }
  }
  line = std::string_view();
  if (r.block == nullptr || r.size <= 0 || r.position >= r.size) return false;

  r.next_cr = NextByte(r, '\r', r.next_cr);
  r.next_lf = NextByte(r, '\n', r.next_lf);
  const int32_t end = r.next_cr < r.next_lf ? r.next_cr : r.next_lf;
  r.next_zero = NextByte(r, '\0', r.next_zero);
  const int32_t text_end = r.next_zero < end ? r.next_zero : end;
  line = std::string_view(r.block + r.position, static_cast<size_t>(text_end - r.position));

  int32_t after = end;
  if (end < r.size) {
    ++after;
    if (after < r.size) {
      const char first = r.block[end];
      const char second = r.block[after];
      if ((first == '\r' && second == '\n') || (first == '\n' && second == '\r')) ++after;
    }
  }
  r.position = after;
  return true;
}

std::string ReadASMLine(const char* buffer, int32_t size) {
  std::string_view line;
  if (!ReadASMLineView(buffer, size, line)) return std::string(kEndOfDataText);
  return std::string(line);
}

void ReleaseASMBuffer() {
  std::free(gAsmBuffer);
  gAsmBuffer = nullptr;
  gAsmBufferSize = 0;
  gReader = LineReader();
}

int32_t Quillon_Userlib_Step2_LoadASM() {
  ReleaseASMBuffer();
  const std::string path = gProject.sDirProject + "purebasic.asm";
  // Non-blocking so that a FIFO in place of the file cannot stall the build;
  // only a regular file is loaded.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > std::numeric_limits<int32_t>::max()) {
    close(fd);
    return 0;
  }
  const size_t length = static_cast<size_t>(info.st_size);
  char* block = static_cast<char*>(std::calloc(length, 1));
  if (block == nullptr) {
    close(fd);
    return 0;
  }
  size_t done = 0;
  while (done < length) {
    const ssize_t got = read(fd, block + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  gAsmBuffer = block;
  gAsmBufferSize = static_cast<int32_t>(length);
  return 0;
}
