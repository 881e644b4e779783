// The window's event loop: every user action on a widget goes to the
// actions by widget number, and after every event the progress display
// runs. A running build (on a worker thread) wakes the loop when it has
// news (a step, log lines, a wait, its end): an idle call on the main loop
// runs the progress display then, so its lines, steps and end show as they
// come without the user moving the mouse and without any polling.
#ifndef QUILLON_GUI_GTK_EVENT_LOOP_H_
#define QUILLON_GUI_GTK_EVENT_LOOP_H_

#include <glib.h>

#include <functional>

#include "gui/gtk/window.h"
#include "gui/window_actions.h"
#include "gui/window_model.h"

// The real build: the pipeline's driver on the build thread, for both kinds.
BuildLauncher PipelineLauncher();

class WindowEventLoop {
 public:
  // Connects to `window`'s events and makes itself the window's wake-up
  // (SetWindowWake); `dialogs` serves the actions. One loop at a time: the
  // last made is the one a build's wake-up reaches.
  WindowEventLoop(GtkWindowModel& window, Dialogs& dialogs);
  ~WindowEventLoop();
  WindowEventLoop(const WindowEventLoop&) = delete;
  WindowEventLoop& operator=(const WindowEventLoop&) = delete;

  // The wake-up: callable from any thread, it puts a call of OnBuildNews of
  // the current loop on the main loop.
  static void WakeFromBuild();

  // One widget event: its action, then the progress display.
  void OnWidgetEvent(int widget);
  // A running build has news: the progress display.
  void OnBuildNews();

  // The user closes the window. Without a running build `close` runs at
  // once; during one the build is asked to stop, and `close` runs once the
  // build has said that it ended (its result is not shown).
  void RequestClose(std::function<void()> close);

 private:
  static gboolean DeliverNews(gpointer unused);

  GtkWindowModel& window_;
  Dialogs& dialogs_;
  // A modal dialog of an action runs a nested loop in which a build's news
  // still arrive; they must not show a result in the middle of the action.
  bool busy_ = false;
  std::function<void()> close_;  // set while a close waits for the build
};

#endif  // QUILLON_GUI_GTK_EVENT_LOOP_H_
