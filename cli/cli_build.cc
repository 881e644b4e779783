#include "cli/cli_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/compiler.h"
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
    case kTextResultBase + kResultResidentBuilt: return "The resident has been built and installed.";
    case kTextResultBase + kResultUserlibBuilt: return "The user library has been built and installed.";
    case kTextResultBase + kResultInterrupted: return "The build was cancelled. The installation is as it was before the build.";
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

BuildRequest ResolveRequest(const CliOptions& o, const std::string& prefs_base,
                            std::vector<std::string>* problems) {
  BuildRequest r;
  r.kind = o.kind;
  r.source = Absolute(o.source);

  // Tool paths: explicit option, then the path profile, then the defaults.
  PathProfile paths;
  bool have_profile_paths = false;
  if (!o.path_profile.empty()) {
    const std::string file = prefs_base + PathProfileFile(o.path_profile);
    if (IsFile(file) && ReadPathProfile(file, &paths)) {
      have_profile_paths = true;
    } else {
      problems->push_back("no path profile named \"" + o.path_profile + "\" (" + file + ")");
    }
  }
  const std::string profile_paths[5] = {paths.purebasic, paths.compiler, paths.fasm, paths.ar,
                                        paths.libmaker};
  auto pick = [&](const std::optional<std::string>& explicit_value, int index,
                  const std::string& fallback) {
    if (explicit_value) return *explicit_value;
    if (have_profile_paths && !profile_paths[index].empty()) return profile_paths[index];
    return fallback;
  };
  std::string pb = o.purebasic ? *o.purebasic : (have_profile_paths && !profile_paths[0].empty()
                                                     ? profile_paths[0]
                                                     : FindPureBasicPath());
  if (!pb.empty() && pb.back() != '/') pb += '/';
  r.purebasic_path = Absolute(pb);
  const std::string home = r.purebasic_path;
  r.compiler_path = Absolute(pick(o.compiler, 1, home.empty() ? "" : home + "compilers/pbcompiler"));
  r.fasm_path = Absolute(pick(o.fasm, 2, home.empty() ? "" : home + "compilers/fasm"));
  r.ar_path = Absolute(pick(o.ar, 3, "/usr/bin/ar"));
  r.libmaker_path = Absolute(pick(o.libmaker, 4, home.empty() ? "" : home + "compilers/pblibrarymaker"));

  // Build settings: explicit option, then the build profile, then defaults.
  const bool resident = o.kind == 1;
  const BuildProfileKind kind = resident ? BuildProfileKind::kResident : BuildProfileKind::kUserlib;
  BuildProfile profile;
  if (!o.profile.empty() && !ReadBuildProfile(kind, o.profile, prefs_base, &profile)) {
    problems->push_back("no " + std::string(resident ? "resident" : "user-library") +
                        " profile named \"" + o.profile + "\" in " + prefs_base +
                        BuildProfileFile(kind));
  }
  const std::string& p_name = profile.lib_name;
  const std::string& p_output = profile.output;
  const std::string& p_dir = profile.dir_project;
  const std::string& p_help = profile.help_file;
  const std::string base = SourceBaseName(r.source);
  r.lib_name = o.name ? *o.name : (!p_name.empty() ? p_name : base);
  r.output = o.output ? *o.output : (!p_output.empty() ? p_output : r.lib_name);
  std::string dir = o.project_dir ? *o.project_dir
                                  : (!p_dir.empty() ? p_dir : DefaultProjectDir(r.lib_name));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  r.dir_project = Absolute(dir);
  r.help_file = o.help_file ? *o.help_file : (!p_help.empty() ? p_help : r.lib_name);
  r.unicode = o.unicode.value_or(profile.unicode);
  r.thread_safe = o.thread_safe.value_or(profile.thread_safe);
  r.inline_asm = o.inline_asm.value_or(false);
  r.log_file = o.log_file.value_or(profile.log_file);
  r.bat_file = o.script.value_or(profile.bat_file);
  r.dont_build_lib = o.dont_build_lib.value_or(!resident && profile.dont_build_lib);
  r.dont_keep_src_files = o.clean.value_or(!resident && profile.dont_keep_src_files);
  if (o.subsystem) r.subsystem = *o.subsystem;
  r.jobs = o.jobs.value_or(0);
  r.source_dir = resident ? r.dir_project : "";
  return r;
}

