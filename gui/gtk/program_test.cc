// The window program itself: started as a user (or the IDE) would, its
// windows found on the display and closed as a window manager closes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/project_folder.h"
#include "testing/run_capture.h"
#include "gui/error_report.h"
#include "gui/gtk/test_support.h"
#include "gui/window_actions_test_support.h"
#include "testing/files.h"

// Last: the X headers define macros (None, Bool, ...) that clash with gtest.
#include <gdk/gdkx.h>

namespace {

const char kProgram[] = QUILLON_BINARY_DIR "/quillon";

class Program {
 public:
  // Starts the program in `dir` with `args`; `env` entries "NAME=value" are
  // set, "NAME" alone is removed. With `error_file` its standard error goes
  // to that file.
  Program(const std::string& dir, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {}, const std::string& error_file = "") {
    pid_ = fork();
    if (pid_ == 0) {
      if (!error_file.empty()) {
        const int fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, 2) != 2) _exit(122);
      }
      for (const std::string& e : env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
          unsetenv(e.c_str());
        } else {
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      if (chdir(dir.c_str()) != 0) _exit(120);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kProgram));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kProgram, argv.data());
      _exit(121);
    }
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the program ended within `seconds`, else -1.
  int Wait(double seconds) {
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (g_get_monotonic_time() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      g_usleep(20 * 1000);
    }
    return -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The visible windows of `program` titled exactly `title`, waiting up to
// `seconds`. (Other tests may show windows of the same title meanwhile.)
std::vector<unsigned long> FindWindows(const Program& program, const std::string& title, double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  std::vector<unsigned long> ids;
  do {
    const std::string cmd = "xdotool search --all --onlyvisible --pid " + std::to_string(program.pid()) +
                            " --name '^" + title + "$' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      unsigned long id = 0;
      while (fscanf(p, "%lu", &id) == 1) ids.push_back(id);
      pclose(p);
    }
    if (!ids.empty()) return ids;
    g_usleep(50 * 1000);
  } while (g_get_monotonic_time() < end);
  return ids;
}

// What a window manager sends when the user closes a window.
void RequestClose(unsigned long window) {
  GdkEvent* event = gdk_event_new(GDK_CLIENT_EVENT);
  event->client.message_type = gdk_atom_intern("WM_PROTOCOLS", FALSE);
  event->client.data_format = 32;
  event->client.data.l[0] = static_cast<long>(gdk_x11_get_xatom_by_name("WM_DELETE_WINDOW"));
  event->client.data.l[1] = 0;  // CurrentTime
  gdk_event_send_client_message_for_display(gdk_display_get_default(), event, window);
  gdk_display_flush(gdk_display_get_default());
  gdk_event_free(event);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kProgram, X_OK) != 0) GTEST_SKIP() << "no " << kProgram;
    if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  }
  window_test::WindowFolder folder_;
};

TEST_F(ProgramTest, StartsWithTheWindowAndEndsWithStatusZeroWhenClosed) {
  QUILLON_REQUIRE_DISPLAY();
  qtest::WriteFile("Demo.pb", "x");
  Program program(folder_.dir(), {"/USERLIB", "Demo.pb"});
  const std::vector<unsigned long> windows = FindWindows(program, "t1", 10.0);
  ASSERT_EQ(windows.size(), 1u);
  RequestClose(windows[0]);
  EXPECT_EQ(program.Wait(10.0), 0);
}

