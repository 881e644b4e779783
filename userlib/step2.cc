#include "userlib/step2.h"

#include <new>

#include "core/build_log.h"
#include "core/build_cancel.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "userlib/asm_reader.h"
#include "userlib/create_asm_files.h"
#include "userlib/extract_desc_info.h"
#include "userlib/function_catalogue.h"
#include "userlib/init_shared_code.h"
#include "userlib/procedure_check.h"
#include "userlib/remove_asm_code.h"
#include "userlib/symbol_model.h"
#include "userlib/target_check.h"
#include "core/result_codes.h"

namespace {

void Announce(Build& build, const char* text) { build.log.Line(text, kLogTargetLog, 2); }

// Between the sub-steps: a Cancel ends Step 2 there.
bool Stopped() { return BuildCancelRequested(); }

int32_t RunStep2(Build& build) {
  // The order is binding: the clean-up looks symbols up in the catalogue and
  // attaches code to the function table; the writers use what both made.
  Announce(build, "Load the content of purebasic.asm in memory");
  if (const int32_t loaded = Quillon_Userlib_Step2_LoadASM(build); loaded != 0) return loaded;
  // 64-bit objects in a 32-bit installation (or the other way round) would
  // only fail later, in the library maker or when a program links them.
  if (const int32_t mismatch = Quillon_Userlib_Step2_CheckTarget(build); mismatch != 0) return mismatch;
  Announce(build, "Create Functions List from Pure & User Libraries");
  Quillon_Userlib_Step2_CreateFunctionsList(build);
  if (Stopped()) return kResultInterrupted;
  Announce(build, "Extracts information for the future creation of the DESC File");
  Quillon_Userlib_Step2_ExtractDescInfo(build);
  if (Stopped()) return kResultInterrupted;
  Announce(build, "Remove some ASM code");
  Quillon_Userlib_Step2_RemoveASMCode(build);
  if (Stopped()) return kResultInterrupted;
  // A source that cannot make a library stops here, before any file is
  // written, rather than ending in an empty library or an assembler error.
  if (const int32_t unfit = Quillon_Userlib_Step2_CheckProcedures(build); unfit != 0) return unfit;
  if (const int32_t clash = Quillon_Userlib_Step2_CheckCommandNames(build); clash != 0) return clash;
  Announce(build, "Create ASM Files");
  bool own_init_function = false;
  const int32_t files = Quillon_Userlib_Step2_CreateASMFiles(build, &own_init_function);
  if (files == kResultInterrupted) return files;
  // The source's own init function serves; after a file that could not be
  // written none is made. A file that cannot be written fails the step:
  // fasm would otherwise miss it, or the library its init call or its data.
  Announce(build, "Init Function Code");
  const int32_t init = files == 0 && !own_init_function ? Quillon_Userlib_Step2_InitFunction(build) : 0;
  Announce(build, "Shared Code");
  const int32_t shared = Quillon_Userlib_Step2_SharedCode(build);
  for (const int32_t written : {files, init, shared}) {
    if (written != 0) return written;
  }
  return 0;
}

}  // namespace

int32_t Quillon_Userlib_Step2(Build& build) {
  try {
    return RunStep2(build);
  } catch (const std::bad_alloc&) {
    // What the sub-steps hold is released at the next build's start; the
    // build ends here with a reason instead of the program ending.
    try {
      build.log.Line(SetErrorDetail(build, Sentence(kTextNoMemoryToSplit)), kLogTargetLog, 2);
    } catch (const std::bad_alloc&) {
    }
    return kResultOutOfMemory;
  }
}
