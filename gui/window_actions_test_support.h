// What the window tests share: a private working folder with Prefs/ and two
// generated language files (text k of "Test" is "t" + k, of "Other" "o" + k,
// so a test can tell every text apart), an environment in which no
// PureBasic installation is found unless the test makes one, and drivers
// that stand in for the pipeline.
#ifndef QUILLON_GUI_WINDOW_ACTIONS_TEST_SUPPORT_H_
#define QUILLON_GUI_WINDOW_ACTIONS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build_log.h"
#include "core/build.h"
#include "gui/window_build.h"
#include "preferences/app_prefs.h"
#include "preferences/language.h"
#include "gui/build_display.h"
#include "gui/build_progress.h"
#include "gui/widget_table.h"
#include "gui/window_actions.h"
#include "gui/fake_window.h"
#include "testing/files.h"
#include "testing/wait_until.h"

namespace window_test {

inline void WriteLanguageFile(const std::string& path, const std::string& prefix) {
  std::string text = "[Main]\nNumItems = 330\n";
  // Without the label colon (302) and the language's own name (303): labels
  // end in " :" and the language list shows the file names.
  for (int k = 0; k < 330; ++k) {
    if (k == 302 || k == 303) continue;
    text += "lng" + std::to_string(k) + " = " + prefix + std::to_string(k) + "\n";
  }
  qtest::WriteFile(path, text);
}

// Counts what the stand-in drivers were asked to do.
struct DriverLog {
  int userlib_runs = 0;
  int resident_starts = 0;
  // Whether the build handed to the driver had the window as its observer.
  bool observed = false;
};

inline DriverLog& Drivers() {
  static DriverLog log;
  return log;
}

// What a stand-in driver tells the build's observer, as the step driver
// would: step `index` of `count` starts; the build ended with `result`
// (stored in the build first).
inline void ReportStep(Build& build, size_t index, size_t count, const char* name = "step") {
  if (build.observer != nullptr) build.observer->OnStep({index, count, name, 0});
}
inline void ReportEnd(Build& build, int32_t result) {
  build.result = result;
  if (build.observer != nullptr) build.observer->OnEnd(result);
}

// A build that ends at once: Step 1 "fails" with 14, writing two log lines
// (which reach the window through the build's observer whether or not a log
// file is kept) and a detail, as the real driver would.
inline void FakeFinishedBuild(Build& build) {
  ReportStep(build, 1, 7);
  build.log.Line("Quillon_Userlib_Step1()", kLogTargetLog, 0);
  build.log.Line("Step1 > Error > 14", kLogTargetLog, 0);
  build.error_detail = "no success text";
  ReportEnd(build, 14);
}

inline BuildLauncher FakeLauncher() {
  BuildLauncher launcher;
  launcher.start_userlib = [](Build& build) {
    DriverLog& d = Drivers();
    ++d.userlib_runs;
    d.observed = build.observer != nullptr;
    FakeFinishedBuild(build);
  };
  launcher.start_resident = [](Build& build) {
    DriverLog& d = Drivers();
    ++d.resident_starts;
    d.observed = build.observer != nullptr;
    FakeFinishedBuild(build);
  };
  return launcher;
}

// 5 March 2011, 14:07:09 local time.
inline time_t FixedNow() {
  struct tm t {};
  t.tm_year = 111;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  return mktime(&t);
}

class WindowFolder {
 public:
  WindowFolder() {
    WindowBuild().reset();
    Drivers() = DriverLog();
    dir_ = scratch_.path();
    char cwd[PATH_MAX];
    old_cwd_ = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
    Save("PATH", &old_path_, &had_path_);
    Save("PUREBASIC_HOME", &old_pb_home_, &had_pb_home_);
    Save("HOME", &old_home_, &had_home_);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    mkdir("Prefs", 0700);
    WriteLanguageFile("Prefs/Lng_Test.ini", "t");
    WriteLanguageFile("Prefs/Lng_Other.ini", "o");
    qtest::WriteFile("Prefs/QuillonGUI_Prefs.ini",
                     "[Main]\nAlwaysAskBeforeLoadingProject = 0\nLanguage = Test\n");
    EXPECT_TRUE(LoadAppPreferences(DefaultMissingLanguageHandler()));
    // No pbcompiler on this PATH and no PUREBASIC_HOME: no installation.
    mkdir("bin", 0700);
    setenv("PATH", (dir_ + "bin:/usr/bin:/bin").c_str(), 1);
    unsetenv("PUREBASIC_HOME");
    setenv("HOME", dir_.c_str(), 1);

    WindowActionsConfig config;
    config.launcher = FakeLauncher();
    config.argv0 = "/opt/quillon/quillon";
    config.now = &FixedNow;
    ConfigureWindowActions(config);
  }
  ~WindowFolder() {
    // A build a test started and left running is over with the test: the
    // next test's window starts idle.
    if (BuildDisplayActive()) {
      WindowBuildProgress().OnEnd(0);
      FakeWindow window;
      EndBuildDisplay(Build(), window, nullptr);
    }
    WindowBuild().reset();
    ConfigureWindowActions(WindowActionsConfig());
    [[maybe_unused]] int rc = chdir(old_cwd_.c_str());
    Restore("PATH", old_path_, had_path_);
    Restore("PUREBASIC_HOME", old_pb_home_, had_pb_home_);
    Restore("HOME", old_home_, had_home_);
  }

