#include "gui/settings_check.h"

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/tool_paths.h"
#include "core/work_dirs.h"
#include "gui/tool_lamps.h"
#include "preferences/language.h"

namespace {

const std::string& T(int index) { return LanguageText(index); }

// The line of a tool that cannot be used: the check's own text, then why.
std::string ToolLine(int text, ToolPath tool, const std::string& path) {
  const std::string reason = ToolPathReason(tool, path);
  return reason.empty() ? T(text) : T(text) + " " + reason;  // a language file without the reasons
}

}  // namespace

bool FolderCanBeWritten(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  // The build makes the folder and those above it that are missing.
  while (true) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT) return false;  // e.g. a file on the way, or no permission to look
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      path.assign(1, '.');  // (GCC 12 warns, wrongly, of an overlapping copy for = ".")
    } else {
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
}

std::vector<std::string> TabSettingsProblems(const TabSettings& s) {
  SettingsToCheck check;
  check.resident = s.resident;
  check.purebasic_ok = ToolPathIsUsable(ToolPath::kPureBasic, s.tools.purebasic);
  check.compiler_ok = ToolPathIsUsable(ToolPath::kCompiler, s.tools.compiler);
  check.fasm_ok = ToolPathIsUsable(ToolPath::kFasm, s.tools.fasm);
  check.archiver_ok = ToolPathIsUsable(ToolPath::kArchiver, s.tools.ar);
  check.libmaker_ok = ToolPathIsUsable(ToolPath::kLibMaker, s.tools.libmaker);
  check.source = s.source;
  check.lib_name = s.lib_name;
  check.output = s.output;
  check.dir_project = s.dir_project;
  std::vector<std::string> lines;
  for (int text : CheckSettings(check)) {
    switch (text) {
      case kTextPureBasicInvalid:
        lines.push_back(ToolLine(text, ToolPath::kPureBasic, s.tools.purebasic));
        break;
      case kTextCompilerInvalid:
        lines.push_back(ToolLine(text, ToolPath::kCompiler, s.tools.compiler));
        break;
      case kTextFasmInvalid:
        lines.push_back(ToolLine(text, ToolPath::kFasm, s.tools.fasm));
        break;
      case kTextArchiverInvalid:
        lines.push_back(ToolLine(text, ToolPath::kArchiver, s.tools.ar));
        break;
      case kTextLibMakerInvalid:
        lines.push_back(ToolLine(text, ToolPath::kLibMaker, s.tools.libmaker));
        break;
      case kTextSourceMissing:
        // A folder is there, so "does not exist" would mislead.
        lines.push_back(IsDirectory(s.source) ? ReplaceAll(T(kTextSourceIsFolder), "%1", s.source) : T(text));
        break;
      default:
        lines.push_back(T(text));
        break;
    }
  }
  if (s.dir_project.empty()) {
    lines.push_back(T(kTextNoProjectDir));
  } else if (!FolderCanBeWritten(s.dir_project)) {
    lines.push_back(ReplaceAll(T(kTextProjectDirNotWritable), "%1", s.dir_project));
  }
  return lines;
}
