#include "cli/cli_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "core/english_texts.h"
#include "core/absolute_path.h"
#include "core/compiler.h"
#include "core/result_message.h"
#include "core/text_util.h"
#include "core/text_lookup.h"
#include "core/safe_name.h"
#include "core/build.h"
#include "core/build_observer.h"
#include "core/build_lock.h"
#include "core/build_log.h"
#include "core/step_driver.h"
#include "core/tool_paths.h"
#include "core/work_dirs.h"
#include "pipeline/pipeline.h"
#include "preferences/language.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "preferences/profile_files.h"
#include "preferences/text_convert.h"
#include "core/result_codes.h"
#include "core/text_ids.h"

namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory, a dangling link or
// an unreadable path gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Each CR is replaced by itself, so a CR LF pair becomes two line feeds.
std::string CrToLf(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

}  // namespace

void CliTexts::Load(const std::string& prefs_base, const std::string& charset) {
  charset_ = charset;
  std::string language = "English";
  const std::string app = prefs_base + "Prefs/QuillonGUI_Prefs.ini";
  if (IsFile(app) && PrefsOpen(app)) {
    PrefsGroup("Main");
    language = PrefsReadText("Language", "English");
    PrefsClose();
  }
  // The texts an older copy of the language file lacks come from the shipped
  // file of the same language, so that one run speaks one language.
  const std::string shipped = ShippedPrefsDir();
  const struct {
    std::string file, language;
  } candidates[] = {
      {prefs_base + LanguageFilePath(language), language},
      {prefs_base + LanguageFilePath("English"), "English"},
      {shipped.empty() ? std::string() : shipped + "Lng_" + language + ".ini", language},
      {shipped.empty() ? std::string() : shipped + "Lng_English.ini", "English"},
  };
  for (const auto& candidate : candidates) {
    if (!candidate.file.empty() && IsFile(candidate.file) && LoadLanguageFile(candidate.file)) {
      AddShippedTexts(candidate.language);
      return;
    }
  }
}

std::string CliTexts::Text(int index) const {
  const std::string& text = LanguageText(index);
  return Latin1ToCharset(text.empty() ? std::string(BuiltinEnglishText(index)) : text, charset_);
}

std::string CliTexts::Format(int index, const std::vector<std::string>& args) const {
  return FillIn(Text(index), args);
}

