// The window while a build it started runs: the controls that could change
// the build's settings are insensitive, the build tab's Cancel button is
// live, its progress bar names the step that runs, and its log view grows
// as the build writes its log. Everything here runs on the window's thread;
// what the build's thread says comes through WindowBuildProgress().
#ifndef QUILLON_GUI_BUILD_DISPLAY_H_
#define QUILLON_GUI_BUILD_DISPLAY_H_

#include <cstdint>
#include <string>

#include "core/build.h"
#include "core/build_kind.h"
#include "gui/build_progress.h"
#include "gui/window_model.h"

// Right before the build starts: `resident` tells the kind; `wake` (may be
// null) is called on the build's thread when it has news for the window
// (see BuildProgress), whose thread should then call UpdateBuildDisplay.
void BeginBuildDisplay(WindowModel& window, bool resident, void (*wake)());

// Whether a build started by BeginBuildDisplay has not been ended yet.
bool BuildDisplayActive();

// Any time: appends the lines written since the last call to the build's log
// view and shows the running step, or that the build waits for another one.
// Never opens a dialog.
void UpdateBuildDisplay(WindowModel& window);

// Whether the build shown has said that it ended.
bool BuildDisplayEnded();

// After the build has said that it ended and `wait` (which waits for the
// build's thread, may be null) has returned: the last lines, the controls
// as they were before the build, the progress bar saying how it ended.
// Returns whether the build ran a step (false: it had nothing to do).
bool EndBuildDisplay(const Build& build, WindowModel& window, void (*wait)());

// The Cancel button, or closing the window during a build: asks the build
// to stop and says so in the progress bar.
void CancelBuildFromWindow(WindowModel& window);

// The progress bar's text for a step: text 153 with "%1" the step's number
// and count ("3/7") and "%2" its name in the window's language, then, when
// the step has said how far it is, " (done/total)".
std::string StepProgressText(const StepShown& step);
// The bar's fraction for a step: the steps before it and its own part done.
double StepFraction(const StepShown& step);

// The bar's text while the build waits for the build of process `holder`
// (0: unknown) to end: text 328 with "%1" the process, or text 329.
std::string WaitingProgressText(int holder);

// The bar's text after a build of `kind` ended with `code`, `last` being the
// step that ran last: finished, cancelled, or the step that failed.
std::string EndProgressText(BuildKind kind, int32_t code, const StepShown& last);

// The icon of the result message of build `code` of `kind`: information for success and for a cancelled
// build, a warning when the library is installed but something after it failed, else error.
MessageIcon ResultIcon(BuildKind kind, int32_t code);

#endif  // QUILLON_GUI_BUILD_DISPLAY_H_