TEST_F(ProgramTest, MissingLanguageFileShowsTheMessageThenEnds) {
  QUILLON_REQUIRE_DISPLAY();
  qtest::WriteFile("Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = Missing\n");
  Program program(folder_.dir(), {});
  const std::vector<unsigned long> boxes = FindWindows(program, "Quillon", 10.0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(FindWindows(program, "t1", 0.2).empty());  // no window was built
  EXPECT_EQ(program.Wait(0.3), -1);             // it waits for the user
  RequestClose(boxes[0]);
  EXPECT_EQ(program.Wait(10.0), 0);
}

TEST_F(ProgramTest, ErrorReportIsShownTitledWithText1ThenEnds) {
  QUILLON_REQUIRE_DISPLAY();
  Program program(folder_.dir(), {kShowReportArgument, "A program error was detected:\r\rError Code:      11\r"});
  const std::vector<unsigned long> boxes = FindWindows(program, "t1", 10.0);
  ASSERT_EQ(boxes.size(), 1u);
  // In the middle of the screen, not at its corner.
  int x = -1, y = -1, w = 0, h = 0;
  const std::string cmd = "xdotool getwindowgeometry " + std::to_string(boxes[0]) + " 2>/dev/null";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, p) != nullptr) {
      sscanf(line, " Position: %d,%d", &x, &y);
      sscanf(line, " Geometry: %dx%d", &w, &h);
    }
    pclose(p);
  }
  GdkScreen* screen = gdk_screen_get_default();
  ASSERT_GT(w, 0);
  EXPECT_NEAR(x + w / 2, gdk_screen_get_width(screen) / 2, 20) << x << "," << y << " " << w << "x" << h;
  EXPECT_NEAR(y + h / 2, gdk_screen_get_height(screen) / 2, 40) << x << "," << y << " " << w << "x" << h;
  RequestClose(boxes[0]);
  EXPECT_EQ(program.Wait(10.0), 0);
}

TEST_F(ProgramTest, WithoutPrefsFolderWorksInTheUsersConfigFolder) {
  QUILLON_REQUIRE_DISPLAY();
  const std::string plain = folder_.dir() + "plain/";
  mkdir(plain.c_str(), 0700);
  const std::string config = folder_.dir() + "config";
  Program program(plain, {}, {"XDG_CONFIG_HOME=" + config});
  // The shipped English table was seeded there and loaded: its title.
  const std::vector<unsigned long> windows = FindWindows(program, "Quillon", 10.0);
  ASSERT_EQ(windows.size(), 1u);
  RequestClose(windows[0]);
  EXPECT_EQ(program.Wait(10.0), 0);
  struct stat st {};
  EXPECT_EQ(stat((config + "/quillon/Prefs/Lng_English.ini").c_str(), &st), 0);
  EXPECT_NE(qtest::ReadFile(config + "/quillon/Prefs/QuillonGUI_Prefs.ini").find("Language = English"),
            std::string::npos);
  EXPECT_NE(stat((plain + "Prefs").c_str(), &st), 0);  // nothing written where it was started
}