namespace {

// The path profile named by --path-profile; empty paths without one.
PathProfile LoadPathProfile(const CliOptions& o, const std::string& prefs_base, const CliTexts& texts,
                            std::vector<std::string>* problems) {
  PathProfile paths;
  if (o.path_profile.empty()) return paths;
  const std::string file = prefs_base + PathProfileFile(o.path_profile);
  if (!IsFile(file) || !ReadPathProfile(file, &paths)) {
    problems->push_back(texts.Format(kTextNoPathProfile, {o.path_profile, file}));
    paths = PathProfile();
  }
  return paths;
}

// The build profile named by --profile; the empty profile without one.
BuildProfile LoadBuildProfile(const CliOptions& o, const std::string& prefs_base, const CliTexts& texts,
                              std::vector<std::string>* problems) {
  BuildProfile profile;
  if (o.profile.empty()) return profile;
  const bool resident = o.kind == BuildKind::kResident;
  const BuildProfileKind kind = resident ? BuildProfileKind::kResident : BuildProfileKind::kUserlib;
  if (!ReadBuildProfile(kind, o.profile, prefs_base, &profile)) {
    problems->push_back(texts.Format(resident ? kTextNoResidentProfile : kTextNoUserlibProfile,
                                     {o.profile, prefs_base + BuildProfileFile(kind)}));
  }
  return profile;
}

// The defaults of what neither an option nor a profile gives: the
// installation that "which pbcompiler" or PUREBASIC_HOME names and the tools
// inside it, the names and the project folder from the source's name.
void FillDefaults(const CliOptions& o, BuildSettings& r) {
  const auto unset = [&o, &r](const std::string& field) { return field.empty() && !GivesText(o, r, field); };
  InstallationTools& tools = r.tools;
  // The lookup runs "which": only when neither the option nor the profile names the folder.
  if (unset(tools.purebasic_dir)) tools.purebasic_dir = FindPureBasicPath();
  tools.purebasic_dir = AbsolutePath(WithTrailingSlash(tools.purebasic_dir));
  const std::string& home = tools.purebasic_dir;
  const auto inside = [&home](const char* file) { return home.empty() ? std::string() : home + file; };
  const auto tool = [&unset](std::string& path, const std::string& fallback) {
    if (unset(path)) path = fallback;
    path = AbsolutePath(path);
  };
  tool(tools.compiler, inside("compilers/pbcompiler"));
  tool(tools.fasm, inside("compilers/fasm"));
  tool(tools.archiver, "/usr/bin/ar");
  tool(tools.library_maker, inside("compilers/pblibrarymaker"));
  if (unset(r.library_name)) r.library_name = SourceBaseName(r.source_file);
  if (unset(r.output_file)) r.output_file = r.library_name;
  if (unset(r.project_dir)) r.project_dir = DefaultProjectDir(r.library_name);
  r.project_dir = AbsolutePath(WithTrailingSlash(r.project_dir));
  if (unset(r.help_file)) r.help_file = r.library_name;
  // The window's resident build keeps BAT/ as the last user-library build
  // left the switch; the command says it with --script.
  if (r.kind == BuildKind::kResident) r.keep_work_folders = r.write_script;
}

// The path a failed tool check shows, by the check's text.
const std::string* CheckedPath(const BuildSettings& r, int text) {
  switch (text) {
    case kTextPureBasicInvalid:
      return &r.tools.purebasic_dir;
    case kTextCompilerInvalid:
      return &r.tools.compiler;
    case kTextFasmInvalid:
      return &r.tools.fasm;
    case kTextArchiverInvalid:
      return &r.tools.archiver;
    case kTextLibMakerInvalid:
      return &r.tools.library_maker;
    case kTextSourceMissing:
    case kTextSourceQuote:
      return &r.source_file;
    case kTextProjectDirQuote:
      return &r.project_dir;
    default: return nullptr;
  }
}

// The tool a failed tool check is about, by the check's text; false for
// the other checks.
bool CheckedTool(int text, ToolPath* tool) {
  switch (text) {
    case kTextCompilerInvalid:
      *tool = ToolPath::kCompiler;
      return true;
    case kTextFasmInvalid:
      *tool = ToolPath::kFasm;
      return true;
    case kTextArchiverInvalid:
      *tool = ToolPath::kArchiver;
      return true;
    case kTextLibMakerInvalid:
      *tool = ToolPath::kLibMaker;
      return true;
    default:
      return false;
  }
}

// What the PureBasic folder lacks to be an installation, as the paths
// below it ("compilers/pbcompiler, purelibraries/"); empty when it is one.
// The compiler is looked for only where the build takes it from.
std::string InstallationLacks(const BuildSettings& r) {
  const std::string& home = r.tools.purebasic_dir;
  std::vector<std::string> lacks;
  if (r.tools.compiler.rfind(home, 0) == 0 && FileSize(home + "compilers/pbcompiler") < 0) {
    lacks.push_back("compilers/pbcompiler");
  }
  if (!IsDirectory(home + "purelibraries")) lacks.push_back("purelibraries/");
  std::string text;
  for (const std::string& item : lacks) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The one message about the PureBasic folder, or "" when it is an
// installation: none found, the one named is not there, or it lacks what an
// installation holds (naming what).
std::string InstallationProblem(const BuildSettings& r, const CliTexts& texts) {
  const std::string& home = r.tools.purebasic_dir;
  if (home.empty()) return texts.Text(kTextNoInstallation);
  struct stat st;
  if (stat(home.c_str(), &st) != 0) return texts.Format(kTextPureBasicNotFound, {home});
  if (!S_ISDIR(st.st_mode)) return texts.Format(kTextNotAnInstallation, {home, "compilers/pbcompiler"});
  const std::string lacks = InstallationLacks(r);
  return lacks.empty() ? "" : texts.Format(kTextNotAnInstallation, {home, lacks});
}

// Without an installation, the tools inside it add nothing to the one
// message that says so; a tool named elsewhere is still checked.
bool InsideMissingInstallation(const BuildSettings& r, int text, bool installation_ok) {
  if (installation_ok) return false;
  const std::string& home = r.tools.purebasic_dir;
  if (text != kTextCompilerInvalid && text != kTextFasmInvalid && text != kTextLibMakerInvalid) return false;
  const std::string& path = *CheckedPath(r, text);
  return path.empty() || (!home.empty() && path.rfind(home, 0) == 0);
}

// Why the name cannot be a file name, in the run's language; "" when it can.
std::string NameFault(const std::string& name, const CliTexts& texts) {
  switch (UnsafeFileNameFault(name)) {
    case FileNameFault::kNone:
      return "";
    case FileNameFault::kEmpty:
      return texts.Text(kTextNoLibName);
    case FileNameFault::kNul:
      return texts.Text(kTextNameHasNul);
    case FileNameFault::kFolder:
      return texts.Format(kTextNameIsFolder, {name});
    case FileNameFault::kSlash:
      return texts.Format(kTextNameHasSlash, {name});
    case FileNameFault::kQuote:
      return texts.Format(kTextNameHasQuote, {name});
  }
  return "";
}

// --subsystem names a folder of the installation's subsystems/.
std::string SubsystemProblem(const BuildSettings& r, const CliTexts& texts, bool installation_ok) {
  if (r.subsystem.empty()) return "";
  if (!IsSafeFileName(r.subsystem)) {
    return texts.Format(kTextSubsystemUnusable, {NameFault(r.subsystem, texts)});
  }
  if (!installation_ok) return "";  // said already
  // The window's list items are "subsystems/" + name + "/".
  const std::string prefix = "subsystems/";
  std::vector<std::string> names;
  for (const std::string& item : SubsystemItems(r.tools.purebasic_dir)) {
    if (item.size() <= prefix.size() + 1) continue;  // the empty item
    names.push_back(item.substr(prefix.size(), item.size() - prefix.size() - 1));
    if (names.back() == r.subsystem) return "";
  }
  std::sort(names.begin(), names.end());
  std::string known;
  for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
  const std::string folder = r.tools.purebasic_dir + "subsystems/";
  if (known.empty()) return texts.Format(kTextNoSubsystems, {r.subsystem, folder});
  return texts.Format(kTextNoSuchSubsystem, {r.subsystem, folder, known});
}

}  // namespace

BuildSettings ResolveSettings(const CliOptions& o, const std::string& prefs_base, const CliTexts& texts,
                              std::vector<std::string>* problems) {
  BuildSettings r;
  r.kind = o.kind;
  r.source_file = AbsolutePath(o.source);
  // The profiles' settings, the options over them, then the defaults.
  ApplyPathProfile(LoadPathProfile(o, prefs_base, texts, problems), r.tools);
  ApplyBuildProfile(LoadBuildProfile(o, prefs_base, texts, problems), r);
  ApplyGivenSettings(o, r);
  FillDefaults(o, r);
  return r;
}

std::vector<std::string> CheckSettingsOf(const BuildSettings& r, const CliTexts& texts) {
  const std::string installation = InstallationProblem(r, texts);
  const bool installation_ok = installation.empty();
  SettingsToCheck s;
  s.resident = r.kind == BuildKind::kResident;
  s.purebasic_ok = ToolPathIsValid(ToolPath::kPureBasic, r.tools.purebasic_dir);
  s.compiler_ok = ToolPathIsValid(ToolPath::kCompiler, r.tools.compiler);
  s.fasm_ok = ToolPathIsValid(ToolPath::kFasm, r.tools.fasm);
  s.archiver_ok = ToolPathIsValid(ToolPath::kArchiver, r.tools.archiver);
  s.libmaker_ok = ToolPathIsValid(ToolPath::kLibMaker, r.tools.library_maker);
  s.source = r.source_file;
  s.lib_name = r.library_name;
  s.output = r.output_file;
  s.dir_project = r.project_dir;
  std::vector<std::string> problems;
  if (!installation_ok) problems.push_back(installation);
  for (int index : CheckSettings(s)) {
    if (index == kTextPureBasicInvalid || InsideMissingInstallation(r, index, installation_ok)) continue;
    if (index == kTextSourceMissing && IsDirectory(r.source_file)) {
      problems.push_back(texts.Format(kTextSourceIsFolder, {r.source_file}));
      continue;
    }
    std::string message = texts.Text(index);
    const std::string* path = CheckedPath(r, index);
    ToolPath tool;
    // A tool's message says why, as the window's lamp does ("... is not this
    // tool: its file name must be pbcompiler.").
    const int why = CheckedTool(index, &tool) && path != nullptr && !path->empty()
                        ? ToolPathStateText(CheckToolPath(tool, *path))
                        : 0;
    if (why != 0) {
      message += " " + texts.Format(why, {*path, ToolFileName(tool)});
    } else if (path != nullptr && !path->empty()) {
      message += " (" + *path + ")";
    }
    problems.push_back(message);
  }
  // Step 1 would refuse it too, but only after Step 0 has made the project
  // folder: refused here, nothing is made on disk.
  if (r.kind == BuildKind::kUserLibrary && IsFile(r.source_file)) {
    const std::string ext = LowerAscii(FileExtension(r.source_file));
    if (ext != "pb" && ext != "pbi") {
      problems.push_back(texts.Text(ResultText(kResultBadSourceExtension)) + " (" + r.source_file + ")");
    }
  }
  if (!r.library_name.empty() && !IsSafeFileName(r.library_name)) {
    problems.push_back(texts.Format(kTextLibNameUnusable, {NameFault(r.library_name, texts)}));
  }
  if (r.kind == BuildKind::kResident && !r.output_file.empty() && !IsSafeFileName(r.output_file)) {
    problems.push_back(texts.Format(kTextOutputUnusable, {NameFault(r.output_file, texts)}));
  }
  if (std::string subsystem = SubsystemProblem(r, texts, installation_ok); !subsystem.empty()) {
    problems.push_back(subsystem);
  }
  return problems;
}

namespace {

// What quillon-build shows of a running build on standard error: a line for
// each step ("[3/7] ..."), with -v the waiting line, with -vv every log line.
class CliProgress : public BuildObserver {
 public:
  CliProgress(FILE* err, int verbosity, const CliTexts& texts)
      : err_(err), verbosity_(verbosity), texts_(texts) {}

