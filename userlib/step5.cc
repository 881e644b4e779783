#include "userlib/step5.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/compiler.h"
#include "core/kept_install.h"
#include "core/process.h"
#include "core/safe_name.h"
#include "core/build.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/start_refusal.h"
#include "core/text_util.h"
#include "core/tool_disk_full.h"
#include "userlib/step3.h"

std::string UserLibraryDirectory(Build& build) {
  return build.settings.tools.purebasic_dir + "purelibraries/userlibraries/";
}

int32_t Quillon_Userlib_Step5(Build& build) {
  if (!build.settings.run_library_maker) return kResultStepDone;

  const std::string target_dir = UserLibraryDirectory(build);
  const std::string parameters =
      " /To \"" + target_dir + "\" /NOUNICODEWARNING \"" + build.settings.descriptor_file + "\"";
  // The runner knows no escape for a double quote inside a quoted path; such
  // a path would reach the library maker as other arguments, so it is not run.
  const bool quotable = IsQuotablePath(target_dir) && IsQuotablePath(build.settings.descriptor_file);
  if (!quotable) {
    build.log.Line("A path contains a double quote and cannot be passed to the library maker > " +
                       build.settings.descriptor_file,
                   kLogTargetLog, 2);
  }
  // Its output is read into the log: the library maker's lines are for the
  // log (and quillon-build -v), not for the terminal of a quiet build.
  // A project folder replaced since the last step ends the build here,
  // with the reason, before the library maker installs anything.
  if (int32_t still = CheckProjectFolderStillHeld(build)) return still;
  // It starts in the held folder, entered by its descriptor, and gets that
  // folder and the descriptor through it (the archive beside it with it):
  // whatever is done to the project folder's path, it reads what the build
  // made.
  const std::string tool_parameters = " /To \"" + target_dir + "\" /NOUNICODEWARNING \"" +
                                      build.project_folder.ForTool(build.settings.descriptor_file) + "\"";
  Process* started =
      quotable ? ProcessStart(build.settings.tools.library_maker, tool_parameters, build.settings.project_dir,
                              kProgramOpen | kProgramRead | kProgramError | kProgramWait,
                              CompileEnvironment(build), build.project_folder.fd(), build.project_folder.fd())
               : nullptr;
  build.log.Command("\"" + build.settings.tools.library_maker + "\"" + parameters,
                    {build.settings.tools.library_maker, "/To", target_dir, "/NOUNICODEWARNING",
                     build.settings.descriptor_file},
                    kLogTargetBoth, 2);
  if (started == nullptr) {
    // The system refused a process or a pipe: the library maker's path is not the cause.
    if (const int refusal = quotable ? ProcessLastStartError() : 0; IsSystemRefusal(refusal)) {
      build.log.Line(SetErrorDetail(build, SystemRefusalText(build.settings.tools.library_maker, refusal)),
                     kLogTargetLog, 0);
      return kResultToolRefusedBySystem;
    }
    return kResultLibMakerNotStarted;
  }
  CollectedStreams said = CollectOutputAndError(started);
  ProcessClose(started);
  said.output = build.project_folder.AsNamed(std::move(said.output));
  said.error = build.project_folder.AsNamed(std::move(said.error));
  if (!said.output.empty()) build.log.Line(said.output, kLogTargetLog, 0);
  if (!said.error.empty()) build.log.Line(said.error, kLogTargetLog, 0);

  const std::string installed = target_dir + LowerAscii(build.settings.library_name);
  // The library of the earlier build is still in place: only another file
  // there is the new one.
  if (!NewInstallArrived(build, installed)) {
    build.error_detail = said.error + said.output;
    // On a full disk the library maker installs nothing, or says only that
    // its write failed: the installation folder tells the true cause.
    if (const int32_t full = JudgeToolOnFullDisk(build, kTextLibraryMakerDiskFull, {installed}, {target_dir},
                                                 build.error_detail))
      return full;
    return kResultLibraryNotInstalled;
  }
  // Complete from here on: a kill keeps it, the end of the build drops the
  // copy of the old one.
  KeepNewInstall(build);

  if (!build.settings.output_file.empty() && build.settings.output_file != build.settings.library_name) {
    const std::string names =
        "\"" + build.settings.library_name + "\" ; NEW >\"" + build.settings.output_file + "\"";
    // The new name must stay a file of the user-library folder.
    if (!IsSafeFileName(build.settings.output_file) ||
        std::rename(installed.c_str(), (target_dir + build.settings.output_file).c_str()) != 0) {
      build.log.Line("Rename the userlib NOT DONE : OLD >" + names, kLogTargetLog, 2);
      return kResultLibraryNotRenamed;
    }
    build.log.Line("Rename the userlib DONE : OLD >" + names, kLogTargetLog, 2);
  }
  // Two standby restarts in a row; each start waits for "READY", bounded
  // inside CompilerStandbyStart, so a silent compiler cannot hang the build.
  for (int round = 0; round < 2; ++round) {
    if (CompilerStandbyStart(build) != 1) return kResultStandbyNotRestarted;
    if (CompilerStandbyStop(build) != 1) return kResultStandbyNotRestarted;
  }
  return kResultStepDone;
}
