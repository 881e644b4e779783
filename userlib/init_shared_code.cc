#include "userlib/init_shared_code.h"

#include <string>

#include "core/build_log.h"
#include "core/settings.h"
#include "core/text_buffer.h"
#include "userlib/asm_file_writer.h"
#include "userlib/asm_target.h"
#include "userlib/create_asm_files.h"
#include "userlib/step2_data.h"
#include "userlib/shared_code.h"

namespace {

void Log(const std::string& text, int32_t level) { LogLine(text, kLogTargetLog, level); }

}  // namespace

int32_t Quillon_Userlib_Step2_InitFunction() {
  const std::string prefix = LibraryPrefix();
  DLLFunction& entry = LL_DLLFunctions.AddElement();
  entry.FuncName = prefix + "_Init";
  entry.FuncRetType = "InitFunction";
  entry.CallingConvention = "StdCall";
  entry.IsDLL = 1;
  entry.InDescFile = 1;

  const std::string symbol = "PB_" + prefix + "_Init";
  // The format and the call follow the compiler's target.
  const AsmTarget target = TargetOfTheAssembly();
  TextBuffer buffer(2048);
  buffer.Append(ObjectFormatLine(target));
  buffer.Append("\n\n");
  buffer.Append("extrn SYS_InitString\n");
  buffer.Append("\n");
  buffer.Append("public " + symbol + "\n");
  buffer.Append("\n");
  buffer.Append(symbol + ":\n");
  for (const std::string& line : InitCallLines(target)) buffer.Append(line + "\n");
  buffer.Append("RET \n");
  entry.AsmCode = buffer.Text();

  // Not reported when it fails: the assembler step then misses the file.
  WriteAsmFile(gSettings.asm_dir, entry.FuncName, entry.AsmCode, nullptr);
  return 0;
}

int32_t Quillon_Userlib_Step2_SharedCode() {
  Log("Adding function in LL_DLLFunctions()", 4);
  DLLFunction& entry = LL_DLLFunctions.AddElement();
  entry.FuncName = LibraryPrefix() + "_Shared";
  entry.FuncRetType = "SharedCode";
  entry.IsDLL = 0;
  entry.InDescFile = 0;

  Log("Extracting SharedCode from MainFile & Deleting unuseful code", 4);
  const SharedCode& found = SharedCodeOfTheAssembly();
  std::string shared = found.text;

  Log("Search extrn", 4);
  const std::vector<std::string>& names = found.names;
  LL_Symbols = names;
  // The data goes under names of this library's own, which the function
  // files use as well: another library's data of the same compiler names
  // stays apart when both are linked into one program.
  const auto renaming = SharedRenaming(names);
  if (!renaming.empty()) {
    shared = RenameInLines(shared, renaming);
    LL_Symbols = RenamedSymbols(names, renaming);
  }

  Log("Begin to write the SharedFunction in file", 4);
  std::string publics;
  for (const std::string& name : LL_Symbols) publics += "public " + name + "\n";
  // Each piece is written followed by one "\n".
  const std::string text = std::string(ObjectFormatLine(TargetOfTheAssembly())) + "\n\n\n" + publics + "\n" + shared;
  if (WriteAsmFile(gSettings.project_dir + "ASM/", entry.FuncName, text, nullptr)) {
    Log("Write Header", 6);
    Log("Write Extrn", 6);
    Log("Write SharedCode", 6);
  }
  Log("Finish to write the SharedFunction in file", 4);
  return 0;
}
