#include "gui/build_display.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/build_cancel.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/text_ids.h"
#include "core/text_lookup.h"
#include "core/text_util.h"
#include "gui/widget_table.h"
#include "preferences/language.h"

namespace {

// The controls a user could change the next build's settings with, or
// start a second build with. Those that are sensitive at the start are made
// insensitive for the build and sensitive again at its end; one that a
// failed check had made insensitive stays so.
constexpr int kSettingsControls[] = {
    BtnPathPureBasic,      BtnPathPBCompiler,      BtnPathFasm,
    BtnPathObj2Lib,        BtnPathLibMaker,        BtnPathProfileLoad,
    BtnResidentSource,     BtnResidentCheck,       BtnResidentProfileLoad,
    BtnResidentStart,      BtnUserlibSource,       BtnUserlibDirProject,
    BtnUserlibHelpFile,    BtnUserlibCheck,        BtnUserlibProfileLoad,
    BtnUserlibStart,       BtnResidentDirProject,  ChkResidentUnicode,
    ChkResidentThreadSafe, ChkResidentLogFile,     ChkResidentBatFile,
    ChkUserlibUnicode,     ChkUserlibThreadSafe,   ChkUserlibLogFile,
    ChkUserlibBatFile,     ChkUserlibDontBuildLib, ChkUserlibDontKeepSrcFiles,
    ChkResidentInlineASM,  ChkUserlibInlineASM,    CmbUserlibSubsystem,
    StrResidentLibName,    StrResidentOutput,      StrResidentDirProject,
    StrUserlibLibName,     StrUserlibDirProject,   StrUserlibHelpFile,
    CmbUserlibJobs,        StrPathPureBasic,       StrPathPBCompiler,
    StrPathFasm,           StrPathObj2Lib,         StrPathLibMaker,
    StrResidentSource,     StrUserlibSource,
};

struct Display {
  bool active = false;
  int log_view = -1, progress = -1, cancel = -1;
  std::vector<int> made_insensitive;
  std::string shown_text;
  bool cancelling = false;
  // The step shown last, for the bar at the end.
  StepShown last_step;
  // Whether the bar shows that the build waits for another one.
  bool shows_waiting = false;
};

Display& Current() {
  static Display display;
  return display;
}

// A step's name in the window's language; a step without a language text
// (or a language file without it) shows the pipeline's own name.
std::string StepName(const StepShown& step) {
  if (step.name_text != 0 && !LanguageText(step.name_text).empty()) return LanguageText(step.name_text);
  return step.name;
}

void ShowProgressText(WindowModel& w, const std::string& text) {
  Display& d = Current();
  if (text == d.shown_text) return;
  w.SetText(d.progress, text);
  d.shown_text = text;
}

void ShowProgress(WindowModel& w, const std::string& text, double fraction) {
  ShowProgressText(w, text);
  w.SetFraction(Current().progress, fraction);
}

}  // namespace

std::string StepProgressText(const StepShown& step) {
  std::string text = ReplaceAll(LanguageText(kTextBuildRunning), "%1",
                                std::to_string(step.index + 1) + "/" + std::to_string(step.count));
  text = ReplaceAll(text, "%2", StepName(step));
  // A long step says how far it is: files assembled, procedures written.
  if (step.total > 0) text += " (" + std::to_string(step.done) + "/" + std::to_string(step.total) + ")";
  return text;
}

double StepFraction(const StepShown& step) {
  if (step.count == 0) return 0.0;
  double part = 0.0;
  if (step.total > 0)
    part = static_cast<double>(std::min(step.done, step.total)) / static_cast<double>(step.total);
  return (static_cast<double>(step.index) + part) / static_cast<double>(step.count);
}

std::string WaitingProgressText(int holder) {
  if (holder <= 0) return LanguageTextOrEnglish(kTextWaitingForABuild);
  return FillIn(LanguageTextOrEnglish(kTextWaitingForProcess), {std::to_string(holder)});
}

