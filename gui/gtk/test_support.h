// For the tests that need a display: GTK is set up once per process, tests
// skip without DISPLAY, and the loop can be run until something happened.
#ifndef QUILLON_GUI_GTK_TEST_SUPPORT_H_
#define QUILLON_GUI_GTK_TEST_SUPPORT_H_

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <utility>

namespace gtk_test {

// True when a display is there and GTK could be started on it.
inline bool GtkReady() {
  static const bool ready = [] {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

#define QUILLON_REQUIRE_DISPLAY()                                                    \
  do {                                                                               \
    if (!gtk_test::GtkReady()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run)"; \
  } while (0)

// Handles every pending event.
inline void Drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Runs the loop until `done` holds or `seconds` have passed; returns `done`.
inline bool RunUntil(const std::function<bool()>& done, double seconds = 10.0) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
    } else {
      g_usleep(5000);
    }
  }
  return true;
}

// Answers the next modal dialog that opens (the first window other than
// `except` that becomes visible) by calling `act` on it from the loop.
class DialogAnswer {
 public:
  DialogAnswer(GtkWidget* except, std::function<void(GtkWidget* dialog)> act)
      : except_(except), act_(std::move(act)) {
    timer_ = g_timeout_add(50, &DialogAnswer::Poll, this);
  }
  ~DialogAnswer() {
    if (timer_ != 0) g_source_remove(timer_);
  }
  bool answered() const { return answered_; }

 private:
  static gboolean Poll(gpointer self) {
    auto* a = static_cast<DialogAnswer*>(self);
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l != nullptr; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (w != a->except_ && GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w)) found = w;
    }
    g_list_free(all);
    if (found == nullptr) return TRUE;
    a->answered_ = true;
    a->timer_ = 0;
    a->act_(found);
    return FALSE;
  }

  GtkWidget* except_;
  std::function<void(GtkWidget*)> act_;
  guint timer_ = 0;
  bool answered_ = false;
};

}  // namespace gtk_test

#endif  // QUILLON_GUI_GTK_TEST_SUPPORT_H_
