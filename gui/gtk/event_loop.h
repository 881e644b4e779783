// The window's event loop: every user action on a widget goes to the
// actions by widget number, and after every event the progress display
// runs. A periodic wake-up counts as an event too, so that a build (which
// runs on a worker thread) shows its log lines and steps as they come and
// its end within a moment, without waiting for the user to move the mouse.
#ifndef QUILLON_GUI_GTK_EVENT_LOOP_H_
#define QUILLON_GUI_GTK_EVENT_LOOP_H_

#include <glib.h>

#include <functional>

#include "gui/gtk/window.h"
#include "gui/window_actions.h"
#include "gui/window_model.h"

// The real build: the pipeline's driver on the build thread, for both kinds.
BuildLauncher PipelineLauncher();

inline constexpr guint kWakeUpMilliseconds = 100;

class WindowEventLoop {
 public:
  // Connects to `window`'s events; `dialogs` serves the actions.
  WindowEventLoop(GtkWindowModel& window, Dialogs& dialogs, guint wake_up_ms = kWakeUpMilliseconds);
  ~WindowEventLoop();
  WindowEventLoop(const WindowEventLoop&) = delete;
  WindowEventLoop& operator=(const WindowEventLoop&) = delete;

  // One widget event: its action, then the progress display.
  void OnWidgetEvent(int widget);
  // The periodic wake-up: the progress display alone.
  void OnWakeUp();

  // The user closes the window. Without a running build `close` runs at
  // once; during one the build is asked to stop, and `close` runs from the
  // wake-up once the build has wound down (its result is not shown).
  void RequestClose(std::function<void()> close);

 private:
  static gboolean WakeUp(gpointer self);

  GtkWindowModel& window_;
  Dialogs& dialogs_;
  guint timer_ = 0;
  // A modal dialog of an action runs a nested loop in which the wake-up
  // still fires; it must not show a result in the middle of the action.
  bool busy_ = false;
  std::function<void()> close_;  // set while a close waits for the build
};

#endif  // QUILLON_GUI_GTK_EVENT_LOOP_H_
