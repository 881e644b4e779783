#include "gui/window_actions.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_settings.h"
#include "core/result_codes.h"
#include "core/result_message.h"
#include "core/build.h"
#include "gui/window_build.h"
#include "core/step_driver.h"
#include "core/tool_paths.h"
#include "preferences/app_prefs.h"
#include "preferences/language.h"
#include "gui/build_display.h"
#include "gui/ide_tools.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "gui/profiles.h"
#include "gui/settings_check.h"
#include "gui/tool_lamps.h"
#include "gui/widget_table.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

// Built on the first call and returned by reference, so ConfigureWindowActions replaces the
// settings by assigning to the result. Until then the launcher's pointers are null.
WindowActionsConfig& Config() {
  static WindowActionsConfig config;
  return config;
}

void (*g_wake)() = nullptr;

// Works on ASCII letters alone: 'r' (114) becomes 'R' (82), and bytes outside a to z, such as
// those of UTF-8 letters, pass unchanged.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

const std::string& T(int index) { return LanguageText(index); }

// Filters are caption and pattern pairs joined by "|", so this pair can be appended after another
// pair and its "|".
std::string AllFilesFilter() { return T(kTextAllFiles) + " (*.*)|*.*"; }

// The language files of the language list, by item: "Lng_" + name + ".ini"
// in "Prefs/", the prefix in any letter case. The list shows each language
// by the name it gives itself.
std::vector<std::string>& LanguageFiles() {
  static std::vector<std::string> files;
  return files;
}

void FillLanguageList(WindowModel& w) {
  w.ClearItems(CmbLanguage);
  LanguageFiles() = ListPrefsFiles("lng_");
  for (const std::string& name : LanguageFiles()) w.AddItem(CmbLanguage, -1, LanguageOwnName(name));
  const std::string current = LowerAscii(gAppPreferences.Language);
  for (size_t i = 0; i < LanguageFiles().size(); ++i) {
    if (LowerAscii(LanguageFiles()[i]) == current) {
      w.SetSelected(CmbLanguage, static_cast<int>(i));
      break;
    }
  }
}

// The tool paths as last stored, so that a change of the PureBasic folder
// knows the folder it replaces.
PathProfile& RememberedToolPaths() {
  static PathProfile paths;
  return paths;
}

// The tool paths shown are stored for the next start.
void RememberToolPaths(WindowModel& w) {
  RememberedToolPaths() = ShownToolPaths(w);
  StoreLastToolPaths(RememberedToolPaths());
}

// The user changed path field `field` (chose a file or folder, or typed).
void ToolPathChanged(WindowModel& w, int field) {
  if (field == StrPathPureBasic) {
    FillToolsFromPureBasicFolder(w, RememberedToolPaths().purebasic);
  } else {
    ValidateToolPath(w, field);
  }
  RememberToolPaths(w);
}

// A file requester whose result goes into `field`, then the field's lamp.
void BrowseToolFile(WindowModel& w, Dialogs& d, int field, const std::string& title,
                    const std::string& default_file, const std::string& filters) {
  const std::string file = d.OpenFileRequester(title, default_file, filters);
  if (file.empty()) return;
  w.SetText(field, file);
  ToolPathChanged(w, field);
}

// A source chosen or typed: the names and the project folder follow it.
void SourceChanged(WindowModel& w, bool resident, const std::string& file) {
  const std::string name = SourceBaseName(file);
  if (resident) {
    w.SetText(StrResidentLibName, name);
    w.SetText(StrResidentOutput, name);
    w.SetText(StrResidentDirProject, ProposedProjectDir(file));
  } else {
    w.SetText(StrUserlibLibName, name);
    w.SetText(StrUserlibDirProject, ProposedProjectDir(file));
  }
}