  // The index of the step that ran last.
  size_t last_step() const { return last_step_; }

  void OnStep(const StepReport& step) override {
    last_step_ = step.index;
    if (verbosity_ < 1) return;
    // Without a language text, the pipeline's own name of the step.
    std::string name = step.name_text != 0 ? texts_.Text(step.name_text) : "";
    if (name.empty() && step.name != nullptr) name = step.name;
    const std::string line = texts_.Format(kTextProgressStep, {std::to_string(step.index), name});
    fprintf(err_, "[%zu/%zu] %s\n", step.index + 1, step.count, line.c_str());
    fflush(err_);
  }
  void OnLogLine(const std::string& line) override {
    if (verbosity_ < 2) return;
    fprintf(err_, "%s\n", line.c_str());
    fflush(err_);
  }
  // -vv shows the waiting line with the other log lines.
  void OnWaiting(int /*holder*/, const std::string& sentence) override {
    if (verbosity_ != 1) return;
    fprintf(err_, "quillon-build: %s\n", sentence.c_str());
    fflush(err_);
  }

 private:
  FILE* err_;
  int verbosity_;
  const CliTexts& texts_;
  size_t last_step_ = 0;
};

}  // namespace

int RunCliBuild(const BuildSettings& settings, int verbosity, const CliTexts& texts, FILE* out, FILE* err) {
  Build build(settings);
  // The failure's details in the run's language and the terminal's
  // character set, like every other message of the command.
  build.texts = [&texts](int index) { return texts.Text(index); };
  CompleteBuildSettings(build.settings, time(nullptr));
  CliProgress progress(err, verbosity, texts);
  build.observer = &progress;
  const int result = RunBuildSteps(build, PipelineStepSequences());
  build.observer = nullptr;
  const size_t last_step = progress.last_step();
  const bool ok = IsBuildSuccess(build.settings.kind, result);
  std::string message = CrToLf(BuildResultMessage(build, [&texts](int index) { return texts.Text(index); }));
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // A failure after the preparation has a log worth reading, which -v has
  // shown and --log has kept; without either, say how to get it. An
  // interruption stays one line: the user stopped the build.
  if (!ok && last_step > 0 && result != kResultBadSourceExtension &&
      ResultSeverityOf(result) != ResultSeverity::kCancelled && !build.settings.write_log && verbosity < 2) {
    message += "\n" + texts.Text(kTextLogNotKept);
  }
  // --log promises the path of the log; the failure message has it already.
  if (ok && !build.log.WrittenFile().empty())
    message +=
        "\n" + texts.Text(kTextBuildLogFile) + texts.Text(kTextLabelColon) + " " + build.log.WrittenFile();
  // The installed library is for the PureBasic compiler; the archive in LIB/
  // (kept by --clean too) is what a C program links against. Without the
  // library maker the headline has named LIB/ already.
  const std::string archive = build.settings.lib_dir + LibraryPrefix(build.settings) + ".a";
  if (ok && build.settings.kind == BuildKind::kUserLibrary && build.settings.run_library_maker &&
      IsFile(archive)) {
    message += "\n" + texts.Text(kTextArchiveForC) + texts.Text(kTextLabelColon) + " " + archive;
  }
  if (ok) {
    if (verbosity >= 1) fprintf(out, "%s\n", message.c_str());
    // -q keeps a success silent, but not a log or script it could not
    // write, nor an older build's copy waiting for the user.
    for (const std::string& note : BuildNotes(build)) {
      if (verbosity < 1) fprintf(err, "quillon-build: %s\n", note.c_str());
    }
  } else {
    fprintf(err, "quillon-build: %s\n", message.c_str());
  }
  return ok ? 0 : result;
}

namespace {

// The texts of the run, loaded once the Prefs/ folder is known; until then
// the built-in English wording.
CliTexts g_texts;

}  // namespace

std::string CliText(int index) { return g_texts.Text(index); }

int QuillonBuildMain(int argc, char** argv) {
  CliOptions options;
  CliMessage error;
  std::string text;
  const ParseOutcome outcome = ParseCliOptions(argc, argv, &options, &error, &text);
  if (outcome == ParseOutcome::kExit0) {
    fputs(text.c_str(), stdout);
    return 0;
  }
  std::string prefs_base;
  bool prefs_missing = false;
  if (!options.prefs_dir.empty()) {
    prefs_base = AbsolutePath(options.prefs_dir);
    prefs_missing = !IsDirectory(prefs_base + "Prefs");
  }
  if (outcome == ParseOutcome::kUsageError) {
    // Said in the language of the Prefs/ the run would have taken (the
    // options up to the wrong one are known, --prefs among them).
    g_texts.Load(prefs_base.empty() || prefs_missing ? ChoosePrefsBase() : prefs_base, TerminalCharset());
    fprintf(stderr, "quillon-build: %s\n%s\n", g_texts.Format(error.text, error.args).c_str(),
            g_texts.Text(kTextTryHelp).c_str());
    return kExitUsage;
  }
  if (prefs_missing) {
    // Without the folder there is no language to say it in: built-in English.
    fprintf(stderr, "quillon-build: %s\n", g_texts.Format(kTextNoPrefsFolder, {prefs_base}).c_str());
    return kExitUsage;
  }
  std::vector<PassedOverPrefs> passed_over;
  if (prefs_base.empty()) prefs_base = ChoosePrefsBase(&passed_over);
  const CliTexts& texts = g_texts;
  g_texts.Load(prefs_base, TerminalCharset());
  for (const PassedOverPrefs& passed : passed_over) {
    fprintf(stderr, "quillon-build: %s\n",
            PassedOverLine(passed, [&texts](int index) { return texts.Text(index); }).c_str());
  }
  const std::vector<CliMessage> inapplicable = InapplicableOptions(options);
  if (!inapplicable.empty()) {
    for (const CliMessage& why : inapplicable) {
      fprintf(stderr, "quillon-build: %s\n", texts.Format(why.text, why.args).c_str());
    }
    return kExitUsage;
  }
  std::vector<std::string> problems;
  BuildSettings settings = ResolveSettings(options, prefs_base, texts, &problems);
  std::vector<std::string> checks = CheckSettingsOf(settings, texts);
  problems.insert(problems.end(), checks.begin(), checks.end());
  if (!problems.empty()) {
    for (const std::string& p : problems) fprintf(stderr, "quillon-build: %s\n", p.c_str());
    return kExitUsage;
  }
  SetWaitForOtherBuilds(!options.no_wait);
  return RunCliBuild(settings, options.verbosity, texts, stdout, stderr);
}
