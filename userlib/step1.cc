#include "userlib/step1.h"

#include <unistd.h>

#include <string>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/compile_judgement.h"
#include "core/compiler.h"
#include "core/build.h"
#include "core/text_util.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "userlib/main_program_code.h"

std::string UserlibCompileOptions(Build& build, const std::string& executable) {
  std::string options = "-c ";
  if (build.settings.unicode) options += "-u ";
  if (build.settings.thread_safe) options += "-t ";
  if (build.settings.inline_asm) options += "-i ";
  // The window never sets a subsystem; the headless command's --subsystem does.
  if (!build.settings.subsystem.empty()) options += "-s \"" + build.settings.subsystem + "\" ";
  return options + "-e \"" + executable + "\"";
}

int32_t Quillon_Userlib_Step1(Build& build) {
  const std::string ext = LowerAscii(FileExtension(build.settings.source_file));
  if (ext != "pb" && ext != "pbi") return kResultBadSourceExtension;

  // The compiler also makes an executable, which is never wanted. It goes
  // into ASM/, a work folder this build made and empties, so that no file of
  // the user's beside the source in the project folder (a "Notes" next to
  // "Notes.pb") can stand at its path; the ".exe" lets the removal rule take
  // one that a killed build left.
  const std::string executable =
      build.settings.asm_dir + std::string(FileBaseName(build.settings.source_file)) + ".exe";
  if (int32_t refused =
          RefuseUnquotablePaths(build, {{"The source file", kTextSourceHasQuote, build.settings.source_file},
                                        {"The executable path", kTextExecutableHasQuote, executable}})) {
    return refused;
  }
  ClearWorkFileEntry(build.project_folder, build.settings.project_dir + "purebasic.asm");
  // A project folder replaced since Step 0 ends the build here, with the
  // reason, before the compiler runs.
  if (int32_t still = CheckProjectFolderStillHeld(build)) return still;

  CompileOutcome run = RunCompile(build, UserlibCompileOptions(build, executable), kLogTargetLog);
  // The executable is never wanted, whatever the compiler reported.
  if (run.started) ClearWorkFileEntry(build.project_folder, executable);
  const int32_t result = JudgeCompile(build, run, run.output.find(kCompileSuccessLine) != std::string::npos,
                                      {build.settings.project_dir, build.settings.asm_dir});
  if (result == 0) WarnAboutMainProgramCode(build);
  return result;
}
