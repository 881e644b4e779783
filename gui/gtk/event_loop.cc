#include "gui/gtk/event_loop.h"

#include <utility>

#include "pipeline/pipeline_thread.h"

namespace {

// The loop a build's news go to; only the main thread reads or writes it.
WindowEventLoop* g_current_loop = nullptr;

}  // namespace

BuildLauncher PipelineLauncher() {
  BuildLauncher launcher;
  launcher.start_userlib = &StartPipelineBuild;
  launcher.start_resident = &StartPipelineBuild;
  launcher.wait = &WaitForPipelineBuild;
  return launcher;
}

WindowEventLoop::WindowEventLoop(GtkWindowModel& window, Dialogs& dialogs)
    : window_(window), dialogs_(dialogs) {
  window_.SetEventHandler([this](int widget) { OnWidgetEvent(widget); });
  g_current_loop = this;
  SetWindowWake(&WindowEventLoop::WakeFromBuild);
}

WindowEventLoop::~WindowEventLoop() {
  if (g_current_loop == this) g_current_loop = nullptr;
  window_.SetEventHandler(nullptr);
}

void WindowEventLoop::WakeFromBuild() {
  // g_idle_add may be called from any thread; the call runs on the main
  // loop, never inside the build's own call.
  g_idle_add(&WindowEventLoop::DeliverNews, nullptr);
}

gboolean WindowEventLoop::DeliverNews(gpointer) {
  if (g_current_loop != nullptr) g_current_loop->OnBuildNews();
  return G_SOURCE_REMOVE;
}

void WindowEventLoop::OnWidgetEvent(int widget) {
  if (busy_ || close_) return;
  busy_ = true;
  ::OnWidgetEvent(window_, dialogs_, widget);
  ProgressDisplay(window_, dialogs_);
  busy_ = false;
}

void WindowEventLoop::OnBuildNews() {
  if (close_) {
    ShowRunningBuild(window_);
    if (!WindowBuildEnded()) return;
    WaitForWindowBuild();
    std::function<void()> close = std::move(close_);
    close_ = nullptr;
    close();
    return;
  }
  // A dialog of an action is open: the build's lines and steps still show;
  // its end is shown when the action is over.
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
