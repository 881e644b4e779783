#include "core/result_message.h"

#include "core/build_log.h"
#include "core/build_settings.h"
#include "core/main_code_notice.h"
#include "core/path_problem.h"
#include "core/result_codes.h"
#include "core/settings.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

// The folder that results 6 to 11 could not create.
const std::string* FolderNotCreated(int32_t result) {
  switch (result) {
    case kResultProjectDirNotCreated:
      return &gSettings.project_dir;
    case kResultBatDirNotCreated:
      return &gSettings.script_dir;
    case kResultAsmDirNotCreated:
      return &gSettings.asm_dir;
    case kResultLogsDirNotCreated:
      return &gSettings.logs_dir;
    case kResultLibDirNotCreated:
      return &gSettings.lib_dir;
    case kResultObjDirNotCreated:
      return &gSettings.obj_dir;
    default:
      return nullptr;
  }
}

}  // namespace

std::string ResultHeadline(const TextLookup& text) {
  if (gSettings.kind == BuildKind::kUserLibrary && gBuildResult == kResultUserlibBuilt &&
      !gSettings.run_library_maker) {
    // With "don't keep the work files" as well, LIB/ went with the others.
    if (!gSettings.keep_work_folders) return text(kTextBuiltNotKept);
    return ReplaceAll(text(kTextBuiltNotInstalled), "%1", gSettings.lib_dir);
  }
  return text(ResultText(gBuildResult));
}

std::string ResultDetail() {
  if (!gBuildErrorDetail.empty()) return gBuildErrorDetail;
  const std::string* folder = FolderNotCreated(gBuildResult);
  if (folder == nullptr) return "";
  const std::string problem = DirectoryCreationProblem(*folder);
  return problem.empty() ? "" : problem + ".";
}

std::string ProjectRootHint(const TextLookup& text, const std::string& project_dir,
                            const std::string& tmp_root, const std::string& home_root) {
  if (home_root.empty() || project_dir.compare(0, tmp_root.size(), tmp_root) != 0 ||
      ChooseProjectRoot(tmp_root, home_root) == tmp_root) {
    return "";
  }
  const std::string folder = home_root + project_dir.substr(tmp_root.size());
  return ReplaceAll(ReplaceAll(text(kTextProjectRootTaken), "%1", tmp_root), "%2", folder);
}

std::string BuildResultMessage(const TextLookup& text) {
  std::string message = ResultHeadline(text);
  // The build succeeded, but the library will not do what the source says.
  if (IsBuildSuccess(gSettings.kind, gBuildResult) && !gMainCodeNotice.empty()) {
    std::string warning;
    if (!gMainCodeNotice.globals.empty()) {
      std::string names;
      for (const std::string& name : gMainCodeNotice.globals) names += (names.empty() ? "" : ", ") + name;
      warning = ReplaceAll(text(kTextMainCodeGlobals), "%2", gMainCodeNotice.init_name);
      warning = ReplaceAll(warning, "%1", names);
    } else {
      warning = ReplaceAll(text(kTextMainCodeIgnored), "%2", gMainCodeNotice.init_name);
      warning = ReplaceAll(warning, "%1", std::to_string(gMainCodeNotice.first_line));
    }
    message += "\n" + warning;
  }
  const std::string detail = ResultDetail();
  // French puts a (no-break) space before the colon; a language file
  // without the colon text (or with anything else there) gets the English one.
  const std::string& given = text(kTextLabelColon);
  const std::string colon = given == "\xA0:" || given == " :" ? given : ":";
  if (!detail.empty()) message += "\n" + text(kTextDetails) + colon + "\n" + detail;
  if (gBuildResult == kResultProjectDirNotOwn) {
    const std::string hint =
        ProjectRootHint(text, gSettings.project_dir, TmpProjectRoot(), HomeProjectRoot());
    if (!hint.empty()) message += "\n" + hint;
  }
  // The failure messages send the user to the build log: they say where it is.
  if (!IsBuildSuccess(gSettings.kind, gBuildResult) && !WrittenLogFile().empty()) {
    if (!message.empty() && message.back() != '\n' && message.back() != '\r') message += '\n';
    message += text(kTextBuildLogFile) + ": " + WrittenLogFile();
  }
  return message;
}
