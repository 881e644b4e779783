#include "userlib/step0.h"

#include <initializer_list>
#include <string>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/left_aside.h"
#include "userlib/regex_slots.h"
#include "core/safe_name.h"
#include "core/build.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "core/text_util.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace {

// Both names end up joined to the user-library folder: the library name at
// once (the file deleted below), the output name when Step 5 renames the
// installed library. An empty output name means no renaming.
bool NamesStayInsideUserLibraries(Build& build) {
  std::string reason = UnsafeFileNameReason(build.settings.library_name);
  if (!reason.empty()) {
    build.log.Line("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  reason = LibraryNamePrefixReason(build.settings.library_name);
  if (!reason.empty()) {
    build.log.Line("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  if (!build.settings.output_file.empty()) {
    reason = UnsafeFileNameReason(build.settings.output_file);
    if (!reason.empty()) {
      build.log.Line("Output name refused > " + reason, kLogTargetLog, 2);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string InstalledUserLibraryPath(Build& build) {
  return build.settings.tools.purebasic_dir + "purelibraries/userlibraries/" +
         LowerAscii(build.settings.library_name);
}

int32_t Quillon_Userlib_Step0(Build& build) {
  // An analysis left by an earlier run of this build goes before this run
  // needs memory.
  ResetAnalysis(build);
  build.object_bytes.clear();
  if (!NamesStayInsideUserLibraries(build)) return kResultOldInstallNotRemoved;

  // Everything is checked before anything is moved or deleted.
  const std::initializer_list<WorkFolder> emptied = {{&build.settings.asm_dir, kResultAsmDirNotRemoved},
                                                     {&build.settings.script_dir, kResultBatDirNotRemoved},
                                                     {&build.settings.lib_dir, kResultLibDirNotRemoved},
                                                     {&build.settings.obj_dir, kResultObjDirNotRemoved}};
  int32_t code = CheckBuildFolders(build, emptied, build.settings.logs_dir);
  if (code != 0) return code;

  // The installed library stays in place until the new one replaces it; a
  // build that does not complete puts the copy kept of it back.
  code = GuardInstalledFile(build, InstalledUserLibraryPath(build));
  if (code != 0) return code;
  code = CheckWorkFoldersAreQuillons(build, emptied);
  if (code != 0) return code;

  for (const WorkFolder& folder : emptied) {
    if (IsDirectory(build.project_folder, *folder.dir) &&
        !RemoveWorkDirectory(build.project_folder, *folder.dir))
      return folder.code;
  }

  code = CreateBuildFolders(build, {{&build.settings.script_dir, kResultBatDirNotCreated},
                                    {&build.settings.asm_dir, kResultAsmDirNotCreated},
                                    {&build.settings.logs_dir, kResultLogsDirNotCreated},
                                    {&build.settings.lib_dir, kResultLibDirNotCreated},
                                    {&build.settings.obj_dir, kResultObjDirNotCreated}});
  if (code != 0) return code;

  build.log.Open();
  NoteOlderAsideCopy(build, InstalledUserLibraryPath(build));
  // A pattern that does not compile leaves its slot empty; the function-file
  // writer then finds no register there, which is all that can be done.
  RegexCreate(kRegexSlotRegistersX, "^((?i)e)[a-z]{1}x");
  RegexCreate(kRegexSlotRegistersP, "^((?i)e)[a-z]{1}p");
  RegexCreate(kRegexSlotRegistersI, "^((?i)e)[a-z]{1}i");
  return kResultStepDone;
}
