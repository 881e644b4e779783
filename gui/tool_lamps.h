// The five tool paths of the first tab and their lamps: each lamp is green
// or red, carries a mark for those who cannot tell the colours apart, and a
// tooltip that says why a path cannot be used. Choosing the PureBasic folder
// fills the subsystem list and the paths of the tools found in it.
#ifndef QUILLON_GUI_TOOL_LAMPS_H_
#define QUILLON_GUI_TOOL_LAMPS_H_

#include <cstdint>
#include <string>

#include "core/tool_paths.h"
#include "gui/window_model.h"
#include "preferences/profile_files.h"

// Lamp colours (0xRRGGBB); a check counts a lamp as failing only when it
// is exactly red.
inline constexpr int32_t kLampGreen = 0x00FF00;
inline constexpr int32_t kLampRed = 0xFF0000;
// The marks shown on the lamps (ISO-8859-15: "\xD7" is the multiplication sign).
inline constexpr char kLampMarkOk[] = "OK";
inline constexpr char kLampMarkBad[] = "\xD7";

// The tool of path field 58..62.
ToolPath ToolOfField(int field);

// What is wrong with `path` as tool `tool`, in the window's language, or ""
// when it is usable.
std::string ToolPathReason(ToolPath tool, const std::string& path);

// Sets the lamp of path field 58..62 from its text (colour, mark, tooltip);
// for 58 turning green the subsystem list 39 is refilled from the
// installation, keeping the chosen subsystem when the new one has it.
void ValidateToolPath(WindowModel& window, int field);

// After the user chose (or typed) a PureBasic folder in 58: the compiler,
// fasm and library maker found in its compilers/ go into their fields, unless
// a field holds a usable tool outside the previous folder (one the user chose
// elsewhere). Then every lamp is set again.
void FillToolsFromPureBasicFolder(WindowModel& window, const std::string& previous_folder);

// The five paths shown, as a path profile.
PathProfile ShownToolPaths(WindowModel& window);
void ShowToolPaths(WindowModel& window, const PathProfile& paths);

// The subsystem chosen in list 39: its name ("gtk2"), or "" for none.
std::string ChosenSubsystem(WindowModel& window);

#endif  // QUILLON_GUI_TOOL_LAMPS_H_
