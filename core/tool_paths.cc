#include "core/tool_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safe_name.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "core/work_dirs.h"

const char* ToolFileName(ToolPath tool) {
  switch (tool) {
    case ToolPath::kPureBasic:
      return "";
    case ToolPath::kCompiler:
      return "pbcompiler";
    case ToolPath::kFasm:
      return "fasm";
    case ToolPath::kArchiver:
      return "ar";
    case ToolPath::kLibMaker:
      return "pblibrarymaker";
  }
  return "";
}

ToolPathState CheckToolPath(ToolPath tool, const std::string& path) {
  if (path.empty()) return ToolPathState::kEmpty;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (tool == ToolPath::kPureBasic) {
    if (!exists) return ToolPathState::kMissing;
    return S_ISDIR(st.st_mode) ? ToolPathState::kUsable : ToolPathState::kNotFolder;
  }
  const std::string file = LowerAscii(FilePart(path));
  const bool name_ok =
      file == ToolFileName(tool) || (tool == ToolPath::kLibMaker && file == "librarymaker.exe");
  if (!name_ok) return ToolPathState::kWrongName;
  if (!exists) return ToolPathState::kMissing;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return ToolPathState::kEmptyFile;
  // A tool that exists but may not be run fails only when the build reaches
  // it, with a message about the tool rather than its permissions.
  if (access(path.c_str(), X_OK) != 0) return ToolPathState::kNotExecutable;
  return ToolPathState::kUsable;
}

int ToolPathStateText(ToolPathState state) {
  switch (state) {
    case ToolPathState::kUsable:
      return 0;
    case ToolPathState::kEmpty:
      return kTextLampNoPath;
    case ToolPathState::kMissing:
      return kTextLampMissing;
    case ToolPathState::kNotFolder:
      return kTextLampNotFolder;
    case ToolPathState::kWrongName:
      return kTextLampWrongName;
    case ToolPathState::kEmptyFile:
      return kTextLampNotAFile;
    case ToolPathState::kNotExecutable:
      return kTextLampNotExecutable;
  }
  return 0;
}

bool ToolPathIsUsable(ToolPath tool, const std::string& path) {
  return CheckToolPath(tool, path) == ToolPathState::kUsable;
}

bool ToolPathIsValid(ToolPath tool, const std::string& path) {
  const std::string file = LowerAscii(FilePart(path));
  switch (tool) {
    case ToolPath::kPureBasic:
      return IsDirectory(path);
    case ToolPath::kCompiler:
      // The size must be positive, so an empty file is refused as well as a missing one.
      return file == "pbcompiler" && FileSize(path) > 0;
    case ToolPath::kFasm:
      return file == "fasm" && FileSize(path) > 0;
    case ToolPath::kArchiver:
      return file == "ar";
    case ToolPath::kLibMaker:
      return file == "pblibrarymaker" || file == "librarymaker.exe";
  }
  return false;
}

// The list starts with an empty item even if the folder cannot be opened. `purebasic_dir` must end
// in "/", since the folder name is appended directly.
std::vector<std::string> SubsystemItems(const std::string& purebasic_dir) {
  std::vector<std::string> items{""};
  const std::string dir = purebasic_dir + "subsystems/";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return items;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (IsDirectory(dir + name)) items.push_back("subsystems/" + name + "/");
  }
  closedir(d);
  return items;
}

std::vector<int> CheckSettings(const SettingsToCheck& s) {
  std::vector<int> failures;
  if (!s.purebasic_ok) failures.push_back(kTextPureBasicInvalid);
  if (!s.compiler_ok) failures.push_back(kTextCompilerInvalid);
  if (!s.fasm_ok) failures.push_back(kTextFasmInvalid);
  if (!s.archiver_ok) failures.push_back(kTextArchiverInvalid);
  if (!s.libmaker_ok) failures.push_back(kTextLibMakerInvalid);
  if (s.source.empty()) {
    failures.push_back(kTextNoSource);
  } else if (FileSize(s.source) < 0) {  // missing, or a directory
    failures.push_back(kTextSourceMissing);
  }
  if (!IsQuotablePath(s.source)) failures.push_back(kTextSourceQuote);
  if (s.lib_name.empty()) failures.push_back(kTextNoLibName);
  // The library's assembler names begin with the name; a resident has none.
  if (!s.resident && s.lib_name.size() > kLibraryNameLimit) {
    failures.push_back(kTextLibNameTooLong);
  } else if (!s.resident && !LibraryNamePrefixReason(s.lib_name).empty()) {
    failures.push_back(kTextLibNameNotSymbol);
  }
  if (s.resident && s.output.empty()) failures.push_back(kTextNoOutput);
  if (!IsQuotablePath(s.dir_project)) failures.push_back(kTextProjectDirQuote);
  return failures;
}
