#include "userlib/step0.h"

#include <initializer_list>
#include <string>

#include "core/build_log.h"
#include "core/build_preparation.h"
#include "core/regex_slots.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"
#include "core/text_util.h"

namespace {

// Both names end up joined to the user-library folder: the library name at
// once (the file deleted below), the output name when Step 5 renames the
// installed library. An empty output name means no renaming.
bool NamesStayInsideUserLibraries() {
  std::string reason = UnsafeFileNameReason(gSettings.library_name);
  if (!reason.empty()) {
    LogLine("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  reason = LibraryNamePrefixReason(gSettings.library_name);
  if (!reason.empty()) {
    LogLine("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  if (!gSettings.output_file.empty()) {
    reason = UnsafeFileNameReason(gSettings.output_file);
    if (!reason.empty()) {
      LogLine("Output name refused > " + reason, kLogTargetLog, 2);
      return false;
    }
  }
  return true;
}


}  // namespace

std::string InstalledUserLibraryPath() {
  return gSettings.tools.purebasic_dir + "purelibraries/userlibraries/" + LowerAscii(gSettings.library_name);
}

int32_t Quillon_Userlib_Step0() {
  gStepProgress = 1;
  if (!NamesStayInsideUserLibraries()) return kResultOldInstallNotRemoved;

  // Everything is checked before anything is moved or deleted.
  const std::initializer_list<WorkFolder> emptied = {{&gSettings.asm_dir, kResultAsmDirNotRemoved},
                                                     {&gSettings.script_dir, kResultBatDirNotRemoved},
                                                     {&gSettings.lib_dir, kResultLibDirNotRemoved},
                                                     {&gSettings.obj_dir, kResultObjDirNotRemoved}};
  int32_t code = CheckBuildFolders(emptied, gSettings.logs_dir);
  if (code != 0) return code;

  // The installed library stays in place until the new one replaces it; a
  // build that does not complete puts the copy kept of it back.
  code = GuardInstalledFile(InstalledUserLibraryPath());
  if (code != 0) return code;

  for (const WorkFolder& folder : emptied) {
    if (IsDirectory(*folder.dir) && !RemoveWorkDirectory(*folder.dir)) return folder.code;
  }

  code = CreateBuildFolders({{&gSettings.script_dir, kResultBatDirNotCreated},
                             {&gSettings.asm_dir, kResultAsmDirNotCreated},
                             {&gSettings.logs_dir, kResultLogsDirNotCreated},
                             {&gSettings.lib_dir, kResultLibDirNotCreated},
                             {&gSettings.obj_dir, kResultObjDirNotCreated}});
  if (code != 0) return code;

  LogOpen();
  // A pattern that does not compile leaves its slot empty; the function-file
  // writer then finds no register there, which is all that can be done.
  RegexCreate(kRegexSlotRegistersX, "^((?i)e)[a-z]{1}x");
  RegexCreate(kRegexSlotRegistersP, "^((?i)e)[a-z]{1}p");
  RegexCreate(kRegexSlotRegistersI, "^((?i)e)[a-z]{1}i");
  return 0;
}
