#include "cli/cli_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "core/compiler.h"
#include "core/result_message.h"
#include "core/text_util.h"
#include "core/safe_name.h"
#include "core/settings.h"
#include "core/build_log.h"
#include "core/step_driver.h"
#include "core/tool_paths.h"
#include "pipeline/pipeline.h"
#include "preferences/language.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "preferences/profile_files.h"
#include "userlib/step2_data.h"
#include "core/result_codes.h"
#include "core/text_ids.h"

namespace {

// Wording used when no language file can be found at all.
std::string BuiltinText(int index) {
  switch (index) {
    case kTextPureBasicInvalid: return "The PureBasic directory is not valid.";
    case kTextAllSettingsValid: return "All settings are valid.";
    case kTextCompilerInvalid: return "The compiler (pbcompiler) is not valid.";
    case kTextFasmInvalid: return "The assembler (fasm) is not valid.";
    case kTextArchiverInvalid: return "The archiver (ar) is not valid.";
    case kTextLibMakerInvalid: return "The library maker (pblibrarymaker) is not valid.";
    case kTextNoSource: return "No source file is given.";
    case kTextSourceMissing: return "The source file does not exist.";
    case kTextNoLibName: return "No library name is given.";
    case kTextNoOutput: return "No output file is given.";
    case kTextDetails: return "Details";
    case ResultText(kResultResidentBuilt): return "The resident has been built and installed.";
    case ResultText(kResultUserlibBuilt): return "The user library has been built and installed.";
    case ResultText(kResultInterrupted):
      return "The build was cancelled. The installation is as it was before the build.";
    case kTextBuiltNotInstalled:
      return "The user library has been built but not installed, as asked: its archive and descriptor are "
             "in %1.";
    case kTextNoInstallation:
      return "No PureBasic installation was found. Give it with --purebasic DIR or the environment "
             "variable PUREBASIC_HOME.";
    case kTextBuiltNotKept:
      return "The user library has been built but not installed, and its work folders have been removed: "
             "nothing of it is left.";
    case kTextBuildLogFile: return "Build log file";
    case kTextPrefsPassedOver:
      return "The preferences folder %1 is not used, and the next place is taken: %2";
    case kTextLogNotKept:
      return "No build log was kept. Run the build again with --log to keep it, or with -v to see it.";
    case kTextProjectDirQuote:
      return "The project directory holds a double quote, which cannot be passed to the PureBasic tools.";
    case kTextSourceQuote:
      return "The path of the source file holds a double quote, which cannot be passed to the compiler.";
    default: break;
  }
  if (index > kTextResultBase && index < kTextResultBase + 100) {
    return "The build failed with result code " + std::to_string(index - kTextResultBase) + ".";
  }
  return "";
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Absolute(const std::string& path) { return AbsolutePath(path); }

std::string CrToLf(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

void ClearNothing() {}

}  // namespace

void CliTexts::Load(const std::string& prefs_base) {
  std::string language = "English";
  const std::string app = prefs_base + "Prefs/QuillonGUI_Prefs.ini";
  if (IsFile(app) && PrefsOpen(app)) {
    PrefsGroup("Main");
    language = PrefsReadText("Language", "English");
    PrefsClose();
  }
  std::vector<std::string> candidates = {prefs_base + LanguageFilePath(language),
                                         prefs_base + LanguageFilePath("English")};
  const std::string shipped = ShippedPrefsDir();
  if (!shipped.empty()) candidates.push_back(shipped + "Lng_English.ini");
  for (const std::string& file : candidates) {
    if (IsFile(file) && LoadLanguageFile(file)) return;
  }
}

std::string CliTexts::Text(int index) const {
  const std::string& text = LanguageText(index);
  return text.empty() ? BuiltinText(index) : text;
}

namespace {

// The explicit option, else the profile's value when it has one, else the
// default.
std::string Pick(const std::optional<std::string>& given, const std::string& from_profile,
                 const std::string& fallback) {
  if (given) return *given;
  return from_profile.empty() ? fallback : from_profile;
}

// The path profile named by --path-profile; empty paths without one.
PathProfile LoadPathProfile(const CliOptions& o, const std::string& prefs_base,
                            std::vector<std::string>* problems) {
  PathProfile paths;
  if (o.path_profile.empty()) return paths;
  const std::string file = prefs_base + PathProfileFile(o.path_profile);
  if (!IsFile(file) || !ReadPathProfile(file, &paths)) {
    problems->push_back("no path profile named \"" + o.path_profile + "\" (" + file + ")");
    paths = PathProfile();
  }
  return paths;
}

// The installation and the four tools: explicit option, then the path
// profile, then the defaults (the installation that "which pbcompiler" or
// PUREBASIC_HOME names, and the tools inside it).
void ResolveToolPaths(const CliOptions& o, const std::string& prefs_base, BuildSettings* r,
                      std::vector<std::string>* problems) {
  const PathProfile paths = LoadPathProfile(o, prefs_base, problems);
  // The lookup runs "which": only when neither the option nor the profile names the folder.
  const std::string pb = o.purebasic                ? *o.purebasic
                         : !paths.purebasic.empty() ? paths.purebasic
                                                    : FindPureBasicPath();
  InstallationTools& tools = r->tools;
  tools.purebasic_dir = Absolute(WithTrailingSlash(pb));
  const std::string& home = tools.purebasic_dir;
  auto inside = [&home](const char* file) { return home.empty() ? std::string() : home + file; };
  tools.compiler = Absolute(Pick(o.compiler, paths.compiler, inside("compilers/pbcompiler")));
  tools.fasm = Absolute(Pick(o.fasm, paths.fasm, inside("compilers/fasm")));
  tools.archiver = Absolute(Pick(o.ar, paths.ar, "/usr/bin/ar"));
  tools.library_maker = Absolute(Pick(o.libmaker, paths.libmaker, inside("compilers/pblibrarymaker")));
}

// The build profile named by --profile; the empty profile without one.
BuildProfile LoadBuildProfile(const CliOptions& o, const std::string& prefs_base,
                              std::vector<std::string>* problems) {
  BuildProfile profile;
  if (o.profile.empty()) return profile;
  const bool resident = o.kind == 1;
  const BuildProfileKind kind = resident ? BuildProfileKind::kResident : BuildProfileKind::kUserlib;
  if (!ReadBuildProfile(kind, o.profile, prefs_base, &profile)) {
    problems->push_back("no " + std::string(resident ? "resident" : "user-library") + " profile named \"" +
                        o.profile + "\" in " + prefs_base + BuildProfileFile(kind));
  }
  return profile;
}

// Names, folders and switches: explicit option, then the build profile,
// then the defaults. A resident takes no user-library switch from a profile.
void ResolveNamesAndSwitches(const CliOptions& o, const std::string& prefs_base, BuildSettings* r,
                             std::vector<std::string>* problems) {
  const BuildProfile profile = LoadBuildProfile(o, prefs_base, problems);
  const bool resident = o.kind == 1;
  r->library_name = Pick(o.name, profile.lib_name, SourceBaseName(r->source_file));
  r->output_file = Pick(o.output, profile.output, r->library_name);
  r->project_dir = Absolute(
      WithTrailingSlash(Pick(o.project_dir, profile.dir_project, DefaultProjectDir(r->library_name))));
  r->help_file = Pick(o.help_file, profile.help_file, r->library_name);
  r->unicode = o.unicode.value_or(profile.unicode);
  r->thread_safe = o.thread_safe.value_or(profile.thread_safe);
  r->inline_asm = o.inline_asm.value_or(false);
  r->write_log = o.log_file.value_or(profile.log_file);
  r->write_script = o.script.value_or(profile.bat_file);
  r->run_library_maker = !o.dont_build_lib.value_or(!resident && profile.dont_build_lib);
  // The window's resident build keeps BAT/ as the last user-library build
  // left the switch; the command says it with --script.
  r->keep_work_folders = resident ? r->write_script : !o.clean.value_or(profile.dont_keep_src_files);
  if (o.subsystem) r->subsystem = *o.subsystem;
  r->jobs = o.jobs.value_or(0);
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

// Without an installation, the tools inside it add nothing to the one
// message that says so; a tool named elsewhere is still checked.
bool InsideMissingInstallation(const BuildSettings& r, int text) {
  const std::string& home = r.tools.purebasic_dir;
  if (ToolPathIsValid(ToolPath::kPureBasic, home)) return false;
  if (text != kTextCompilerInvalid && text != kTextFasmInvalid && text != kTextLibMakerInvalid) return false;
  const std::string& path = *CheckedPath(r, text);
  return path.empty() || (!home.empty() && path.rfind(home, 0) == 0);
}

// --subsystem names a folder of the installation's subsystems/.
std::string SubsystemProblem(const BuildSettings& r) {
  if (r.subsystem.empty()) return "";
  if (!IsSafeFileName(r.subsystem)) {
    return "The subsystem name cannot be used: " + UnsafeFileNameReason(r.subsystem) + ".";
  }
  if (!ToolPathIsValid(ToolPath::kPureBasic, r.tools.purebasic_dir)) return "";  // said already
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
  return "The installation has no subsystem \"" + r.subsystem + "\" (" + r.tools.purebasic_dir +
         "subsystems/ holds " + (known.empty() ? std::string("none") : known) + ").";
}

}  // namespace

BuildSettings ResolveSettings(const CliOptions& o, const std::string& prefs_base,
                              std::vector<std::string>* problems) {
  BuildSettings r;
  r.kind = o.kind == 1 ? BuildKind::kResident : BuildKind::kUserLibrary;
  r.source_file = Absolute(o.source);
  ResolveToolPaths(o, prefs_base, &r, problems);
  ResolveNamesAndSwitches(o, prefs_base, &r, problems);
  return r;
}

std::vector<std::string> CheckSettingsOf(const BuildSettings& r, const CliTexts& texts) {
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
  for (int index : CheckSettings(s)) {
    if (InsideMissingInstallation(r, index)) continue;
    // No installation: one message that says how to name one.
    std::string message = texts.Text(index == kTextPureBasicInvalid ? kTextNoInstallation : index);
    const std::string* path = CheckedPath(r, index);
    if (path != nullptr && !path->empty()) message += " (" + *path + ")";
    problems.push_back(message);
  }
  if (!r.library_name.empty() && !IsSafeFileName(r.library_name)) {
    problems.push_back("The library name cannot be used: " + UnsafeFileNameReason(r.library_name) + ".");
  }
  if (r.kind == BuildKind::kResident && !r.output_file.empty() && !IsSafeFileName(r.output_file)) {
    problems.push_back("The output file name cannot be used: " + UnsafeFileNameReason(r.output_file) + ".");
  }
  if (std::string subsystem = SubsystemProblem(r); !subsystem.empty()) problems.push_back(subsystem);
  return problems;
}

int RunCliBuild(const BuildSettings& settings, int verbosity, const CliTexts& texts, FILE* out, FILE* err) {
  BuildSettings request = settings;
  CompleteBuildSettings(request, time(nullptr));
  gSettings = request;
  ResetRunState(ClearNothing, ClearStep2Lists);
  if (verbosity >= 2) {
    SetLogObserver([err](const std::string& line) {
      fprintf(err, "%s\n", line.c_str());
      fflush(err);
    });
  }
  size_t last_step = 0;
  SetStepObserver([err, verbosity, &last_step](size_t index, size_t count, const BuildStep& step) {
    last_step = index;
    if (verbosity < 1) return;
    fprintf(err, "[%zu/%zu] Step %zu: %s\n", index + 1, count, index, step.name ? step.name : "");
    fflush(err);
  });
  RunBuildSteps(PipelineStepSequences());
  SetStepObserver(nullptr);
  SetLogObserver(nullptr);
  const int result = gBuildResult;
  const bool ok = IsBuildSuccess(request.kind, result);
  std::string message = CrToLf(BuildResultMessage([&texts](int index) { return texts.Text(index); }));
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // A failure after the preparation has a log worth reading, which -v has
  // shown and --log has kept; without either, say how to get it. An
  // interruption stays one line: the user stopped the build.
  if (!ok && last_step > 0 && result != kResultBadSourceExtension && result != kResultInterrupted &&
      !request.write_log && verbosity < 2) {
    message += "\n" + texts.Text(kTextLogNotKept);
  }
  if (ok) {
    if (verbosity >= 1) fprintf(out, "%s\n", message.c_str());
  } else {
    fprintf(err, "quillon-build: %s\n", message.c_str());
  }
  gStepProgress = 0;
  return ok ? 0 : result;
}

int QuillonBuildMain(int argc, char** argv) {
  CliOptions options;
  std::string error, text;
  switch (ParseCliOptions(argc, argv, &options, &error, &text)) {
    case ParseOutcome::kExit0:
      fputs(text.c_str(), stdout);
      return 0;
    case ParseOutcome::kUsageError:
      fprintf(stderr, "quillon-build: %s\nTry 'quillon-build --help' for more information.\n",
              error.c_str());
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }
  const std::vector<std::string> inapplicable = InapplicableOptions(options);
  if (!inapplicable.empty()) {
    for (const std::string& why : inapplicable) fprintf(stderr, "quillon-build: %s\n", why.c_str());
    return kExitUsage;
  }
  std::string prefs_base;
  if (!options.prefs_dir.empty()) {
    prefs_base = Absolute(options.prefs_dir);
    struct stat st;
    if (stat((prefs_base + "Prefs").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fprintf(stderr, "quillon-build: %s holds no Prefs/ folder\n", prefs_base.c_str());
      return kExitUsage;
    }
  }
  std::vector<PassedOverPrefs> passed_over;
  if (prefs_base.empty()) prefs_base = ChoosePrefsBase(&passed_over);
  CliTexts texts;
  texts.Load(prefs_base);
  for (const PassedOverPrefs& passed : passed_over) {
    fprintf(stderr, "quillon-build: %s\n", PassedOverLine(passed, texts.Text(kTextPrefsPassedOver)).c_str());
  }
  std::vector<std::string> problems;
  BuildSettings settings = ResolveSettings(options, prefs_base, &problems);
  std::vector<std::string> checks = CheckSettingsOf(settings, texts);
  problems.insert(problems.end(), checks.begin(), checks.end());
  if (!problems.empty()) {
    for (const std::string& p : problems) fprintf(stderr, "quillon-build: %s\n", p.c_str());
    return kExitUsage;
  }
  return RunCliBuild(settings, options.verbosity, texts, stdout, stderr);
}
