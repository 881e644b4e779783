// What the window does, written against WindowModel and Dialogs so that it
// runs the same over the GTK window and over the tests' in-memory window:
// filling the window at start, the tool-path lamps, the language texts, the
// command line from the IDE, every button's action and the display of a
// finished build.
#ifndef QUILLON_GUI_WINDOW_ACTIONS_H_
#define QUILLON_GUI_WINDOW_ACTIONS_H_

#include <ctime>
#include <string>
#include <vector>

#include "core/build.h"
#include "preferences/language.h"
#include "gui/tool_lamps.h"
#include "gui/window_model.h"

// How a build is run once the settings are filled. The window program uses
// the real pipeline on its build thread; tests put their own drivers here.
// A driver runs the build it is given (which lives until the next start)
// and must tell the build's observer of its steps and its end, as the step
// driver does (RunBuildSteps); the window shows the build as ended only once
// its observer was told so.
struct BuildLauncher {
  void (*start_userlib)(Build& build) = nullptr;   // starts the driver, normally on a worker thread
  void (*start_resident)(Build& build) = nullptr;  // likewise
  void (*wait)() = nullptr;            // waits for the started driver to return
};

struct WindowActionsConfig {
  BuildLauncher launcher;
  // argv[0], for the IDE tool entries when /proc/self/exe cannot be read.
  std::string argv0;
  // What a missing language file does on a language change.
  MissingLanguageHandler on_missing_language = DefaultMissingLanguageHandler();
  // The clock of the log file names.
  time_t (*now)() = nullptr;
};

// Set once at start, before the first event.
void ConfigureWindowActions(const WindowActionsConfig& config);

// Set by the window's event loop: called on a build's thread when the build
// has news for the window, it must make the window's thread run
// ProgressDisplay soon (the GTK loop puts an idle call on its main loop).
// Null (the default): nobody is woken, the window looks after its events.
void SetWindowWake(void (*wake)());

// The window's contents at start, once every widget exists: the language
// list, box 22, the three profile lists (the profile last used selected and
// loaded, else the first path profile), the tool paths of the last run and
// the five lamps.
void BuildMainWindowContents(WindowModel& window);

// Sets every language text of the window again (after a language change).
void ApplyLanguageTexts(WindowModel& window);

// The IDE's arguments (without the program name): "/USERLIB" or "/RESIDENT"
// in any case, then a source file that fills both build tabs.
void ApplyCommandLine(WindowModel& window, const std::vector<std::string>& args);

// The action of a widget event; widgets without an action do nothing. For
// the tool-path and source fields the event is the user's having changed
// the text (reported when the field loses the focus or on Enter).
void OnWidgetEvent(WindowModel& window, Dialogs& dialogs, int widget);

// Run after every event and when a running build wakes the window: its new
// log lines go into the build tab's log view and its step (or that it waits
// for another build) into the progress bar; when it has ended, the controls
// come back and its result is shown.
void ProgressDisplay(WindowModel& window, Dialogs& dialogs);

// The part of ProgressDisplay that never opens a dialog, for moments when a
// dialog of an action is open: the new log lines and the running step.
void ShowRunningBuild(WindowModel& window);

// Whether a build started from the window has not been shown as ended yet.
bool WindowBuildRunning();

// Closing the window during a build: asks the build to stop. Once
// WindowBuildEnded() holds, WaitForWindowBuild() waits for its thread.
void StopWindowBuild(WindowModel& window);
bool WindowBuildEnded();
void WaitForWindowBuild();

#endif  // QUILLON_GUI_WINDOW_ACTIONS_H_