void BrowseSource(WindowModel& w, Dialogs& d, bool resident) {
  const std::string file = d.OpenFileRequester(T(kTextChooseSource), "",
                                               T(kTextPureBasicSources) + "|*.pb;*.pbi|" + AllFilesFilter());
  if (file.empty()) return;
  if (resident) {
    w.SetText(StrResidentSource, file);
  } else {
    w.SetText(StrUserlibSource, file);
  }
  SourceChanged(w, resident, file);
}

// A directory requester whose result goes into `field`; false when cancelled.
bool BrowseDirectory(WindowModel& w, Dialogs& d, int field, const std::string& title,
                     const std::string& start) {
  std::string dir = d.PathRequester(title, start);
  if (dir.empty()) return false;
  // Other code appends to the field directly: "/opt/pb" has to become "/opt/pb/" for "compilers/"
  // to follow it. The test for empty above must come first, as back() needs a character.
  if (dir.back() != '/') dir += '/';
  w.SetText(field, dir);
  return true;
}

bool Ticked(WindowModel& w, int box) { return w.GetState(box) != 0; }

// The widgets of one build tab.
struct BuildTab {
  bool resident;
  // These are widget numbers, not values; the texts and ticks are read from the window when a
  // check or a start needs them.
  int source, lib_name, dir_project;
  int unicode, thread_safe, inline_asm, log_file, bat_file;
  int inner_tabs, start, log_view;
};

// The values are matched to the fields by position. Nearly all are plain ints, so two swapped
// entries would still compile and read the wrong widget.
constexpr BuildTab kResidentTab = {
    true, StrResidentSource, StrResidentLibName, StrResidentDirProject,
    ChkResidentUnicode, ChkResidentThreadSafe, ChkResidentInlineASM, ChkResidentLogFile,
    ChkResidentBatFile, PnlResident, BtnResidentStart, EdtResidentLog};
constexpr BuildTab kUserlibTab = {
    false, StrUserlibSource, StrUserlibLibName, StrUserlibDirProject,
    ChkUserlibUnicode, ChkUserlibThreadSafe, ChkUserlibInlineASM, ChkUserlibLogFile,
    ChkUserlibBatFile, PnlUserlib, BtnUserlibStart, EdtUserlibLog};

TabSettings SettingsOfTab(WindowModel& w, const BuildTab& tab) {
  TabSettings s;
  s.resident = tab.resident;
  s.tools = ShownToolPaths(w);
  s.source = w.GetText(tab.source);
  s.lib_name = w.GetText(tab.lib_name);
  if (tab.resident) s.output = w.GetText(StrResidentOutput);
  s.dir_project = w.GetText(tab.dir_project);
  if (!tab.resident) {
    s.dont_build_lib = Ticked(w, ChkUserlibDontBuildLib);
    s.dont_keep_src_files = Ticked(w, ChkUserlibDontKeepSrcFiles);
  }
  return s;
}

// The check of Check and Start: the lamps are set again from the files as
// they are now, then every problem is listed. Returns the message lines.
std::vector<std::string> CheckTab(WindowModel& w, const BuildTab& tab) {
  for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) ValidateToolPath(w, field);
  return TabSettingsProblems(SettingsOfTab(w, tab));
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string message;
  for (const std::string& line : lines) message += line + "\n";
  return message;
}

