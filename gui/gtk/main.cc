// quillon: the window program. Start-up, in this order: the toolkit; the
// default widget font; the application options and the language table (a
// missing language file ends the program after a message); the window with
// its lists filled and its tool paths checked; the IDE's command line; the
// error report; then the event loop until the window is closed. The program
// ends with exit status 0, except when there is no display to open the
// window on (status 1). "--version" and "--help" (or "-h") print and end at once.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/process_group.h"
#include "preferences/app_prefs.h"
#include "gui/error_report.h"
#include "gui/gtk/dialogs.h"
#include "gui/gtk/event_loop.h"
#include "gui/gtk/window.h"
#include "gui/ide_tools.h"
#include "preferences/language.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "preferences/text_convert.h"
#include "gui/window_actions.h"
#include "core/text_ids.h"
#include "gui/widget_table.h"

namespace {

bool g_have_display = false;

// A message box when there is a display, else standard error. Only the
// missing language file is reported this way: a failure.
void ShowMessage(const std::string& title, const std::string& text) {
  if (g_have_display) {
    ShowGtkMessage(nullptr, title, text, MessageIcon::kError);
  } else {
    fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
}

MissingLanguageHandler WindowMissingLanguageHandler() {
  MissingLanguageHandler handler;
  handler.show_message = ShowMessage;
  handler.exit_program = [](int status) { std::exit(status); };
  return handler;
}

// The error report of a crashed run: this program started again with the
// report text, whose lines end with CR.
[[noreturn]] void ShowReportAndExit(const std::string& report) {
  std::string text = report;
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  const std::string title = LanguageText(kTextTitle).empty() ? kMissingLanguageTitle : LanguageText(kTextTitle);
  if (g_have_display) {
    ShowGtkErrorReport(title, text);
  } else {
    ShowMessage(title, text);
  }
  std::exit(0);
}

// A build started from the window has ended by now (closing the window
// stops it and waits for it).
[[noreturn]] void CloseProgram() {
  // Nothing Quillon started may outlive the window (a standby compiler that
  // ignored END, say).
  ProcessStopAll();
  PrefsClose();
  fflush(nullptr);
  std::exit(0);
}

void PrintHelp() {
  printf(
      "Usage: quillon [/USERLIB | /RESIDENT] [SOURCE]\n"
      "Opens Quillon's window, which builds PureBasic user libraries and residents.\n"
      "\n"
      "  /USERLIB SOURCE    open on the user-library tab with SOURCE's fields filled\n"
      "  /RESIDENT SOURCE   open on the resident tab with SOURCE's fields filled\n"
      "                     (the PureBasic IDE's tools menu starts Quillon so)\n"
      "  -h, --help         print this text\n"
      "  --version          print the version\n"
      "\n"
      "Without a display, build from the shell with quillon-build (see quillon-build --help).\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Before the toolkit: these need no display.
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("quillon %s\n", QUILLON_VERSION);
    return 0;
  }
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    PrintHelp();
    return 0;
  }
  // A write past a file-size limit then fails with an error, and the
  // clean-up after it runs, instead of the program ending on the spot.
  signal(SIGXFSZ, SIG_IGN);
  g_have_display = gtk_init_check(&argc, &argv);
  // argv[0] stands in for /proc/self/exe when that cannot be read; a path
  // in it must survive the change of directory below.
  std::string argv0 = argc > 0 ? argv[0] : "quillon";
  if (argv0.find('/') != std::string::npos) argv0 = AbsolutePath(argv0);
  const std::string self = SelfExecutablePath(argv0);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args = JoinIdeSourceArguments(args);
  if (args.size() > 2) args.resize(2);

  // Every preference path is relative ("Prefs/..."), so the program works in
  // the folder that holds Quillon's Prefs/ (see ChoosePrefsBase). The IDE
  // starts the program in the source file's folder; the source argument is
  // made absolute first, so that it still names the same file after the
  // change of directory.
  const bool show_report = !args.empty() && args[0] == kShowReportArgument;
  if (!show_report && args.size() > 1 && !args[1].empty()) args[1] = AbsolutePath(args[1]);
  std::vector<PassedOverPrefs> passed_over;
  const std::string base = ChoosePrefsBase(&passed_over);
  if (chdir(base.c_str()) != 0) {
    fprintf(stderr, "quillon: cannot work in %s\n", base.c_str());
  }

  if (show_report) {
    // The report's title is text 1 of the user's language when it loads.
    MissingLanguageHandler quiet;
    quiet.show_message = [](const std::string&, const std::string&) {};
    quiet.exit_program = [](int) {};
    LoadAppPreferences(quiet);
    ShowReportAndExit(args.size() > 1 ? args[1] : "");
  }

  SetDefaultWidgetFont();
  LoadAppPreferences(WindowMissingLanguageHandler());

  if (!g_have_display) {
    // Said in the chosen language, in the terminal's character set.
    fprintf(stderr, "quillon: %s\n",
            Latin1ToCharset(LanguageTextOrEnglish(kTextNoDisplay), TerminalCharset()).c_str());
    return 1;
  }

  GtkWindowModel window;
  if (!window.Create([](int index) { return LanguageText(index); })) return 0;
  GtkDialogs dialogs(GTK_WINDOW(window.Toplevel()));

  WindowActionsConfig config;
  config.launcher = PipelineLauncher();
  config.argv0 = argv0;
  config.on_missing_language = WindowMissingLanguageHandler();
  ConfigureWindowActions(config);

  BuildMainWindowContents(window);
  window.Show();
  ApplyCommandLine(window, args);
  // Said where the user looks: a message when the window opens (the tool
  // paths shown are then not those of the folder passed over), the build
  // logs, and the terminal the window may have been started from.
  std::string passed_text;
  const std::string charset = TerminalCharset();
  for (const PassedOverPrefs& passed : passed_over) {
    const std::string line = PassedOverLine(passed, [](int index) { return LanguageText(index); });
    // The terminal gets the texts in its own character set, the folders' paths as they are.
    const std::string said = PassedOverLine(
        passed, [&charset](int index) { return Latin1ToCharset(LanguageText(index), charset); });
    fprintf(stderr, "quillon: %s\n", said.c_str());
    window.AppendLogLine(EdtUserlibLog, line);
    window.AppendLogLine(EdtResidentLog, line);
    passed_text += (passed_text.empty() ? "" : "\n\n") + line;
  }
  if (!passed_text.empty()) dialogs.MessageRequester(LanguageText(1), passed_text, MessageIcon::kWarning);

  InstallErrorReport(self, kShowReportArgument, "");

  // A running build wakes the loop when it has news: its lines, steps and
  // end are shown as they come, even when the user does not touch the window.
  WindowEventLoop loop(window, dialogs);
  // Closing during a build stops it and ends the program once it has wound
  // down, so that no tool is left running and no file half-written.
  window.SetCloseHandler([&loop] { loop.RequestClose([] { CloseProgram(); }); });
  gtk_main();
  CloseProgram();
}
