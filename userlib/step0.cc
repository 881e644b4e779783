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
  std::string reason = UnsafeFileNameReason(gProject.sLibName);
  if (!reason.empty()) {
    LogLine("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  reason = LibraryNamePrefixReason(gProject.sLibName);
  if (!reason.empty()) {
    LogLine("Library name refused > " + reason, kLogTargetLog, 2);
    return false;
  }
  if (!gProject.sFileOutput.empty()) {
    reason = UnsafeFileNameReason(gProject.sFileOutput);
    if (!reason.empty()) {
      LogLine("Output name refused > " + reason, kLogTargetLog, 2);
      return false;
    }
  }
  return true;
}


}  // namespace

std::string InstalledUserLibraryPath() {
  return gConf.sPureBasic_Path + "purelibraries/userlibraries/" + LowerAscii(gProject.sLibName);
}

int32_t Quillon_Userlib_Step0() {
  gStepProgress = 1;
  if (!NamesStayInsideUserLibraries()) return kResultOldInstallNotRemoved;

  // Everything is checked before anything is moved or deleted.
  const std::initializer_list<WorkFolder> emptied = {{&gProject.sDirAsm, kResultAsmDirNotRemoved},
                                                     {&gProject.sDirBat, kResultBatDirNotRemoved},
                                                     {&gProject.sDirLib, kResultLibDirNotRemoved},
                                                     {&gProject.sDirObj, kResultObjDirNotRemoved}};
  int32_t code = CheckBuildFolders(emptied, gProject.sDirLogs);
  if (code != 0) return code;

  // Aside rather than deleted: the compiler must not find the old library
  // while it compiles the new source, and a build that does not complete
  // puts it back.
  code = SetInstalledFileAside(InstalledUserLibraryPath());
  if (code != 0) return code;

  for (const WorkFolder& folder : emptied) {
    if (IsDirectory(*folder.dir) && !RemoveWorkDirectory(*folder.dir)) return folder.code;
  }

  code = CreateBuildFolders({{&gProject.sDirBat, kResultBatDirNotCreated},
                             {&gProject.sDirAsm, kResultAsmDirNotCreated},
                             {&gProject.sDirLogs, kResultLogsDirNotCreated},
                             {&gProject.sDirLib, kResultLibDirNotCreated},
                             {&gProject.sDirObj, kResultObjDirNotCreated}});
  if (code != 0) return code;

  LogOpen();
  // A pattern that does not compile leaves its slot empty; the function-file
  // writer then finds no register there, which is all that can be done.
  RegexCreate(kRegexSlotRegistersX, "^((?i)e)[a-z]{1}x");
  RegexCreate(kRegexSlotRegistersP, "^((?i)e)[a-z]{1}p");
  RegexCreate(kRegexSlotRegistersI, "^((?i)e)[a-z]{1}i");
  return 0;
}
