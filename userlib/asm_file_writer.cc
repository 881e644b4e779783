#include "userlib/asm_file_writer.h"

#include <cerrno>
#include <cstdio>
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
  FILE* file = OpenWorkFileForWrite(project, path);
  if (file == nullptr) {
    const int failure = errno;
    if (error != nullptr) *error = Sentence(kTextCannotCreateFile, {path, WriteFailureText(failure)});
    errno = failure;
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fputc('\n', file) != EOF;
  int failure = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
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
