#include "userlib/step1.h"

#include <unistd.h>

#include <string>

#include "core/build_log.h"
#include "core/compiler.h"
#include "core/settings.h"
#include "core/result_codes.h"

namespace {

std::string FilePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name's text after its last dot, folded to lower case ("" when
// there is no dot).
std::string LowerExtension(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = file.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string WithoutExtension(const std::string& file) {
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

std::string UserlibCompileOptions(const std::string& executable) {
  std::string options = "-c ";
  if (gProject.bUnicode != 0) options += "-u ";
  if (gProject.bThreadSafe != 0) options += "-t ";
  if (gProject.bInlineASM != 0) options += "-i ";
  // The window never sets a subsystem; the headless command's --subsystem does.
  if (!gProject.sSubsystem.empty()) options += "-s \"" + gProject.sSubsystem + "\" ";
  return options + "-e \"" + executable + "\"";
}

int32_t Quillon_Userlib_Step1() {
  gStepProgress = 2;
  const std::string source_file = FilePart(gProject.sFileName);
  const std::string ext = LowerExtension(source_file);
  if (ext != "pb" && ext != "pbi") return kResultBadSourceExtension;

  const std::string executable = gProject.sDirProject + WithoutExtension(source_file);
  if (!CheckQuotableForCompiler("The source file", gProject.sFileName) ||
      !CheckQuotableForCompiler("The executable path", executable)) {
    return kResultCompilerNotStarted;
  }
  unlink((gProject.sDirProject + "purebasic.asm").c_str());

  CompileOutcome run = RunCompile(UserlibCompileOptions(executable), kLogTargetLog);
  if (!run.started) return kResultCompilerNotStarted;
  if (run.out_of_memory) {
    gBuildErrorDetail = kCompilerOutputTooLarge;
    LogLine(kCompilerOutputTooLarge, kLogTargetLog, 0);
    return kResultOutOfMemory;
  }
  gBuildErrorDetail = run.output;

  // The executable is never wanted, whatever the compiler reported.
  unlink(executable.c_str());
  if (run.exit_code != 0) {
    LogLine(CompileFailureEntry(-3, run.output), kLogTargetLog, 0);
    return kResultCompilerFailed;
  }
  if (run.output.find(kCompileSuccessLine) != std::string::npos) {
    LogLine(run.output, kLogTargetLog, 0);
    return 0;
  }
  LogLine(CompileFailureEntry(-2, run.output), kLogTargetLog, 0);
  return kResultCompilerNoSuccess;
}