void StartBuild(WindowModel& w, Dialogs& d, const BuildTab& tab) {
  // One build at a time: until a started build has ended and its result
  // has been shown, a start does nothing (its buttons are insensitive too).
  if (BuildDisplayActive()) return;
  // A build that cannot succeed is not started: the check says why, as
  // the Check button does.
  const std::vector<std::string> problems = CheckTab(w, tab);
  if (!problems.empty()) {
    d.MessageRequester(T(kTextTitle), JoinLines(problems), MessageIcon::kError);
    return;
  }
  RememberToolPaths(w);
  // What the other tab's build set and this tab does not ask about (the
  // user-library switches for a resident, the log name when no log is kept)
  // stays as the last build left it.
  BuildSettings s = LastWindowBuildSettings();
  s.kind = tab.resident ? BuildKind::kResident : BuildKind::kUserLibrary;
  s.source_file = w.GetText(tab.source);
  s.library_name = w.GetText(tab.lib_name);
  s.project_dir = w.GetText(tab.dir_project);
  s.unicode = Ticked(w, tab.unicode);
  s.thread_safe = Ticked(w, tab.thread_safe);
  s.inline_asm = Ticked(w, tab.inline_asm);
  s.write_log = Ticked(w, tab.log_file);
  s.write_script = Ticked(w, tab.bat_file);
  s.help_file.clear();
  if (tab.resident) {
    s.output_file = w.GetText(StrResidentOutput);
  } else {
    s.help_file = w.GetText(StrUserlibHelpFile);
    s.run_library_maker = !Ticked(w, ChkUserlibDontBuildLib);
    // The box says "don't keep": ticked, the work folders are removed.
    s.keep_work_folders = !Ticked(w, ChkUserlibDontKeepSrcFiles);
  }
  s.subsystem = tab.resident ? std::string() : ChosenSubsystem(w);
  s.tools.purebasic_dir = w.GetText(StrPathPureBasic);
  s.tools.compiler = w.GetText(StrPathPBCompiler);
  s.tools.fasm = w.GetText(StrPathFasm);
  s.tools.archiver = w.GetText(StrPathObj2Lib);
  s.tools.library_maker = w.GetText(StrPathLibMaker);
  s.jobs = gAppPreferences.Jobs;

  const WindowActionsConfig& c = Config();
  const bool help_file_given = !s.help_file.empty();
  CompleteBuildSettings(s, c.now != nullptr ? c.now() : time(nullptr));
  if (!tab.resident && !help_file_given) w.SetText(StrUserlibHelpFile, s.help_file);
  // The last build has ended and been shown: nothing uses it any more.
  std::unique_ptr<Build>& build = WindowBuild();
  build = std::make_unique<Build>(std::move(s));
  // The failure's details in the window's language. A copy of the table: a
  // resident build words them on its own thread, and the language may be
  // changed meanwhile.
  std::vector<std::string> table;
  table.reserve(static_cast<size_t>(LanguageTextCount()));
  for (int k = 0; k < LanguageTextCount(); ++k) table.push_back(LanguageText(k));
  build->texts = [table = std::move(table)](int index) {
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)]
                                                                   : std::string();
  };

  w.ClearLog(tab.log_view);
  // A Cancel of the last build must not stop this one; a Cancel from now on
  // does, even before the driver's first step.
  ResetBuildCancel();
  // The view shows the lines as the build writes them, whether or not it
  // keeps a log file.
  BeginBuildDisplay(w, tab.resident, g_wake);
  build->observer = &WindowBuildProgress();

  void (*start)(Build&) = tab.resident ? c.launcher.start_resident : c.launcher.start_userlib;
  if (start != nullptr) start(*build);
}

void CheckSettingsAction(WindowModel& w, Dialogs& d, const BuildTab& tab) {
  std::string message = JoinLines(CheckTab(w, tab));
  MessageIcon icon = MessageIcon::kError;
  if (message.empty()) {
    message = T(kTextAllSettingsValid);
    icon = MessageIcon::kInfo;
    w.ShowPage(tab.inner_tabs, 1);
    w.SetEnabled(tab.start, true);
    w.Focus(tab.start);
  } else {
    w.SetEnabled(tab.start, false);
  }
  d.MessageRequester(T(kTextTitle), message, icon);
}

