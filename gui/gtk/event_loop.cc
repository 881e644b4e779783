#include "gui/gtk/event_loop.h"

#include <utility>

#include "pipeline/pipeline_thread.h"

BuildLauncher PipelineLauncher() {
  BuildLauncher launcher;
  launcher.start_userlib = &StartPipelineBuild;
  launcher.start_resident = &StartPipelineBuild;
  launcher.wait = &WaitForPipelineBuild;
  return launcher;
}

WindowEventLoop::WindowEventLoop(GtkWindowModel& window, Dialogs& dialogs, guint wake_up_ms)
    : window_(window), dialogs_(dialogs) {
  window_.SetEventHandler([this](int widget) { OnWidgetEvent(widget); });
  if (wake_up_ms > 0) timer_ = g_timeout_add(wake_up_ms, &WindowEventLoop::WakeUp, this);
}

WindowEventLoop::~WindowEventLoop() {
  if (timer_ != 0) g_source_remove(timer_);
  window_.SetEventHandler(nullptr);
}

void WindowEventLoop::OnWidgetEvent(int widget) {
  if (busy_ || close_) return;
  busy_ = true;
  ::OnWidgetEvent(window_, dialogs_, widget);
  ProgressDisplay(window_, dialogs_);
  busy_ = false;
}

void WindowEventLoop::OnWakeUp() {
  if (close_) {
    ShowRunningBuild(window_);
    if (!WindowBuildEnded()) return;
    WaitForWindowBuild();
    std::function<void()> close = std::move(close_);
    close_ = nullptr;
    close();
    return;
  }
  // A dialog of an action is open: the build's lines and steps still show.
  if (busy_) {
    ShowRunningBuild(window_);
    return;
  }
  busy_ = true;
  ProgressDisplay(window_, dialogs_);
  busy_ = false;
}

void WindowEventLoop::RequestClose(std::function<void()> close) {
  if (close_) return;  // already waiting for the build
  if (!WindowBuildRunning() || WindowBuildEnded()) {
    WaitForWindowBuild();
    close();
    return;
  }
  StopWindowBuild(window_);
  close_ = std::move(close);
}

gboolean WindowEventLoop::WakeUp(gpointer self) {
  static_cast<WindowEventLoop*>(self)->OnWakeUp();
  return TRUE;
}
