#include "userlib/asm_file_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/work_dirs.h"
#include "core/write_failure.h"

namespace {

std::string Printable(std::string_view name) {
  std::string shown;
  for (char c : name) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// `text` and one "\n" written to `fd`, in one call unless the system takes
// fewer bytes (a write cut short goes on where it stopped). A file is
// written whole at once: a stream's buffer would cost a look at the file
// and a block of memory for each of the hundreds of files of a build.
bool WriteWithNewline(int fd, std::string_view text) {
  std::string_view parts[2] = {text, "\n"};
  size_t first = 0;
  while (first < 2) {
    iovec pieces[2];
    int count = 0;
    for (size_t k = first; k < 2; ++k)
      pieces[count++] = {const_cast<char*>(parts[k].data()), parts[k].size()};
    const ssize_t wrote = writev(fd, pieces, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      // A regular file takes at least a byte or says why not.
      errno = EIO;
      return false;
    }
    size_t left = static_cast<size_t>(wrote);
    while (first < 2 && left >= parts[first].size()) left -= parts[first++].size();
    if (first < 2) parts[first].remove_prefix(left);
  }
  return true;
}

}  // namespace

bool IsPlainAsmFileName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool WriteAsmFile(const HeldFolder& project, const std::string& dir, std::string_view name,
                  std::string_view text, Sentence* error) {
  const std::string path = dir + std::string(name) + ".asm";
  if (!IsPlainAsmFileName(name)) {
    if (error != nullptr) {
      *error = Sentence(kTextFunctionNameNotPlain, {Printable(name)});
    }
    errno = EINVAL;
    return false;
  }
  // Made afresh: a link planted at the path is replaced, never written through.
  const int fd = CreateWorkFileForWrite(project, path);
  if (fd < 0) {
    const int failure = errno;
    if (error != nullptr) *error = Sentence(kTextCannotCreateFile, {path, WriteFailureText(failure)});
    errno = failure;
    return false;
  }
  bool ok = WriteWithNewline(fd, text);
  int failure = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok && error != nullptr) *error = Sentence(kTextCannotWriteFile, {path, WriteFailureText(failure)});
  if (!ok) errno = failure;
  return ok;
}

int32_t FunctionFileNotWritten(Build& build, const Sentence& error) {
  const int failure = errno;
  // A full disk is said in the build's message too, not only in the log.
  if (IsDiskFull(failure) && build.error_detail.empty()) SetErrorDetail(build, error, "  ", ".\n");
  build.log.Line(InEnglish(error), kLogTargetLog, 6);
  return kResultFunctionFileNotWritten;
}