void ChangeLanguage(WindowModel& w) {
  // Nothing selected (the list may be empty): there is no language to load.
  if (w.GetSelected(CmbLanguage) < 0) return;
  const size_t selected = static_cast<size_t>(w.GetSelected(CmbLanguage));
  if (selected >= LanguageFiles().size()) return;
  const std::string chosen = LanguageFiles()[selected];
  bool changed = false;
  PrefsOpen(kAppPrefsFile);
  PrefsGroup("Main");
  if (PrefsReadText("Language", "") != chosen) {
    PrefsWriteText("Language", chosen);
    changed = true;
  }
  PrefsClose();
  if (!changed) return;
  if (!LoadLanguageTable(chosen, Config().on_missing_language)) return;
  gAppPreferences.Language = chosen;
  ApplyLanguageTexts(w);
}

// The jobs list: "automatic" (0), then a short choice of counts; a stored
// count that is not among them gets its own item, in order.
std::vector<int>& ListedJobs() {
  static std::vector<int> jobs;
  return jobs;
}

void FillJobsList(WindowModel& w) {
  std::vector<int>& jobs = ListedJobs();
  jobs = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  const int stored = std::max(gAppPreferences.Jobs, 0);
  if (std::find(jobs.begin(), jobs.end(), stored) == jobs.end()) {
    jobs.insert(std::upper_bound(jobs.begin(), jobs.end(), stored), stored);
  }
  w.ClearItems(CmbUserlibJobs);
  for (int n : jobs) w.AddItem(CmbUserlibJobs, -1, n == 0 ? T(kTextJobsAutomatic) : std::to_string(n));
  w.SetSelected(CmbUserlibJobs, static_cast<int>(std::find(jobs.begin(), jobs.end(), stored) - jobs.begin()));
}

void StoreJobs(WindowModel& w) {
  const int selected = w.GetSelected(CmbUserlibJobs);
  if (selected < 0 || static_cast<size_t>(selected) >= ListedJobs().size()) return;
  const int jobs = ListedJobs()[static_cast<size_t>(selected)];
  if (jobs != gAppPreferences.Jobs) StoreJobsPreference(jobs);
}

// The file and gAppPreferences are both set, so the running program and its next start agree.
void StoreAlwaysAsk(WindowModel& w) {
  const int state = Ticked(w, ChkAlwaysAsk) ? 1 : 0;
  PrefsOpen(kAppPrefsFile);
  PrefsGroup("Main");
  PrefsWriteNumber("AlwaysAskBeforeLoadingProject", state);
  PrefsClose();
  gAppPreferences.AlwaysAskBeforeLoadingProject = state;
}

}  // namespace

// Replaces the whole configuration: a member the caller leaves out goes back to its default
// instead of keeping its earlier value.
void ConfigureWindowActions(const WindowActionsConfig& config) { Config() = config; }

void SetWindowWake(void (*wake)()) { g_wake = wake; }

void BuildMainWindowContents(WindowModel& w) {
  // Nothing to stop until a build runs.
  w.SetEnabled(BtnResidentCancel, false);
  w.SetEnabled(BtnUserlibCancel, false);
  FillLanguageList(w);
  FillJobsList(w);
  w.SetState(ChkAlwaysAsk, gAppPreferences.AlwaysAskBeforeLoadingProject != 0 ? 1 : 0);
  FillPathProfiles(w);
  FillBuildProfiles(w, BuildProfileKind::kResident);
  FillBuildProfiles(w, BuildProfileKind::kUserlib);
  // The paths of the last run win over the profile's: they may have been
  // set by hand since it was loaded.
  PathProfile last = ShownToolPaths(w);
  if (ReadLastToolPaths(&last)) ShowToolPaths(w, last);
  RememberedToolPaths() = ShownToolPaths(w);
  for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) ValidateToolPath(w, field);
}

