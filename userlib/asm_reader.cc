#include "userlib/asm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/work_dirs.h"
#include "userlib/library_analysis.h"

namespace {

AsmLineCursor gReader;

// Position of the first CR, LF or zero byte in [from, size), or size. Sixteen
// bytes at a time where the block allows it, since this loop is the whole
// cost of every scan of Step 2.
int32_t FindLineStop(const char* block, int32_t from, int32_t size) {
  int32_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (size - i >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)), _mm_cmpeq_epi8(bytes, zero));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    i += 16;
  }
#endif
  for (; i < size; ++i) {
    const char c = block[i];
    if (c == '\r' || c == '\n' || c == '\0') return i;
  }
  return size;
}

}  // namespace

AsmLineCursor::AsmLineCursor(const char* block, int32_t size) {
  if (block != nullptr && size > 0) {
    block_ = block;
    size_ = size;
  }
}

bool AsmLineCursor::Next(std::string_view& line) {
  line = std::string_view();
  if (block_ == nullptr || size_ <= 0 || position_ >= size_) return false;

  const int32_t text_end = FindLineStop(block_, position_, size_);
  // A zero byte ends the text, but the line runs on to its line end.
  int32_t end = text_end;
  while (end < size_ && block_[end] == '\0') end = FindLineStop(block_, end + 1, size_);
  line = std::string_view(block_ + position_, static_cast<size_t>(text_end - position_));

  int32_t after = end;
  if (end < size_) {
    ++after;
    if (after < size_) {
      const char first = block_[end];
      const char second = block_[after];
      if ((first == '\r' && second == '\n') || (first == '\n' && second == '\r')) ++after;
    }
  }
  position_ = after;
  return true;
}

bool ReadASMLineView(const char* buffer, int32_t size, std::string_view& line) {
  if (buffer != nullptr) gReader = AsmLineCursor(buffer, size);
  return gReader.Next(line);
}

std::string ReadASMLine(const char* buffer, int32_t size) {
  std::string line;
  ReadASMLineInto(buffer, size, line);
  return line;
}

bool ReadASMLineInto(const char* buffer, int32_t size, std::string& line) {
  std::string_view view;
  const bool have = ReadASMLineView(buffer, size, view);
  line.assign(have ? view : kEndOfDataText);
  return have;
}

namespace {

// The result of a load that found no memory for the block: the build stops
// with a message saying what could not be loaded, rather than going on with
// an empty assembly as if the source had no procedure.
int32_t OutOfMemory(Build& build, const std::string& path, size_t length) {
  build.log.Line(SetErrorDetail(build, Sentence(kTextNoMemoryToLoad, {path, std::to_string(length)})),
                 kLogTargetLog, 2);
  return kResultOutOfMemory;
}

int32_t LoadFile(Build& build, const std::string& path) {
  // Through the held project folder; non-blocking so that a FIFO in place
  // of the file cannot stall the build; only a regular file is loaded.
  const int fd = OpenWorkFileForRead(build.project_folder, path);
  if (fd < 0) return kResultStepDone;
  struct stat info;
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    // Not what the compiler writes: say so instead of reading nothing and
    // reporting a source without exported procedures.
    close(fd);
    const int kind = S_ISDIR(info.st_mode)                            ? kTextAssemblyIsFolder
                     : S_ISFIFO(info.st_mode)                         ? kTextAssemblyIsFifo
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? kTextAssemblyIsDevice
                                                                      : kTextAssemblyIsSpecial;
    build.log.Line(SetErrorDetail(build, Sentence(kind, {path})), kLogTargetLog, 2);
    return kResultAssemblyNotRegular;
  }
  if (info.st_size <= 0 || info.st_size > std::numeric_limits<int32_t>::max()) {
    close(fd);
    return kResultStepDone;
  }
  const size_t length = static_cast<size_t>(info.st_size);
  char* block = static_cast<char*>(std::calloc(length, 1));
  if (block == nullptr) {
    close(fd);
    return OutOfMemory(build, path, length);
  }
  size_t done = 0;
  while (done < length) {
    const ssize_t got = read(fd, block + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  Analysis(build).SetAssembly(block, length);
  return kResultStepDone;
}

}  // namespace

int32_t Quillon_Userlib_Step2_LoadASM(Build& build) {
  Analysis(build).ReleaseAssembly();
  try {
    return LoadFile(build, build.settings.project_dir + "purebasic.asm");
  } catch (const std::bad_alloc&) {
    // Not even the path or the message could be made: a short text may be.
    try {
      SetErrorDetail(build, Sentence(kTextNoMemoryToLoadShort));
    } catch (const std::bad_alloc&) {
    }
    return kResultOutOfMemory;
  }
}