TEST_F(ProgramTest, APrefsFolderPassedOverIsToldToTheTerminalInItsCharacterSet) {
  QUILLON_REQUIRE_DISPLAY();
  // A Prefs/ of Quillon's that all users may write in, where the program is
  // started: passed over for the user's config folder, whose language is French.
  const std::string open = folder_.dir() + "open/";
  ASSERT_EQ(system(("mkdir -p '" + open + "Prefs'").c_str()), 0);
  qtest::WriteFile(open + "Prefs/QuillonGUI_Prefs.ini", "[Main]\n");
  ASSERT_EQ(chmod((open + "Prefs").c_str(), 0777), 0);
  const std::string config = folder_.dir() + "config";
  ASSERT_EQ(system(("mkdir -p '" + config + "/quillon/Prefs'").c_str()), 0);
  qtest::WriteFile(config + "/quillon/Prefs/Lng_French.ini",
                   qtest::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini"));
  qtest::WriteFile(config + "/quillon/Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  const std::string said = folder_.dir() + "stderr.txt";
  Program program(open, {}, {"XDG_CONFIG_HOME=" + config, "LC_ALL=C.UTF-8"}, said);
  // The line is written as the window opens with the same text in a box.
  ASSERT_FALSE(FindWindows(program, "Quillon", 10.0).empty());
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (qtest::ReadFile(said).find('\n') == std::string::npos && g_get_monotonic_time() < end) {
    g_usleep(20 * 1000);
  }
  EXPECT_EQ(qtest::ReadFile(said),
            "quillon: Le dossier de pr\xC3\xA9"
            "f\xC3\xA9rences " +
                open +
                "Prefs/ n'est pas utilis\xC3\xA9, et le suivant est pris : D'autres utilisateurs peuvent "
                "\xC3\xA9"
                "crire dans le dossier de pr\xC3\xA9"
                "f\xC3\xA9rences " +
                open + "Prefs/ (mode 0777, propri\xC3\xA9taire " + InEnglish(OwnerText(geteuid())) +
                " ; peuvent aussi y \xC3\xA9"
                "crire : tous les utilisateurs).\n");
}

TEST_F(ProgramTest, StartedByTheIdeInASourceFolderWithAPrefsFolderOfItsOwn) {
  QUILLON_REQUIRE_DISPLAY();
  // The IDE starts its tools in the source's folder; this project keeps a
  // Prefs/ of its own, and an entry registered before the quotes were added
  // hands over the path in pieces.
  const std::string project = folder_.dir() + "My Projects/lib one/";
  ASSERT_EQ(system(("mkdir -p '" + project + "Prefs'").c_str()), 0);
  qtest::WriteFile(project + "Prefs/Project.ini", "[Mine]\nKey = 1\n");
  qtest::WriteFile(project + "mylib.pb", "ProcedureDLL One()\nEndProcedure\n");
  const std::string config = folder_.dir() + "config";
  Program program(project, {"/USERLIB", folder_.dir() + "My", "Projects/lib", "one/mylib.pb"},
                  {"XDG_CONFIG_HOME=" + config});
  const std::vector<unsigned long> windows = FindWindows(program, "Quillon", 10.0);
  ASSERT_EQ(windows.size(), 1u);  // the window, not "No language file"
  RequestClose(windows[0]);
  EXPECT_EQ(program.Wait(10.0), 0);
  struct stat st {};
  EXPECT_NE(stat((project + "Prefs/QuillonGUI_Prefs.ini").c_str(), &st), 0);
  EXPECT_EQ(qtest::ReadFile(project + "Prefs/Project.ini"), "[Mine]\nKey = 1\n");
  EXPECT_EQ(stat((config + "/quillon/Prefs/QuillonGUI_Prefs.ini").c_str(), &st), 0);
}

TEST_F(ProgramTest, WithoutDisplaySaysSoAndFails) {
  Program program(folder_.dir(), {}, {"DISPLAY"});
  EXPECT_EQ(program.Wait(10.0), 1);
  RunOptions options;
  options.dir = folder_.dir();
  options.env = {{"DISPLAY", ""}};
  const RunResult r = RunCapture({kProgram}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quillon-build"), std::string::npos) << r.err;
  // In the language chosen, in the terminal's character set.
  qtest::WriteFile("Prefs/Lng_French.ini",
                   qtest::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini"));
  qtest::WriteFile("Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  options.env.emplace_back("LC_ALL", "C.UTF-8");
  const RunResult french = RunCapture({kProgram}, options);
  EXPECT_EQ(french.status, 1);
  EXPECT_EQ(
      french.err,
      "quillon: la fen\xC3\xAAtre ne peut pas s'ouvrir : aucun affichage (DISPLAY est-il d\xC3\xA9"
      "fini ?). Pour construire sans fen\xC3\xAAtre, utilisez quillon-build (voir quillon-build --help).\n");
}

TEST_F(ProgramTest, VersionAndHelpPrintAndEndWithoutAWindow) {
  RunOptions options;
  options.dir = folder_.dir();
  options.env = {{"DISPLAY", ""}};  // they need none
  const RunResult version = RunCapture({kProgram, "--version"}, options);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quillon ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const RunResult help = RunCapture({kProgram, option}, options);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("/USERLIB"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
  }
}

}  // namespace