void ApplyLanguageTexts(WindowModel& w) {
  const auto text = [](int index) { return LanguageText(index); };
  for (const WidgetSpec& spec : WidgetTable()) {
    if (spec.source == TextSource::kLanguage || spec.source == TextSource::kLanguageColon) {
      w.SetText(spec.number, WidgetText(spec, text));
    }
  }
  for (const TabCaption& caption : TabCaptions()) {
    w.SetTabCaption(caption.tabset, caption.page, LanguageText(caption.index));
  }
  for (int list : {CmbPathProfiles, CmbResidentProfiles, CmbUserlibProfiles}) {
    if (w.CountItems(list) > 0) w.SetItemText(list, 0, "<" + LanguageText(kTextNone) + ">");
  }
  if (w.CountItems(CmbUserlibJobs) > 0) w.SetItemText(CmbUserlibJobs, 0, LanguageText(kTextJobsAutomatic));
  if (w.CountItems(CmbUserlibSubsystem) > 0) {
    w.SetItemText(CmbUserlibSubsystem, 0, "<" + LanguageText(kTextNone) + ">");
  }
}

void ApplyCommandLine(WindowModel& w, const std::vector<std::string>& args) {
  const std::string first = args.size() > 0 ? args[0] : "";
  const std::string file = args.size() > 1 ? args[1] : "";
  if (!first.empty()) {
    const std::string mode = Upper(first);
    // Another first argument leaves the page alone, yet a file after it is still used: "/BUILD"
    // with a file fills both tabs.
    if (mode == "/RESIDENT") w.ShowPage(PnlMain, 1);
    if (mode == "/USERLIB") w.ShowPage(PnlMain, 2);
  }
  if (file.empty()) return;
  const std::string name = SourceBaseName(file);
  const std::string dir = ProposedProjectDir(file);
  w.SetText(StrResidentSource, file);
  w.SetText(StrUserlibSource, file);
  w.SetText(StrResidentLibName, name);
  w.SetText(StrResidentOutput, name);
  w.SetText(StrUserlibLibName, name);
  w.SetText(StrResidentDirProject, dir);
  w.SetText(StrUserlibDirProject, dir);
}

