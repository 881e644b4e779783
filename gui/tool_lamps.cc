#include "gui/tool_lamps.h"

#include <vector>

#include "core/text_ids.h"
#include "core/text_lookup.h"
#include "core/text_util.h"
#include "gui/widget_table.h"
#include "preferences/language.h"

namespace {

const std::string& T(int index) { return LanguageText(index); }

int LampOf(int field) { return TxtStatePureBasic + (field - StrPathPureBasic); }

// The subsystem list: "<None>", then the name of each folder of the
// installation's subsystems/.
void FillSubsystemList(WindowModel& w, const std::string& purebasic) {
  const std::string chosen = ChosenSubsystem(w);
  w.ClearItems(CmbUserlibSubsystem);
  w.AddItem(CmbUserlibSubsystem, -1, "<" + T(kTextNone) + ">");
  int select = 0;
  const std::string prefix = "subsystems/";
  for (const std::string& item : SubsystemItems(purebasic)) {
    if (item.size() <= prefix.size() + 1) continue;  // the empty item
    const std::string name = item.substr(prefix.size(), item.size() - prefix.size() - 1);
    w.AddItem(CmbUserlibSubsystem, -1, name);
    if (name == chosen) select = w.CountItems(CmbUserlibSubsystem) - 1;
  }
  w.SetSelected(CmbUserlibSubsystem, select);
}

bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

ToolPath ToolOfField(int field) {
  switch (field) {
    case StrPathPureBasic:
      return ToolPath::kPureBasic;
    case StrPathPBCompiler:
      return ToolPath::kCompiler;
    case StrPathFasm:
      return ToolPath::kFasm;
    case StrPathObj2Lib:
      return ToolPath::kArchiver;
    default:
      return ToolPath::kLibMaker;
  }
}

std::string ToolPathReason(ToolPath tool, const std::string& path) {
  const int text = ToolPathStateText(CheckToolPath(tool, path));
  if (text == 0) return "";
  // Filled in one pass: a "%2" in the path itself is shown as it is.
  return FillIn(T(text), {path, ToolFileName(tool)});
}

void ValidateToolPath(WindowModel& w, int field) {
  if (field < StrPathPureBasic || field > StrPathLibMaker) return;
  const int lamp = LampOf(field);
  const std::string path = w.GetText(field);
  const bool ok = ToolPathIsUsable(ToolOfField(field), path);
  const std::string reason = ok ? std::string() : ToolPathReason(ToolOfField(field), path);
  w.SetColor(lamp, ok ? kLampGreen : kLampRed);
  w.SetText(lamp, ok ? kLampMarkOk : kLampMarkBad);
  w.SetToolTip(lamp, ok ? ReplaceAll(T(kTextLampUsable), "%1", path) : reason);
  // A long path does not fit the field at the default size.
  w.SetToolTip(field, path);
  if (field == StrPathPureBasic && ok) FillSubsystemList(w, path);
}

void FillToolsFromPureBasicFolder(WindowModel& w, const std::string& previous_folder) {
  std::string folder = w.GetText(StrPathPureBasic);
  if (ToolPathIsUsable(ToolPath::kPureBasic, folder)) {
    if (folder.back() != '/') folder += '/';
    for (int field : {StrPathPBCompiler, StrPathFasm, StrPathLibMaker}) {
      const ToolPath tool = ToolOfField(field);
      const std::string found = folder + "compilers/" + ToolFileName(tool);
      if (!ToolPathIsUsable(tool, found)) continue;
      const std::string shown = w.GetText(field);
      const bool chosen_elsewhere = ToolPathIsUsable(tool, shown) && !Inside(shown, previous_folder);
      if (!chosen_elsewhere || Inside(shown, folder)) w.SetText(field, found);
    }
  }
  for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) ValidateToolPath(w, field);
}

PathProfile ShownToolPaths(WindowModel& w) {
  PathProfile p;
  p.purebasic = w.GetText(StrPathPureBasic);
  p.compiler = w.GetText(StrPathPBCompiler);
  p.fasm = w.GetText(StrPathFasm);
  p.ar = w.GetText(StrPathObj2Lib);
  p.libmaker = w.GetText(StrPathLibMaker);
  return p;
}

void ShowToolPaths(WindowModel& w, const PathProfile& p) {
  w.SetText(StrPathPureBasic, p.purebasic);
  w.SetText(StrPathPBCompiler, p.compiler);
  w.SetText(StrPathFasm, p.fasm);
  w.SetText(StrPathObj2Lib, p.ar);
  w.SetText(StrPathLibMaker, p.libmaker);
}

std::string ChosenSubsystem(WindowModel& w) {
  // Item 0 is "<None>".
  if (w.GetSelected(CmbUserlibSubsystem) <= 0) return "";
  return w.GetText(CmbUserlibSubsystem);
}