  const std::string& dir() const { return dir_; }

  // A small installation under the folder: "pb/" with runnable non-empty
  // compilers/pbcompiler, fasm and pblibrarymaker, found through
  // PUREBASIC_HOME.
  std::string FakeInstallation() {
    const std::string pb = dir_ + "pb/";
    mkdir(pb.c_str(), 0700);
    mkdir((pb + "compilers").c_str(), 0700);
    qtest::WriteFile(pb + "compilers/pbcompiler", "#!/bin/sh\n");
    qtest::WriteFile(pb + "compilers/fasm", "#!/bin/sh\n");
    qtest::WriteFile(pb + "compilers/pblibrarymaker", "#!/bin/sh\n");
    chmod((pb + "compilers/pbcompiler").c_str(), 0755);
    chmod((pb + "compilers/fasm").c_str(), 0755);
    chmod((pb + "compilers/pblibrarymaker").c_str(), 0755);
    setenv("PUREBASIC_HOME", pb.c_str(), 1);
    return pb;
  }

  // The installation above with a library maker too, shown in the five path
  // fields (the archiver is the system's) with their lamps set: every tool
  // passes the check.
  std::string ShowUsableTools(WindowModel& w) {
    const std::string pb = FakeInstallation();
    w.SetText(StrPathPureBasic, pb);
    w.SetText(StrPathPBCompiler, pb + "compilers/pbcompiler");
    w.SetText(StrPathFasm, pb + "compilers/fasm");
    w.SetText(StrPathObj2Lib, "/usr/bin/ar");
    w.SetText(StrPathLibMaker, pb + "compilers/pblibrarymaker");
    for (int field = StrPathPureBasic; field <= StrPathLibMaker; ++field) ValidateToolPath(w, field);
    return pb;
  }

 private:
  // Made before the constructor body runs, removed after the destructor body.
  qtest::ScratchDir scratch_{"quillon_window"};
  static void Save(const char* name, std::string* value, bool* had) {
    const char* v = getenv(name);
    *had = v != nullptr;
    *value = v != nullptr ? v : "";
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had) {
      setenv(name, value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string dir_, old_cwd_;
  std::string old_path_, old_pb_home_, old_home_;
  bool had_path_ = false, had_pb_home_ = false, had_home_ = false;
};

}  // namespace window_test

#endif  // QUILLON_GUI_WINDOW_ACTIONS_TEST_SUPPORT_H_
