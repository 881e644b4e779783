// The rules that tell whether a tool path is usable (the window shows them
// as lamps; the headless command checks them before it starts) and the
// settings check shared by both front ends.
#ifndef QUILLON_CORE_TOOL_PATHS_H_
#define QUILLON_CORE_TOOL_PATHS_H_

#include <string>
#include <vector>

enum class ToolPath { kPureBasic, kCompiler, kFasm, kArchiver, kLibMaker };

// Why a tool path is not usable, or kUsable.
enum class ToolPathState {
  kUsable,
  kEmpty,          // no path given
  kMissing,        // nothing at the path
  kNotFolder,      // the PureBasic path names no folder
  kWrongName,      // a tool whose file part is not the tool's name
  kEmptyFile,      // a tool that is an empty file (or a folder)
  kNotExecutable,  // a tool without the permission to run it
};

// PureBasic: an existing directory. Every tool: the file part, lower-cased,
// is the tool's name ("pbcompiler", "fasm", "ar", "pblibrarymaker" or
// "librarymaker.exe"), and the path names a non-empty file this user may run.
// The window's lamps and checks use this.
ToolPathState CheckToolPath(ToolPath tool, const std::string& path);
bool ToolPathIsUsable(ToolPath tool, const std::string& path);

// The language text that says why a path in `state` is not usable, with
// "%1" for the path and "%2" for the tool's file name; 0 for kUsable.
int ToolPathStateText(ToolPathState state);

// The headless command's looser check, which leaves a tool that exists but
// cannot be run to the step that runs it (whose message names the tool):
// PureBasic: an existing directory. Compiler / fasm: the file part,
// lower-cased, is "pbcompiler" / "fasm" and names a non-empty file.
// Archiver: the file part is "ar" (existence not tested). Library maker:
// "pblibrarymaker" or "librarymaker.exe" (existence not tested).
bool ToolPathIsValid(ToolPath tool, const std::string& path);

// The file name a tool must have ("pbcompiler", ...); "" for the folder.
const char* ToolFileName(ToolPath tool);

// The items of the subsystem list for an installation: the empty item, then
// "subsystems/" + name + "/" for each directory in purebasic + "subsystems/",
// in directory order.
std::vector<std::string> SubsystemItems(const std::string& purebasic_dir);

struct SettingsToCheck {
  bool resident = false;
  bool purebasic_ok = false, compiler_ok = false, fasm_ok = false, archiver_ok = false,
       libmaker_ok = false;
  std::string source;
  std::string lib_name;
  std::string output;  // resident only
  std::string dir_project;
};

// The language text numbers of every failing check, in the check's order
// (34, 38, 39, 40, 44 for the tools; 45 or 46 for the source, then 188 when
// its path holds a double quote; 47 for the name; 51 for a user-library
// name that cannot prefix assembler names; 48 for a resident's output; 187
// for a project directory holding a double quote). A double quote cannot be
// passed to the tools in a parameter text, so such a path is refused here
// rather than failing the compile with a message about the compiler. Empty
// when everything is valid.
std::vector<int> CheckSettings(const SettingsToCheck& settings);

#endif  // QUILLON_CORE_TOOL_PATHS_H_
