#include "core/result_message.h"

#include "core/build_log.h"
#include "core/build_settings.h"
#include "core/left_aside.h"
#include "core/main_code_notice.h"
#include "core/path_problem.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/text_ids.h"
#include "core/text_lookup.h"
#include "core/text_util.h"

namespace {

// The folder that results 6 to 11 could not create.
const std::string* FolderNotCreated(const Build& build, int32_t result) {
  switch (result) {
    case kResultProjectDirNotCreated:
      return &build.settings.project_dir;
    case kResultBatDirNotCreated:
      return &build.settings.script_dir;
    case kResultAsmDirNotCreated:
      return &build.settings.asm_dir;
    case kResultLogsDirNotCreated:
      return &build.settings.logs_dir;
    case kResultLibDirNotCreated:
      return &build.settings.lib_dir;
    case kResultObjDirNotCreated:
      return &build.settings.obj_dir;
    default:
      return nullptr;
  }
}

}  // namespace

namespace {

bool InstalledByThisBuild(const Build& build) {
  return IsBuildSuccess(build.settings.kind, build.result) &&
         (build.settings.kind == BuildKind::kResident || build.settings.run_library_maker);
}

}  // namespace

std::vector<std::string> BuildNotes(const Build& build) {
  std::vector<std::string> notes;
  for (const Sentence& problem : build.log.WriteProblems()) notes.push_back(InBuildLanguage(build, problem));
  if (const Sentence aside = OlderAsideNotice(build, InstalledByThisBuild(build)); !aside.empty())
    notes.push_back(InBuildLanguage(build, aside));
  return notes;
}

std::string ResultHeadline(const Build& build, const TextLookup& text) {
  if (build.settings.kind == BuildKind::kUserLibrary && build.result == kResultUserlibBuilt &&
      !build.settings.run_library_maker) {
    return ReplaceAll(text(kTextBuiltNotInstalled), "%1", build.settings.lib_dir);
  }
  return text(ResultText(build.result));
}

std::string ResultDetail(const Build& build) {
  if (!build.error_detail.empty()) return build.error_detail;
  const std::string* folder = FolderNotCreated(build, build.result);
  if (folder == nullptr) return "";
  const Sentence problem = DirectoryCreationProblem(*folder);
  return problem.empty() ? "" : InBuildLanguage(build, problem) + ".";
}

std::string ProjectRootHint(const TextLookup& text, const std::string& project_dir,
                            const std::string& tmp_root, const std::string& home_root) {
  if (home_root.empty() || project_dir.compare(0, tmp_root.size(), tmp_root) != 0 ||
      ChooseProjectRoot(tmp_root, home_root) == tmp_root) {
    return "";
  }
  const std::string folder = home_root + project_dir.substr(tmp_root.size());
  return FillIn(text(kTextProjectRootTaken), {tmp_root, folder});
}

std::string BuildResultMessage(const Build& build, const TextLookup& text) {
  std::string message = ResultHeadline(build, text);
  if (build.settings.kind == BuildKind::kUserLibrary && build.result == kResultUserlibBuilt) {
    // What PureBasic calls at a program's start and end, as the user may not
    // know which procedures the names made into these.
    const auto list = [&message, &text](int label, const std::vector<std::string>& names) {
      if (names.empty()) return;
      std::string joined;
      for (size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : ", ") + names[i];
      message += "\n" + ReplaceAll(text(label), "%1", joined);
    };
    list(kTextInitFunctions, build.entry_functions.init);
    list(kTextEndFunctions, build.entry_functions.end);
  }
  // The build succeeded, but the library will not do what the source says.
  if (IsBuildSuccess(build.settings.kind, build.result) && !build.main_code_notice.empty()) {
    std::string warning;
    if (!build.main_code_notice.globals.empty()) {
      std::string names;
      for (const std::string& name : build.main_code_notice.globals)
        names += (names.empty() ? "" : ", ") + name;
      warning = ReplaceAll(text(kTextMainCodeGlobals), "%2", build.main_code_notice.init_name);
      warning = ReplaceAll(warning, "%1", names);
    } else {
      warning = ReplaceAll(text(kTextMainCodeIgnored), "%2", build.main_code_notice.init_name);
      warning = ReplaceAll(warning, "%1", std::to_string(build.main_code_notice.first_line));
    }
    message += "\n" + warning;
  }
  const std::string detail = ResultDetail(build);
  // French puts a (no-break) space before the colon, as Latin-1 for the
  // window and in UTF-8 when quillon-build has converted its texts for the
  // terminal; a language file without the colon text (or with anything else
  // there) gets the English one.
  const std::string& given = text(kTextLabelColon);
  const std::string colon = given == "\xA0:" || given == "\xC2\xA0:" || given == " :" ? given : ":";
  if (!detail.empty()) message += "\n" + text(kTextDetails) + colon + "\n" + detail;
  // The build's own record of what it did is incomplete, or an older
  // build's copy waits for the user: said even after a success, which would
  // otherwise hide it.
  for (const std::string& note : BuildNotes(build)) {
    if (!message.empty() && message.back() != '\n') message += '\n';
    message += note;
  }
  if (build.result == kResultProjectDirNotOwn) {
    const std::string hint =
        ProjectRootHint(text, build.settings.project_dir, TmpProjectRoot(), HomeProjectRoot());
    if (!hint.empty()) message += "\n" + hint;
  }
  // The failure messages send the user to the build log: they say where it is.
  if (!IsBuildSuccess(build.settings.kind, build.result) && !build.log.WrittenFile().empty()) {
    if (!message.empty() && message.back() != '\n' && message.back() != '\r') message += '\n';
    message += text(kTextBuildLogFile) + ": " + build.log.WrittenFile();
  }
  return message;
}
