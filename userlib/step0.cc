#include "userlib/step0.h"

#include <unistd.h>

#include <string>

#include "core/build_log.h"
#include "core/regex_slots.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"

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
  if (!gProject.sFileOutput.empty()) {
    reason = UnsafeFileNameReason(gProject.sFileOutput);
    if (!reason.empty()) {
      LogLine("Output name refused > " + reason, kLogTargetLog, 2);
      return false;
    }
  }
  return true;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string InstalledUserLibraryPath() {
  return gConf.sPureBasic_Path + "purelibraries/userlibraries/" + AsciiLower(gProject.sLibName);
}

int32_t Quillon_Userlib_Step0() {
  gStepProgress = 1;
  if (!NamesStayInsideUserLibraries()) return kResultOldInstallNotRemoved;

  const std::string installed = InstalledUserLibraryPath();
  if (FileSize(installed) > 0 && unlink(installed.c_str()) != 0) return kResultOldInstallNotRemoved;

  const std::string* old_dirs[] = {&gProject.sDirAsm, &gProject.sDirBat, &gProject.sDirLib,
                                   &gProject.sDirObj};
  int32_t code = kResultAsmDirNotRemoved;
  for (const std::string* dir : old_dirs) {
    if (IsDirectory(*dir) && !RemoveWorkDirectory(*dir)) return code;
    ++code;
  }

  const std::string* new_dirs[] = {&gProject.sDirProject, &gProject.sDirBat, &gProject.sDirAsm,
                                   &gProject.sDirLogs,    &gProject.sDirLib, &gProject.sDirObj};
  code = kResultProjectDirNotCreated;
  for (const std::string* dir : new_dirs) {
    if (CreatePath(*dir) == 0) return code;
    ++code;
  }

  LogOpen();
  // A pattern that does not compile leaves its slot empty; the function-file
  // writer then finds no register there, which is all that can be done.
  RegexCreate(kRegexSlotRegistersX, "^((?i)e)[a-z]{1}x");
  RegexCreate(kRegexSlotRegistersP, "^((?i)e)[a-z]{1}p");
  RegexCreate(kRegexSlotRegistersI, "^((?i)e)[a-z]{1}i");
  return 0;
}
