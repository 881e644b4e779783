#include "userlib/step6.h"

#include <string>

#include "core/build_log.h"
#include "userlib/regex_slots.h"
#include "core/build.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"

int32_t Quillon_Userlib_Step6(Build& build) {
  if (!build.settings.keep_work_folders) {
    // BAT/ goes last and before the log is closed: the open replay script goes with
    // its folder, and closing the log then only closes it. LIB/ stays: its archive
    // is what a C program links against (the installed library is the PureBasic
    // compiler's format), and with it the descriptor that says what it holds.
    const struct {
      const std::string& dir;
      int32_t code;
    } work_dirs[] = {{build.settings.asm_dir, kResultAsmDirNotRemovedAfter},
                     {build.settings.obj_dir, kResultObjDirNotRemovedAfter},
                     {build.settings.script_dir, kResultBatDirNotRemovedAfter}};
    for (const auto& work : work_dirs) {
      if (IsDirectory(build.project_folder, work.dir) && !RemoveWorkDirectory(build.project_folder, work.dir))
        return work.code;
    }
  }
  build.log.Close();
  for (int slot = 0; slot <= 2; ++slot) RegexFree(slot);
  return kResultStepDone;
}
