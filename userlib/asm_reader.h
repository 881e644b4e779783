// Loading the compiler's assembly "purebasic.asm" into the build's analysis,
// and the line readers with which Step 2 walks that block (or any other
// block): a cursor of the scan's own, and the older reader of one scan at a
// time.
//
// That reader is process-wide and not re-entrant: a scan starts by passing a
// block and goes on with (nullptr, 0) calls until the end of the data; a new
// scan started meanwhile takes the reader over.
#ifndef QUILLON_USERLIB_ASM_READER_H_
#define QUILLON_USERLIB_ASM_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/build.h"

// What ReadASMLine returns when no byte is left: one character, code 1.
inline constexpr std::string_view kEndOfDataText{"\x01", 1};

// A reader of the lines of one block, by value: a copy goes on from where
// the original stands, so that a scan can look ahead and come back. The
// lines are as ReadASMLineView gives them; the block must outlive it.
class AsmLineCursor {
 public:
  AsmLineCursor() = default;
  AsmLineCursor(const char* block, int32_t size);
  // Sets `line` to the next line and returns true, or returns false at the
  // end of the block.
  bool Next(std::string_view& line);

 private:
  const char* block_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
};

// Releases the assembly loaded before, then loads project_dir +
// "purebasic.asm" as the assembly of the build's analysis. A missing,
// unreadable, empty or non-regular file, or one of 2 GiB or more, leaves it
// empty and returns 0. No memory for the block leaves it empty and returns
// kResultOutOfMemory with the reason in build.error_detail and the log.
int32_t Quillon_Userlib_Step2_LoadASM(Build& build);

// With a block and a size above 0: starts a scan of that block and returns
// its first line. With a block and size 0 (or less): empties the reader.
// With nullptr: returns the next line of the running scan. Lines end at LF,
// CR, CR LF or LF CR (CR CR and LF LF are two line ends); a zero byte cuts
// the returned text but not the line. Returns kEndOfDataText when no byte is
// left.
std::string ReadASMLine(const char* buffer, int32_t size);

// The same scan without copying: sets `line` to the line's bytes inside the
// block (valid while the block lives) and returns true, or returns false at
// the end of the data. Unlike the text form it tells a line that holds only
// the byte 1 apart from the end of the data.
bool ReadASMLineView(const char* buffer, int32_t size, std::string_view& line);

// The text form into a caller's string, whose memory is reused from line to
// line: `line` receives the line (or kEndOfDataText) and the result tells
// whether it is a line (true) or the end of the data (false).
bool ReadASMLineInto(const char* buffer, int32_t size, std::string& line);

#endif  // QUILLON_USERLIB_ASM_READER_H_