std::vector<std::string> CheckRequest(const BuildRequest& r, const CliTexts& texts) {
  SettingsToCheck s;
  s.resident = r.kind == 1;
  s.purebasic_ok = ToolPathIsValid(ToolPath::kPureBasic, r.purebasic_path);
  s.compiler_ok = ToolPathIsValid(ToolPath::kCompiler, r.compiler_path);
  s.fasm_ok = ToolPathIsValid(ToolPath::kFasm, r.fasm_path);
  s.archiver_ok = ToolPathIsValid(ToolPath::kArchiver, r.ar_path);
  s.libmaker_ok = ToolPathIsValid(ToolPath::kLibMaker, r.libmaker_path);
  s.source = r.source;
  s.lib_name = r.lib_name;
  s.output = r.output;
  std::vector<std::string> problems;
  const std::string paths[] = {r.purebasic_path, r.compiler_path, r.fasm_path, r.ar_path,
                               r.libmaker_path};
  for (int index : CheckSettings(s)) {
    std::string message = texts.Text(index);
    switch (index) {
      case kTextPureBasicInvalid: message += " (" + paths[0] + ")"; break;
      case kTextCompilerInvalid: message += " (" + paths[1] + ")"; break;
      case kTextFasmInvalid: message += " (" + paths[2] + ")"; break;
      case kTextArchiverInvalid: message += " (" + paths[3] + ")"; break;
      case kTextLibMakerInvalid: message += " (" + paths[4] + ")"; break;
      case kTextSourceMissing: message += " (" + r.source + ")"; break;
      default: break;
    }
    problems.push_back(message);
  }
  if (!r.lib_name.empty() && !IsSafeFileName(r.lib_name)) {
    problems.push_back("The library name cannot be used: " + UnsafeFileNameReason(r.lib_name) + ".");
  }
  if (r.kind == 1 && !r.output.empty() && !IsSafeFileName(r.output)) {
    problems.push_back("The output file name cannot be used: " + UnsafeFileNameReason(r.output) + ".");
  }
  if (!r.subsystem.empty() && !IsSafeFileName(r.subsystem)) {
    problems.push_back("The subsystem name cannot be used: " + UnsafeFileNameReason(r.subsystem) + ".");
  }
  return problems;
}

int RunCliBuild(const BuildRequest& request, int verbosity, const CliTexts& texts, FILE* out,
                FILE* err) {
  ApplyBuildRequest(request, time(nullptr));
  ResetRunState(ClearNothing, ClearStep2Lists);
  if (verbosity >= 2) {
    SetLogObserver([err](const std::string& line) {
      fprintf(err, "%s\n", line.c_str());
      fflush(err);
    });
  }
  if (verbosity >= 1) {
    SetStepObserver([err](size_t index, size_t count, const BuildStep& step) {
      fprintf(err, "[%zu/%zu] Step %zu: %s\n", index + 1, count, index, step.name ? step.name : "");
      fflush(err);
    });
  }
  RunBuildSteps(PipelineStepSequences());
  SetStepObserver(nullptr);
  SetLogObserver(nullptr);
  const int result = gBuildResult;
  const bool ok = IsBuildSuccess(request.kind, result);
  std::string message = texts.Text(ResultText(result));
  if (!gBuildErrorDetail.empty()) {
    message += "\n" + texts.Text(kTextDetails) + ":\n" + CrToLf(gBuildErrorDetail);
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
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
  std::string prefs_base;
  if (!options.prefs_dir.empty()) {
    prefs_base = Absolute(options.prefs_dir);
    struct stat st;
    if (stat((prefs_base + "Prefs").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fprintf(stderr, "quillon-build: %s holds no Prefs/ folder\n", prefs_base.c_str());
      return kExitUsage;
    }
  } else {
    prefs_base = ChoosePrefsBase();
  }
  CliTexts texts;
  texts.Load(prefs_base);
  std::vector<std::string> problems;
  BuildRequest request = ResolveRequest(options, prefs_base, &problems);
  std::vector<std::string> checks = CheckRequest(request, texts);
  problems.insert(problems.end(), checks.begin(), checks.end());
  if (!problems.empty()) {
    for (const std::string& p : problems) fprintf(stderr, "quillon-build: %s\n", p.c_str());
    return kExitUsage;
  }
  return RunCliBuild(request, options.verbosity, texts, stdout, stderr);
}
