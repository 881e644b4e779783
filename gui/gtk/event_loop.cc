#include "gui/gtk/event_loop.h"

#include "pipeline/pipeline.h"
#include "pipeline/resident_thread.h"
#include "userlib/step2_data.h"

BuildLauncher PipelineLauncher() {
  BuildLauncher launcher;
  launcher.clear_lists = &ClearStep2Lists;
  launcher.run_userlib = [] { Quillon_Build(0); };
  launcher.start_resident = &StartResidentBuildThread;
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
  if (busy_) return;
  busy_ = true;
  ::OnWidgetEvent(window_, dialogs_, widget);
  ProgressDisplay(window_, dialogs_);
  busy_ = false;
}

void WindowEventLoop::OnWakeUp() {
  if (busy_) return;
  busy_ = true;
  ProgressDisplay(window_, dialogs_);
  busy_ = false;
}

gboolean WindowEventLoop::WakeUp(gpointer self) {
  static_cast<WindowEventLoop*>(self)->OnWakeUp();
  return TRUE;
}
