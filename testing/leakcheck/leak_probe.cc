// A program that leaks on purpose, for the sanitized test run: it proves
// that leaks made by our own code from inside GTK's main loop are reported
// even with the third-party leak rules in effect (scripts/lsan-owner.awk,
// scripts/lsan-third-party.supp). Two leaks, each with a function name that
// the check looks for in the report:
//   - a "clicked" handler of a button, run by GTK's signal machinery when
//     the button is clicked from the loop, allocates with new;
//   - an idle callback, run by the main loop, allocates with malloc.
// The program also opens a file chooser on a folder and closes it, as the
// window does, so that GTK's own leaks happen in the same run (when the
// chooser gets to list the folder: that depends on timing).
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Keeps the compiler from dropping an allocation whose result is unused;
// cleared right after, so that nothing points to the block at exit.
void* volatile sink;

int pending = 2;  // the callbacks still to run; the loop ends after the last

gboolean Quit(gpointer) {
  gtk_main_quit();
  return FALSE;
}

void Ran() {
  // A little more time in the loop for the chooser's folder loading.
  if (--pending == 0) g_timeout_add(1000, Quit, nullptr);
}

extern "C" __attribute__((noinline)) void QuillonLeakProbeClicked(GtkButton*, gpointer) {
  sink = new char[48];
  sink = nullptr;
  Ran();
}

extern "C" __attribute__((noinline)) gboolean QuillonLeakProbeIdle(gpointer) {
  sink = malloc(56);
  sink = nullptr;
  Ran();
  return FALSE;
}

gboolean ClickFromTheLoop(gpointer button) {
  gtk_button_clicked(GTK_BUTTON(button));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "leak probe: no display (run it under scripts/with-xvfb.sh)\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* button = gtk_button_new_with_label("Leak");
  gtk_container_add(GTK_CONTAINER(window), button);
  g_signal_connect(button, "clicked", G_CALLBACK(QuillonLeakProbeClicked), nullptr);
  gtk_widget_show_all(window);
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Probe", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                   GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
  // A folder of its own with a few files, which the chooser lists.
  std::string folder = std::string(g_get_tmp_dir()) + "/quillon-leak-probe-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    perror("leak probe: mkdtemp");
    return 2;
  }
  const std::string files[] = {folder + "/Demo.pb", folder + "/Tools.pbi"};
  for (const std::string& file : files) g_file_set_contents(file.c_str(), "x", 1, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  gtk_widget_show(chooser);
  g_idle_add(ClickFromTheLoop, button);
  g_idle_add(QuillonLeakProbeIdle, nullptr);
  gtk_main();
  gtk_widget_destroy(chooser);
  gtk_widget_destroy(window);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  for (const std::string& file : files) unlink(file.c_str());
  rmdir(folder.c_str());
  puts("leak probe: done");
  return 0;
}