void OnWidgetEvent(WindowModel& w, Dialogs& d, int widget) {
  switch (widget) {
    case BtnPathPureBasic:
      // The chooser opens on the folder shown.
      if (BrowseDirectory(w, d, StrPathPureBasic, T(kTextPureBasic), w.GetText(StrPathPureBasic))) {
        ToolPathChanged(w, StrPathPureBasic);
      }
      break;
    case StrPathPureBasic:
    case StrPathPBCompiler:
    case StrPathFasm:
    case StrPathObj2Lib:
    case StrPathLibMaker:
      ToolPathChanged(w, widget);
      break;
    case StrResidentSource:
      if (!w.GetText(StrResidentSource).empty()) SourceChanged(w, true, w.GetText(StrResidentSource));
      break;
    case StrUserlibSource:
      if (!w.GetText(StrUserlibSource).empty()) SourceChanged(w, false, w.GetText(StrUserlibSource));
      break;
    case BtnPathPBCompiler:
      BrowseToolFile(w, d, StrPathPBCompiler, T(kTextCompiler), w.GetText(StrPathPureBasic) + "compilers/",
                     T(kTextCompiler) + "|pbcompiler|" + AllFilesFilter());
      break;
    case BtnPathFasm:
      BrowseToolFile(w, d, StrPathFasm, T(kTextChooseFasm), w.GetText(StrPathPureBasic) + "compilers/",
                     "Fasm|fasm|" + AllFilesFilter());
      break;
    case BtnPathObj2Lib:
      BrowseToolFile(w, d, StrPathObj2Lib, T(kTextChooseArchiver), "/usr/bin/ar",
                     "ar|ar|" + AllFilesFilter());
      break;
    case BtnPathLibMaker:
      BrowseToolFile(w, d, StrPathLibMaker, T(kTextChooseLibMaker),
                     w.GetText(StrPathPureBasic) + "compilers/",
                     "LibMaker|pblibrarymaker|" + AllFilesFilter());
      break;
    case BtnPathProfileLoad:
    case BtnPathProfileSave:
    case BtnResidentProfileLoad:
    case BtnResidentProfileSave:
    case BtnUserlibProfileLoad:
    case BtnUserlibProfileSave:
      OnProfileButton(w, d, widget, ValidateToolPath);
      if (widget == BtnPathProfileLoad) RememberToolPaths(w);
      break;
    case BtnResidentSource:
      BrowseSource(w, d, true);
      break;
    case BtnResidentCheck:
      CheckSettingsAction(w, d, kResidentTab);
      break;
    case BtnResidentStart:
      StartBuild(w, d, kResidentTab);
      break;
    case BtnUserlibSource:
      BrowseSource(w, d, false);
      break;
    case BtnUserlibDirProject:
      BrowseDirectory(w, d, StrUserlibDirProject, T(kTextProjectDirectory), w.GetText(StrUserlibDirProject));
      break;
    case BtnUserlibHelpFile: {
      const std::string file = d.OpenFileRequester(T(kTextHelpFile), "", T(kTextHelpFile) + "|*|" + AllFilesFilter());
      if (!file.empty()) w.SetText(StrUserlibHelpFile, file);
      break;
    }
    case BtnUserlibCheck:
      CheckSettingsAction(w, d, kUserlibTab);
      break;
    case BtnUserlibStart:
      StartBuild(w, d, kUserlibTab);
      break;
    case BtnResidentCancel:
    case BtnUserlibCancel:
      CancelBuildFromWindow(w);
      break;
    case BtnResidentDirProject:
      BrowseDirectory(w, d, StrResidentDirProject, T(kTextProjectDirectory), w.GetText(StrResidentDirProject));
      break;
    case BtnIdeTools: {
      // The IDE reads its tool list only when it starts, and writes its own
      // copy back when its tool settings are confirmed: say so.
      const bool done = RegisterIdeTools(T(kTextTitle), SelfExecutablePath(Config().argv0));
      // A tool list that is no regular file or is too large is left as it is.
      const PrefsRefusal refused = PrefsOpenRefusal();
      const int text = done                                   ? kTextRestartIde
                       : refused == PrefsRefusal::kNotRegular ? kTextIdeToolsNotRegular
                       : refused == PrefsRefusal::kTooLarge   ? kTextIdeToolsTooLarge
                                                              : kTextIdeToolsNotWritten;
      const std::string message = ReplaceAll(T(text), "%1", IdeToolsFile());
      d.MessageRequester(T(kTextTitle), message, done ? MessageIcon::kInfo : MessageIcon::kError);
      break;
    }
    case ChkAlwaysAsk:
      StoreAlwaysAsk(w);
      break;
    case CmbUserlibJobs:
      StoreJobs(w);
      break;
    case CmbLanguage:
      ChangeLanguage(w);
      break;
    default:
      break;
  }
}

void ShowRunningBuild(WindowModel& w) { UpdateBuildDisplay(w); }

void ProgressDisplay(WindowModel& w, Dialogs& d) {
  UpdateBuildDisplay(w);
  const Build* build = WindowBuild().get();
  if (build == nullptr || !BuildDisplayEnded()) return;
  // The build's own lines are in the view already; this brings the last
  // ones and gives the controls back. A build that ran no step (nothing to
  // build) has no result to show.
  if (EndBuildDisplay(*build, w, Config().launcher.wait)) {
    d.MessageRequester(T(kTextTitle), BuildResultMessage(*build, T),
                       ResultIcon(build->settings.kind, build->result));
  }
}

bool WindowBuildRunning() { return BuildDisplayActive(); }

void StopWindowBuild(WindowModel& w) { CancelBuildFromWindow(w); }

bool WindowBuildEnded() { return !BuildDisplayActive() || BuildDisplayEnded(); }

void WaitForWindowBuild() {
  if (Config().launcher.wait != nullptr) Config().launcher.wait();
}
