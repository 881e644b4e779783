#include "userlib/step6.h"

#include <string>

#include "core/build_log.h"
#include "core/regex_slots.h"
#include "core/settings.h"
#include "core/work_dirs.h"
#include "core/result_codes.h"

int32_t Quillon_Userlib_Step6() {
  gStepProgress = 7;
  if (!gSettings.keep_work_folders) {
    // BAT/ goes last and before LogClose: the open replay script goes with
    // its folder, and LogClose then only closes it.
    const struct {
      const std::string& dir;
      int32_t code;
    } work_dirs[] = {{gSettings.asm_dir, kResultAsmDirNotRemovedAfter},
                     {gSettings.obj_dir, kResultObjDirNotRemovedAfter},
                     {gSettings.lib_dir, kResultLibDirNotRemovedAfter},
                     {gSettings.script_dir, kResultBatDirNotRemovedAfter}};
    for (const auto& work : work_dirs) {
      if (IsDirectory(work.dir) && !RemoveWorkDirectory(work.dir)) return work.code;
    }
  }
  LogClose();
  for (int slot = 0; slot <= 2; ++slot) RegexFree(slot);
  return 0;
}
