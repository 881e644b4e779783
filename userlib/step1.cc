/*
 * Runs the compiler once on the source and turns the outcome into a result code. The extension and
 * the quotes in the paths are checked first, so a refused source leaves the earlier assembly in
 * place. Only then is that assembly deleted, the compile run, and its exit state and output
 * judged.
 */
#include "userlib/step1.h"

#include <unistd.h>

#include <string>

#include "core/build_log.h"
#include "core/compile_judgement.h"
#include "core/compiler.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/result_codes.h"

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
  const std::string ext = LowerAscii(FileExtension(gProject.sFileName));
  if (ext != "pb" && ext != "pbi") return kResultBadSourceExtension;

  const std::string executable = gProject.sDirProject + std::string(FileBaseName(gProject.sFileName));
  if (int32_t refused = RefuseUnquotablePaths({{"The source file", gProject.sFileName},
                                                {"The executable path", executable}})) {
    return refused;
  }
  // Otherwise an assembly left by an earlier build could pass for the result of this compile.
  unlink((gProject.sDirProject + "purebasic.asm").c_str());

  CompileOutcome run = RunCompile(UserlibCompileOptions(executable), kLogTargetLog);
  // The executable is never wanted, whatever the compiler reported.
  if (run.started) unlink(executable.c_str());
  return JudgeCompile(run, run.output.find(kCompileSuccessLine) != std::string::npos);
}