std::string EndProgressText(BuildKind kind, int32_t code, const StepShown& last) {
  if (IsBuildSuccess(kind, code)) return LanguageTextOrEnglish(kTextBuildDone);
  if (ResultSeverityOf(code) == ResultSeverity::kCancelled) return LanguageTextOrEnglish(kTextBuildCancelled);
  const std::string step =
      last.count == 0 ? std::string("-") : std::to_string(last.index + 1) + "/" + std::to_string(last.count);
  return FillIn(LanguageTextOrEnglish(kTextBuildFailedAt), {step, StepName(last)});
}

MessageIcon ResultIcon(BuildKind kind, int32_t code) {
  if (IsBuildSuccess(kind, code)) return MessageIcon::kInfo;
  switch (ResultSeverityOf(code)) {
    case ResultSeverity::kCancelled:
      return MessageIcon::kInfo;
    case ResultSeverity::kWarning:
      return MessageIcon::kWarning;
    case ResultSeverity::kBuilt:  // the other kind's success: no build of this kind ends so
    case ResultSeverity::kError:
      return MessageIcon::kError;
  }
  return MessageIcon::kError;
}

void BeginBuildDisplay(WindowModel& w, bool resident, void (*wake)()) {
  Display& d = Current();
  d = Display();
  d.active = true;
  d.log_view = resident ? EdtResidentLog : EdtUserlibLog;
  d.progress = resident ? PrgResident : PrgUserlib;
  d.cancel = resident ? BtnResidentCancel : BtnUserlibCancel;
  for (int control : kSettingsControls) {
    if (!w.IsEnabled(control)) continue;
    w.SetEnabled(control, false);
    d.made_insensitive.push_back(control);
  }
  w.SetEnabled(d.cancel, true);
  ShowProgress(w, "", 0.0);
  WindowBuildProgress().Attach(wake);
}

bool BuildDisplayActive() { return Current().active; }

bool BuildDisplayEnded() { return Current().active && WindowBuildProgress().Ended(); }

void UpdateBuildDisplay(WindowModel& w) {
  Display& d = Current();
  if (!d.active) return;
  BuildNews news = WindowBuildProgress().Take();
  if (!news.lines.empty()) w.AppendLogLines(d.log_view, news.lines);
  d.last_step = news.step;
  // While the build winds down the progress shows "Stopping the build...".
  if (d.cancelling) return;
  if (news.waiting) {
    // A status of its own, with the log's whole sentence (which folder,
    // which process) as the bar's tooltip; Cancel stays usable meanwhile.
    ShowProgressText(w, WaitingProgressText(news.waiting_for));
    w.SetToolTip(d.progress, news.waiting_sentence);
    d.shows_waiting = true;
    return;
  }
  if (d.shows_waiting) {
    // The wait is over: the bar shows the step again, from scratch.
    d.shows_waiting = false;
    d.shown_text.clear();
    w.SetToolTip(d.progress, "");
  }
  if (news.step.count == 0) return;
  ShowProgress(w, StepProgressText(news.step), StepFraction(news.step));
}

bool EndBuildDisplay(const Build& build, WindowModel& w, void (*wait)()) {
  Display& d = Current();
  if (!d.active) return false;
  if (wait != nullptr) wait();
  // Only now: the build's thread has returned and logs no more.
  WindowBuildProgress().Detach();
  UpdateBuildDisplay(w);
  for (int control : d.made_insensitive) w.SetEnabled(control, true);
  w.SetEnabled(d.cancel, false);
  // The bar says how the build ended until the next one starts.
  const StepShown last = d.last_step;
  const bool built = IsBuildSuccess(build.settings.kind, build.result);
  d.cancelling = false;
  if (d.shows_waiting) w.SetToolTip(d.progress, "");
  d.shows_waiting = false;
  ShowProgress(w, EndProgressText(build.settings.kind, build.result, last), built ? 1.0 : StepFraction(last));
  d.active = false;
  return last.count > 0;
}

void CancelBuildFromWindow(WindowModel& w) {
  Display& d = Current();
  if (!d.active) return;
  RequestBuildCancel();
  d.cancelling = true;
  w.SetEnabled(d.cancel, false);
  ShowProgressText(w, LanguageText(kTextStoppingBuild));
}
