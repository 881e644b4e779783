#include "gui/window_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "core/build_cancel.h"
#include "core/build_log.h"
#include "core/result_codes.h"
#include "core/build.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "core/text_util.h"
#include "gui/build_display.h"
#include "gui/build_progress.h"
#include "preferences/app_prefs.h"
#include "gui/fake_window.h"
#include "preferences/language.h"
#include "gui/widget_table.h"
#include "gui/window_actions_test_support.h"
#include "testing/files.h"
#include "testing/logged_texts.h"
#include "testing/wait_until.h"
#include "gui/window_build.h"

namespace {

using qtest::Untimed;
using window_test::Drivers;

class WindowActionsTest : public ::testing::Test {
 protected:
  // The window's last build; made here when a test needs one before it
  // starts any (as if an earlier build had run).
  static Build& LastBuild() {
    if (WindowBuild() == nullptr) WindowBuild() = std::make_unique<Build>();
    return *WindowBuild();
  }
  std::vector<std::string> Items(int list) { return w_.widgets[list].items; }

  // Gives texts of the test language the values a test reads, e.g.
  // {153, "Step %1: %2"}.
  void SetTexts(const std::vector<std::pair<int, std::string>>& changes) {
    std::string texts = qtest::ReadFile("Prefs/Lng_Test.ini");
    for (const auto& [index, text] : changes) {
      const std::string old = "lng" + std::to_string(index) + " = t" + std::to_string(index) + "\n";
      texts.replace(texts.find(old), old.size(), "lng" + std::to_string(index) + " = " + text + "\n");
    }
    qtest::WriteFile("Prefs/Lng_Test.ini", texts);
    ASSERT_TRUE(LoadLanguageTable("Test", DefaultMissingLanguageHandler()));
  }

  // Starts a user-library build that runs until the test ends it; returns
  // the build's observer, to tell the window what the build's thread would.
  BuildObserver& StartARunningBuild() {
    WindowActionsConfig config;
    config.launcher.start_userlib = [](Build&) {};
    ConfigureWindowActions(config);
    w_.SetText(StrUserlibLibName, "Demo");
    OnWidgetEvent(w_, d_, BtnUserlibStart);
    return *LastBuild().observer;
  }
  std::vector<std::string> Log(int view) { return w_.widgets[view].log; }

  // Every lamp green and a complete user-library tab, so that a test can
  // break one thing at a time.
  void ValidUserlibTab() {
    folder_.ShowUsableTools(w_);
    w_.SetText(StrUserlibDirProject, folder_.dir() + "project/");
    qtest::WriteFile("Demo.pb", "Procedure A()\nEndProcedure\n");
    w_.SetText(StrUserlibSource, folder_.dir() + "Demo.pb");
    w_.SetText(StrUserlibLibName, "Demo");
  }

  // Both build tabs complete and every tool usable, so that a Start starts.
  std::string ValidTabs() {
    const std::string pb = folder_.ShowUsableTools(w_);
    qtest::WriteFile("Demo.pb", "Procedure A()\nEndProcedure\n");
    for (int source : {StrUserlibSource, StrResidentSource}) w_.SetText(source, folder_.dir() + "Demo.pb");
    for (int name : {StrUserlibLibName, StrResidentLibName, StrResidentOutput}) w_.SetText(name, "Demo");
    w_.SetText(StrUserlibDirProject, folder_.dir() + "project/");
    w_.SetText(StrResidentDirProject, folder_.dir() + "resident/");
    return pb;
  }

  window_test::WindowFolder folder_;
  FakeWindow w_;
  ScriptedDialogs d_;
};

// --- lamps ---------------------------------------------------------------

TEST_F(WindowActionsTest, LampsFollowTheRuleOfEachToolPath) {
  mkdir("dir", 0700);
  mkdir("dir/fasm", 0700);
  qtest::WriteFile("dir/PBCOMPILER", "x");
  qtest::WriteFile("dir/pbcompiler.exe", "x");
  mkdir("e", 0700);
  qtest::WriteFile("e/pbcompiler", "");
  qtest::WriteFile("dir/Fasm", "x");
  struct Case {
    int field;
    std::string path;
    int32_t lamp;
  };
  const std::vector<Case> cases = {
      {StrPathPureBasic, folder_.dir() + "dir/", kLampGreen},
      {StrPathPureBasic, folder_.dir() + "dir/PBCOMPILER", kLampRed},  // a file, not a directory
      {StrPathPureBasic, "", kLampRed},
      {StrPathPBCompiler, folder_.dir() + "dir/PBCOMPILER", kLampGreen},  // capitals, not empty
      {StrPathPBCompiler, folder_.dir() + "dir/pbcompiler.exe", kLampRed},
      {StrPathPBCompiler, folder_.dir() + "e/pbcompiler", kLampRed},  // an empty file
      {StrPathPBCompiler, folder_.dir() + "missing/pbcompiler", kLampRed},
      {StrPathFasm, folder_.dir() + "dir/Fasm", kLampGreen},
      {StrPathFasm, folder_.dir() + "dir/fasm", kLampRed},             // a directory
      {StrPathFasm, folder_.dir() + "dir/unrunnable/fasm", kLampRed},  // no permission to run it
      {StrPathObj2Lib, "/usr/bin/ar", kLampGreen},
      {StrPathObj2Lib, folder_.dir() + "nowhere/ar", kLampRed},
      {StrPathObj2Lib, "/usr/bin/gar", kLampRed},
      {StrPathLibMaker, folder_.dir() + "dir/LibraryMaker.exe", kLampGreen},
      {StrPathLibMaker, "/nowhere/pblibrarymaker", kLampRed},
      {StrPathLibMaker, "/nowhere/pblibrarymaker2", kLampRed},
  };
  mkdir("dir/unrunnable", 0700);
  qtest::WriteFile("dir/unrunnable/fasm", "x");
  chmod("dir/unrunnable/fasm", 0644);
  qtest::WriteFile("dir/LibraryMaker.exe", "x");
  for (const char* tool : {"dir/PBCOMPILER", "dir/pbcompiler.exe", "dir/Fasm", "dir/LibraryMaker.exe"})
    chmod(tool, 0755);
  for (const Case& c : cases) {
    w_.SetText(c.field, c.path);
    ValidateToolPath(w_, c.field);
    const int lamp = TxtStatePureBasic + c.field - StrPathPureBasic;
    EXPECT_EQ(w_.GetColor(lamp), c.lamp) << "field " << c.field << " path " << c.path;
    // Besides the colour, a mark and a tooltip that says why.
    EXPECT_EQ(w_.GetText(lamp), c.lamp == kLampGreen ? kLampMarkOk : kLampMarkBad) << c.path;
    EXPECT_FALSE(w_.widgets[lamp].tooltip.empty()) << c.path;
    EXPECT_EQ(w_.widgets[c.field].tooltip, c.path);  // the whole path, however long
  }
  struct Reason {
    int field;
    std::string path;
    std::string tooltip;
  };
  const std::string dir = folder_.dir();
  const std::vector<Reason> reasons = {
      {StrPathPBCompiler, "", "t308"},
      {StrPathPBCompiler, dir + "missing/pbcompiler", "t309"},
      {StrPathPureBasic, dir + "dir/Fasm", "t310"},
      {StrPathPBCompiler, "/usr/bin/false", "t311"},
      {StrPathPBCompiler, dir + "e/pbcompiler", "t312"},
      {StrPathFasm, dir + "dir/unrunnable/fasm", "t313"},
      {StrPathFasm, dir + "dir/Fasm", "t307"},
  };
  for (const Reason& r : reasons) {
    w_.SetText(r.field, r.path);
    ValidateToolPath(w_, r.field);
    EXPECT_EQ(w_.widgets[TxtStatePureBasic + r.field - StrPathPureBasic].tooltip, r.tooltip) << r.path;
  }
}

// A path is put into the lamp's reason as it is, "%1" or "%2" in it too.
TEST_F(WindowActionsTest, ALampsReasonShowsThePathAsItIs) {
  SetTexts({{309, "%1 does not exist (%2)"}});
  const std::string path = folder_.dir() + "missing%2%1/pbcompiler";
  w_.SetText(StrPathPBCompiler, path);
  ValidateToolPath(w_, StrPathPBCompiler);
  EXPECT_EQ(w_.widgets[TxtStatePBCompiler].tooltip, path + " does not exist (pbcompiler)");
}

TEST_F(WindowActionsTest, GreenInstallationRefillsTheSubsystemListRedLeavesIt) {
  mkdir("pb", 0700);
  mkdir("pb/subsystems", 0700);
  mkdir("pb/subsystems/gtk2", 0700);
  mkdir("pb/subsystems/qt", 0700);
  qtest::WriteFile("pb/subsystems/readme.txt", "x");
  w_.SetText(StrPathPureBasic, folder_.dir() + "pb/");
  ValidateToolPath(w_, StrPathPureBasic);
  std::vector<std::string> items = Items(CmbUserlibSubsystem);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "<t0>");
  std::sort(items.begin() + 1, items.end());
  EXPECT_EQ(items[1], "gtk2");
  EXPECT_EQ(items[2], "qt");
  EXPECT_EQ(w_.GetSelected(CmbUserlibSubsystem), 0);

  w_.SetText(StrPathPureBasic, folder_.dir() + "pb/subsystems/readme.txt");
  ValidateToolPath(w_, StrPathPureBasic);
  EXPECT_EQ(w_.GetColor(TxtStatePureBasic), kLampRed);
  EXPECT_EQ(Items(CmbUserlibSubsystem).size(), 3u);
}

// --- the window at start -------------------------------------------------

TEST_F(WindowActionsTest, StartFillsLanguagesBoxProfilesAndLamps) {
  const std::string pb = folder_.FakeInstallation();
  qtest::WriteFile("Prefs/lng_Second.ini", "[Main]\n");
  qtest::WriteFile("Prefs/LNG_third.INI", "[Main]\n");  // pattern "*.ini" is case-sensitive
  qtest::WriteFile("Prefs/Lng_Notes.txt", "x");
  mkdir("Prefs/Lng_Folder.ini", 0700);  // not a plain file
  gAppPreferences.Language = "TEST";    // matched without case
  gAppPreferences.AlwaysAskBeforeLoadingProject = 1;
  BuildMainWindowContents(w_);

  std::vector<std::string> languages = Items(CmbLanguage);
  std::sort(languages.begin(), languages.end());
  EXPECT_EQ(languages, (std::vector<std::string>{"Other", "Second", "Test"}));
  EXPECT_EQ(w_.GetText(CmbLanguage), "Test");
  EXPECT_EQ(w_.GetState(ChkAlwaysAsk), 1);

  // No path profile yet: the Default one is written from the installation.
  EXPECT_EQ(Items(CmbPathProfiles), (std::vector<std::string>{"<t0>", "Default"}));
  EXPECT_EQ(w_.GetText(StrPathPureBasic), pb);
  EXPECT_EQ(w_.GetText(StrPathPBCompiler), pb + "compilers/pbcompiler");
  for (int lamp = TxtStatePureBasic; lamp <= TxtStateLibMaker; ++lamp) {
    EXPECT_EQ(w_.GetColor(lamp), kLampGreen) << lamp;
  }
  EXPECT_EQ(Items(CmbResidentProfiles), std::vector<std::string>{"<t0>"});
  EXPECT_EQ(Items(CmbUserlibProfiles), std::vector<std::string>{"<t0>"});
  EXPECT_EQ(w_.GetSelected(CmbUserlibProfiles), -1);
  EXPECT_EQ(Items(CmbUserlibSubsystem), std::vector<std::string>{"<t0>"});
}

// The opposite start: a language without a file and no installation. Nothing is selected in the
// language list, no "Default" profile is written, and the five lamps are red because their fields
// are empty.
TEST_F(WindowActionsTest, StartWithoutInstallationOrKnownLanguage) {
  gAppPreferences.Language = "Klingon";
  BuildMainWindowContents(w_);
  EXPECT_EQ(w_.GetSelected(CmbLanguage), -1);
  EXPECT_EQ(w_.GetState(ChkAlwaysAsk), 0);
  EXPECT_EQ(Items(CmbPathProfiles), std::vector<std::string>{"<t0>"});
  EXPECT_EQ(w_.GetText(StrPathPureBasic), "");
  for (int lamp = TxtStatePureBasic; lamp <= TxtStateLibMaker; ++lamp) {
    EXPECT_EQ(w_.GetColor(lamp), kLampRed) << lamp;
  }
}

// --- language ------------------------------------------------------------

TEST_F(WindowActionsTest, ApplyLanguageTextsRelabelsEverythingFromTheTable) {
  BuildMainWindowContents(w_);
  // A text the user typed and, in the next line, a fixed caption: neither comes from the language
  // table, so both must come through the relabelling unchanged.
  w_.SetText(StrUserlibLibName, "Mine");
  w_.SetText(73, "Fasm");  // TxtFasm, a fixed text
  ASSERT_TRUE(LoadLanguageTable("Other", DefaultMissingLanguageHandler()));
  ApplyLanguageTexts(w_);
  // Goes through the same table as the code under test, so a widget added there with a language
  // text is covered without changing this test.
  for (const WidgetSpec& spec : WidgetTable()) {
    if (spec.source == TextSource::kLanguage) {
      EXPECT_EQ(w_.GetText(spec.number), "o" + std::to_string(spec.index)) << spec.name;
    } else if (spec.source == TextSource::kLanguageColon) {
      EXPECT_EQ(w_.GetText(spec.number), "o" + std::to_string(spec.index) + " :") << spec.name;
    }
  }
  for (const TabCaption& c : TabCaptions()) {
    const std::pair<int, int> key(c.tabset, c.page);
    EXPECT_EQ(w_.captions[key], "o" + std::to_string(c.index));
  }
  // Item 0 is the one language text in a profile list, with angle brackets around it.
  EXPECT_EQ(Items(CmbPathProfiles)[0], "<o0>");
  EXPECT_EQ(Items(CmbResidentProfiles)[0], "<o0>");
  EXPECT_EQ(Items(CmbUserlibProfiles)[0], "<o0>");
  EXPECT_EQ(w_.GetText(StrUserlibLibName), "Mine");
  EXPECT_EQ(w_.GetText(73), "Fasm");
  EXPECT_EQ(w_.GetText(kMainWindow), "");  // the title is not the actions' business
}

TEST_F(WindowActionsTest, ChoosingALanguageStoresItAndRelabels) {
  BuildMainWindowContents(w_);
  const std::vector<std::string> items = Items(CmbLanguage);
  const int other = static_cast<int>(std::find(items.begin(), items.end(), "Other") - items.begin());
  w_.SetSelected(CmbLanguage, other);
  OnWidgetEvent(w_, d_, CmbLanguage);
  EXPECT_NE(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini").find("Language = Other\n"), std::string::npos);
  EXPECT_EQ(LanguageText(20), "o20");
  EXPECT_EQ(w_.GetText(BtnUserlibStart), "o20");
  EXPECT_EQ(gAppPreferences.Language, "Other");

  // The stored language again: the file is not touched, nothing relabelled.
  struct stat before {};
  stat("Prefs/QuillonGUI_Prefs.ini", &before);
  w_.SetText(BtnUserlibStart, "untouched");
  OnWidgetEvent(w_, d_, CmbLanguage);
  struct stat after {};
  stat("Prefs/QuillonGUI_Prefs.ini", &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(w_.GetText(BtnUserlibStart), "untouched");
}

// The handler normally ends the program. Here it records the message and the status instead, so
// the action returns and the test can look at both.
TEST_F(WindowActionsTest, ChoosingALanguageWhoseFileVanishedEndsThroughTheHandler) {
  BuildMainWindowContents(w_);
  std::vector<std::pair<std::string, std::string>> shown;
  int exit_status = -1;
  WindowActionsConfig config;
  config.on_missing_language.show_message = [&](const std::string& t, const std::string& m) {
    shown.push_back({t, m});
  };
  config.on_missing_language.exit_program = [&](int status) { exit_status = status; };
  ConfigureWindowActions(config);
  const std::vector<std::string> items = Items(CmbLanguage);
  w_.SetSelected(CmbLanguage, static_cast<int>(std::find(items.begin(), items.end(), "Other") - items.begin()));
  // Removed after the list was filled: the window still offers "Other", but its file is gone by
  // the time it is chosen.
  unlink("Prefs/Lng_Other.ini");
  OnWidgetEvent(w_, d_, CmbLanguage);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Quillon");
  EXPECT_EQ(shown[0].second, "Criticial Error : No language file");
  // The status began as -1, so 0 also proves that exit_program was called.
  EXPECT_EQ(exit_status, 0);
}

TEST_F(WindowActionsTest, AlwaysAskBoxIsWrittenToTheOptionsFile) {
  w_.SetState(ChkAlwaysAsk, 1);
  OnWidgetEvent(w_, d_, ChkAlwaysAsk);
  EXPECT_EQ(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini"),
            "[Main]\nAlwaysAskBeforeLoadingProject = 1\nLanguage = Test\n");
  w_.SetState(ChkAlwaysAsk, 0);
  OnWidgetEvent(w_, d_, ChkAlwaysAsk);
  EXPECT_EQ(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini"),
            "[Main]\nAlwaysAskBeforeLoadingProject = 0\nLanguage = Test\n");
}

// --- command line --------------------------------------------------------

TEST_F(WindowActionsTest, CommandLineSelectsThePageAndFillsBothTabs) {
  struct Case {
    std::vector<std::string> args;
    int page;          // page of 55 afterwards
    std::string name;  // "" when no field is filled
  };
  // The page and the fields are independent. "/RESIDENT" alone turns the page and fills nothing,
  // while an empty or unknown first argument keeps page 0 but still uses the file after it.
  const std::vector<Case> cases = {
      {{"/userlib", "/src/Demo.pb"}, 2, "Demo"},
      {{"/RESIDENT"}, 1, ""},                       // one argument: no field
      {{"/UserLib", "/src/my.lib.pb"}, 2, "my.lib"},  // two dots: up to the last
      {{"/Resident", "/src/Makefile"}, 1, "Makefile"},  // no dot: the whole part
      {{"", "/src/Tool.pbi"}, 0, "Tool"},
      {{"/BUILD", "/src/x.y/Tool"}, 0, "Tool"},  // a dot in a folder is not the file's
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, since the page and the texts of the case before would
    // otherwise still be there.
    FakeWindow w;
    ApplyCommandLine(w, c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(w.CurrentPage(PnlMain), c.page);
    const std::string file = c.args.size() > 1 ? c.args[1] : "";
    EXPECT_EQ(w.GetText(StrResidentSource), file);
    EXPECT_EQ(w.GetText(StrUserlibSource), file);
    for (int field : {StrResidentLibName, StrResidentOutput, StrUserlibLibName}) {
      EXPECT_EQ(w.GetText(field), c.name) << field;
    }
    // Without a file the directory fields must stay empty. With one, the directory is the project
    // root plus the name, so "/src/my.lib.pb" ends in "my.lib/".
    const std::string dir = c.name.empty() ? "" : DefaultProjectRoot() + c.name + "/";
    EXPECT_EQ(w.GetText(StrResidentDirProject), dir);
    EXPECT_EQ(w.GetText(StrUserlibDirProject), dir);
  }
}

// --- requesters ----------------------------------------------------------

TEST_F(WindowActionsTest, RequestersAskWithTheirTitlesDefaultsAndFilters) {
  w_.SetText(StrPathPureBasic, "/opt/pb/");
  w_.SetText(StrUserlibDirProject, "/tmp/Quillon/A/");
  w_.SetText(StrResidentDirProject, "/tmp/Quillon/R/");
  struct Case {
    int button;
    ScriptedDialogs::Asked asked;
  };
  const std::string all = "t35 (*.*)|*.*";
  const std::vector<Case> cases = {
      {BtnPathPureBasic, {"path", "t26", "/opt/pb/", ""}},  // opens on the folder shown
      {BtnPathPBCompiler, {"file", "t27", "/opt/pb/compilers/", "t27|pbcompiler|" + all}},
      {BtnPathFasm, {"file", "t304", "/opt/pb/compilers/", "Fasm|fasm|" + all}},
      {BtnPathObj2Lib, {"file", "t305", "/usr/bin/ar", "ar|ar|" + all}},
      {BtnPathLibMaker, {"file", "t306", "/opt/pb/compilers/", "LibMaker|pblibrarymaker|" + all}},
      {BtnResidentSource, {"file", "t13", "", "t36|*.pb;*.pbi|" + all}},
      {BtnUserlibSource, {"file", "t13", "", "t36|*.pb;*.pbi|" + all}},
      {BtnUserlibDirProject, {"path", "t16", "/tmp/Quillon/A/", ""}},
      {BtnUserlibHelpFile, {"file", "t15", "", "t15|*|" + all}},
      {BtnResidentDirProject, {"path", "t16", "/tmp/Quillon/R/", ""}},
  };
  for (const Case& c : cases) {
    d_.asked.clear();
    OnWidgetEvent(w_, d_, c.button);
    ASSERT_EQ(d_.asked.size(), 1u) << c.button;
    EXPECT_EQ(d_.asked[0].kind, c.asked.kind) << c.button;
    EXPECT_EQ(d_.asked[0].title, c.asked.title) << c.button;
    EXPECT_EQ(d_.asked[0].text, c.asked.text) << c.button;
    EXPECT_EQ(d_.asked[0].extra, c.asked.extra) << c.button;
  }
}

// The paths kept here do not exist, so testing them again would turn the lamps red. Lamps still
// green show that a cancelled requester skips the test as well as the text.
TEST_F(WindowActionsTest, CancelledRequestersLeaveFieldsAndLamps) {
  w_.SetText(StrPathPBCompiler, "/keep/pbcompiler");
  w_.SetColor(TxtStatePBCompiler, kLampGreen);
  w_.SetText(StrPathPureBasic, "/keep/");
  w_.SetColor(TxtStatePureBasic, kLampGreen);
  w_.SetText(StrUserlibSource, "/keep/A.pb");
  w_.SetText(StrUserlibLibName, "A");
  w_.SetText(StrUserlibHelpFile, "A.chm");
  for (int button : {BtnPathPureBasic, BtnPathPBCompiler, BtnUserlibSource, BtnUserlibHelpFile,
                     BtnUserlibDirProject}) {
    OnWidgetEvent(w_, d_, button);  // every answer is "" (cancelled)
  }
  EXPECT_EQ(w_.GetText(StrPathPBCompiler), "/keep/pbcompiler");
  EXPECT_EQ(w_.GetColor(TxtStatePBCompiler), kLampGreen);
  EXPECT_EQ(w_.GetText(StrPathPureBasic), "/keep/");
  EXPECT_EQ(w_.GetColor(TxtStatePureBasic), kLampGreen);
  EXPECT_EQ(w_.GetText(StrUserlibSource), "/keep/A.pb");
  EXPECT_EQ(w_.GetText(StrUserlibLibName), "A");
  EXPECT_EQ(w_.GetText(StrUserlibHelpFile), "A.chm");
  // A cancelled directory requester must not add its "/" to the empty answer, which would leave
  // "/" in the field.
  EXPECT_EQ(w_.GetText(StrUserlibDirProject), "");
}

TEST_F(WindowActionsTest, ChosenFilesAndDirectoriesFillTheirFields) {
  mkdir("pb", 0700);
  qtest::WriteFile("pbcompiler", "x");
  chmod("pbcompiler", 0755);
  d_.path_answers = {folder_.dir() + "pb", "/work/R"};  // the "/" is added when missing
  d_.file_answers = {folder_.dir() + "pbcompiler", "/src/Demo.Lib.pb", "/src/Res.pbi"};
  OnWidgetEvent(w_, d_, BtnPathPureBasic);
  EXPECT_EQ(w_.GetText(StrPathPureBasic), folder_.dir() + "pb/");
  EXPECT_EQ(w_.GetColor(TxtStatePureBasic), kLampGreen);
  OnWidgetEvent(w_, d_, BtnPathPBCompiler);
  EXPECT_EQ(w_.GetText(StrPathPBCompiler), folder_.dir() + "pbcompiler");
  EXPECT_EQ(w_.GetColor(TxtStatePBCompiler), kLampGreen);
  OnWidgetEvent(w_, d_, BtnUserlibSource);
  EXPECT_EQ(w_.GetText(StrUserlibSource), "/src/Demo.Lib.pb");
  EXPECT_EQ(w_.GetText(StrUserlibLibName), "Demo.Lib");
  EXPECT_EQ(w_.GetText(StrUserlibDirProject), DefaultProjectRoot() + "Demo.Lib/");
  EXPECT_EQ(w_.GetText(StrResidentSource), "");  // the other tab is left alone
  OnWidgetEvent(w_, d_, BtnResidentSource);
  EXPECT_EQ(w_.GetText(StrResidentSource), "/src/Res.pbi");
  EXPECT_EQ(w_.GetText(StrResidentLibName), "Res");
  EXPECT_EQ(w_.GetText(StrResidentOutput), "Res");
  EXPECT_EQ(w_.GetText(StrResidentDirProject), DefaultProjectRoot() + "Res/");
  OnWidgetEvent(w_, d_, BtnResidentDirProject);
  EXPECT_EQ(w_.GetText(StrResidentDirProject), "/work/R/");
}

// --- checks --------------------------------------------------------------

TEST_F(WindowActionsTest, CheckWithRedCompilerAndNoNameGivesBothLinesAndDisablesStart) {
  ValidUserlibTab();
  const std::string compiler = w_.GetText(StrPathPBCompiler);
  w_.SetText(StrPathPBCompiler, "/usr/bin/false");  // exists and runs, but is no compiler
  w_.SetText(StrUserlibLibName, "");
  OnWidgetEvent(w_, d_, BtnUserlibCheck);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].kind, "message");
  EXPECT_EQ(d_.asked[0].title, "t1");
  EXPECT_EQ(d_.asked[0].text, "t38 t311\nt47\n");
  EXPECT_EQ(w_.GetColor(TxtStatePBCompiler), kLampRed);  // the check sets the lamps again
  EXPECT_FALSE(w_.IsEnabled(BtnUserlibStart));
  EXPECT_EQ(w_.CurrentPage(PnlUserlib), 0);

  // Put right, the check passes: the log page, the start button enabled and focused.
  w_.SetText(StrPathPBCompiler, compiler);
  w_.SetText(StrUserlibLibName, "Demo");
  OnWidgetEvent(w_, d_, BtnUserlibCheck);
  EXPECT_EQ(d_.asked.back().text, "t37");
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibStart));
  EXPECT_EQ(w_.focused, BtnUserlibStart);
  EXPECT_EQ(w_.CurrentPage(PnlUserlib), 1);
}

TEST_F(WindowActionsTest, CheckMessagesInOrder) {
  mkdir("folder.pb", 0700);
  struct Case {
    bool resident;
    std::vector<int> empty_paths;
    std::string source, name, output;
    std::string message;
    std::string project = "project/";
    bool dont_build_and_dont_keep = false;
  };
  const std::string file = "Demo.pb";
  qtest::WriteFile(file, "x");
  const std::vector<Case> cases = {
      {false, {}, "folder.pb", "N", "", "t200\n"},  // a directory is no source file: "is a folder"
      {false, {}, "missing.pb", "N", "", "t46\n"},
      {false,
       {58, 59, 60, 61, 62},
       "",
       "",
       "",
       "t34 t308\nt38 t308\nt39 t308\nt40 t308\nt44 t308\nt45\nt47\n"},
      {true, {61}, file, "N", "", "t40 t308\nt48\n"},
      {true, {}, "", "", "", "t45\nt47\nt48\n"},
      {true, {}, file, "N", "Out", "t37"},
      {true, {}, file, "N", "Out", "t314\n", ""},
      {false, {}, file, "N", "", "t315\n", "Demo.pb/project/"},  // below a file: cannot be made
      // Together the two boxes leave the archive and descriptor in LIB/.
      {false, {}, file, "N", "", "t37", "project/", true},
      {true, {}, file, "N", "Out", "t37", "project/", true},  // a resident has no such boxes
  };
  for (const Case& c : cases) {
    FakeWindow w;
    ScriptedDialogs d;
    folder_.ShowUsableTools(w);
    for (int field : c.empty_paths) w.SetText(field, "");
    w.SetText(c.resident ? StrResidentSource : StrUserlibSource, c.source);
    w.SetText(c.resident ? StrResidentLibName : StrUserlibLibName, c.name);
    w.SetText(StrResidentOutput, c.output);
    w.SetText(c.resident ? StrResidentDirProject : StrUserlibDirProject, c.project);
    w.SetState(ChkUserlibDontBuildLib, c.dont_build_and_dont_keep ? 1 : 0);
    w.SetState(ChkUserlibDontKeepSrcFiles, c.dont_build_and_dont_keep ? 1 : 0);
    OnWidgetEvent(w, d, c.resident ? BtnResidentCheck : BtnUserlibCheck);
    ASSERT_EQ(d.asked.size(), 1u);
    EXPECT_EQ(d.asked[0].text, c.message) << c.source;
    const int start = c.resident ? BtnResidentStart : BtnUserlibStart;
    EXPECT_EQ(w.IsEnabled(start), c.message == "t37") << c.source;
    EXPECT_TRUE(w.IsEnabled(c.resident ? BtnUserlibStart : BtnResidentStart));
  }
}

TEST_F(WindowActionsTest, StartChecksFirstAndStartsNothingThatCannotSucceed) {
  // A fresh window: the check's lines, not a build's failure.
  BuildMainWindowContents(w_);
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  EXPECT_EQ(Drivers().userlib_runs, 0);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].kind, "message");
  EXPECT_EQ(d_.asked[0].icon, MessageIcon::kError);
  EXPECT_NE(d_.asked[0].text.find("t45\n"), std::string::npos);
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibStart));  // only Check disables Start

  // A compiler that is no compiler stops the start too.
  ValidTabs();
  w_.SetText(StrPathPBCompiler, "/usr/bin/false");
  d_.asked.clear();
  OnWidgetEvent(w_, d_, BtnResidentStart);
  EXPECT_EQ(Drivers().resident_starts, 0);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t38 t311\n");

  // Everything right: the build starts without a message before it.
  ValidTabs();
  d_.asked.clear();
  OnWidgetEvent(w_, d_, BtnResidentStart);
  EXPECT_EQ(Drivers().resident_starts, 1);
}

// --- starts --------------------------------------------------------------

TEST_F(WindowActionsTest, UserlibStartFillsTheSettingsAndRunsOnThisThread) {
  const std::string pb = ValidTabs();
  w_.SetText(StrUserlibLibName, "Demo Lib");
  w_.SetText(StrUserlibDirProject, "/tmp/Quillon/Demo");  // no "/" is added
  w_.SetState(ChkUserlibUnicode, 1);
  w_.SetState(ChkUserlibLogFile, 1);
  w_.SetState(ChkUserlibDontKeepSrcFiles, 1);
  w_.AppendLogLine(EdtUserlibLog, "old line");
  w_.AppendLogLine(EdtResidentLog, "resident line");
  LastBuild().settings.subsystem = "kept";

  OnWidgetEvent(w_, d_, BtnUserlibStart);
  EXPECT_EQ(Drivers().userlib_runs, 1);
  EXPECT_EQ(Drivers().resident_starts, 0);
  EXPECT_TRUE(Drivers().observed);  // the window hears of its steps and its end

  EXPECT_EQ(LastBuild().settings.source_file, folder_.dir() + "Demo.pb");
  EXPECT_EQ(LastBuild().settings.kind, BuildKind::kUserLibrary);
  EXPECT_EQ(LastBuild().settings.output_file, "Demo Lib");
  EXPECT_EQ(LastBuild().settings.library_name, "Demo Lib");
  EXPECT_EQ(LastBuild().settings.project_dir, "/tmp/Quillon/Demo");
  EXPECT_EQ(LastBuild().settings.asm_dir, "/tmp/Quillon/DemoASM/");
  EXPECT_EQ(LastBuild().settings.descriptor_file, "/tmp/Quillon/DemoLIB/Demo Lib.desc");
  EXPECT_EQ(LastBuild().settings.log_file, "/tmp/Quillon/DemoLOGS/Log_2011_03_05_14_07_09.log");
  EXPECT_TRUE(LastBuild().settings.unicode);
  EXPECT_FALSE(LastBuild().settings.thread_safe);
  EXPECT_TRUE(LastBuild().settings.write_log);
  EXPECT_FALSE(LastBuild().settings.keep_work_folders);  // the box ticked removes the work folders
  EXPECT_EQ(LastBuild().settings.subsystem, "");
  EXPECT_EQ(LastBuild().settings.tools.purebasic_dir, pb);
  EXPECT_EQ(LastBuild().settings.tools.library_maker, pb + "compilers/pblibrarymaker");
  // The help-file field was empty: the library name is used and shown.
  EXPECT_EQ(LastBuild().settings.help_file, "Demo Lib");
  EXPECT_EQ(w_.GetText(StrUserlibHelpFile), "Demo Lib");
  // Only this kind's log view was emptied.
  EXPECT_TRUE(Log(EdtUserlibLog).empty());
  EXPECT_EQ(Log(EdtResidentLog), std::vector<std::string>{"resident line"});
}

TEST_F(WindowActionsTest, AGivenHelpFileIsUsedUnchanged) {
  ValidTabs();
  w_.SetText(StrUserlibLibName, "Demo");
  w_.SetText(StrUserlibHelpFile, "Manual.chm");
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  EXPECT_EQ(LastBuild().settings.help_file, "Manual.chm");
  EXPECT_EQ(w_.GetText(StrUserlibHelpFile), "Manual.chm");
}

TEST_F(WindowActionsTest, ResidentStartUsesTheWorkerAndKeepsUserlibOnlySettings) {
  ValidTabs();
  LastBuild().settings.run_library_maker = false;
  LastBuild().settings.keep_work_folders = true;
  LastBuild().settings.log_file = "/earlier.log";
  w_.SetText(StrResidentLibName, "ResLib");
  w_.SetText(StrResidentOutput, "res_out");
  w_.SetText(StrResidentDirProject, "/tmp/Quillon/Res/");
  w_.SetState(ChkResidentBatFile, 1);
  w_.SetState(ChkUserlibDontBuildLib, 0);
  OnWidgetEvent(w_, d_, BtnResidentStart);
  EXPECT_EQ(Drivers().resident_starts, 1);
  EXPECT_EQ(Drivers().userlib_runs, 0);
  EXPECT_EQ(LastBuild().settings.kind, BuildKind::kResident);
  EXPECT_EQ(LastBuild().settings.output_file, "res_out");
  EXPECT_EQ(LastBuild().settings.library_name, "ResLib");
  EXPECT_EQ(LastBuild().settings.help_file, "ResLib");
  EXPECT_TRUE(LastBuild().settings.write_script);
  EXPECT_FALSE(LastBuild().settings.run_library_maker);
  EXPECT_TRUE(LastBuild().settings.keep_work_folders);
  EXPECT_EQ(LastBuild().settings.log_file, "/earlier.log");  // log box not ticked
  EXPECT_EQ(w_.GetText(StrUserlibHelpFile), "");
}

// Until a build has ended and its result has been shown, whether it is
// between steps, in the eighth of a longer sequence or already ended.
TEST_F(WindowActionsTest, StartButtonsDoNothingWhileABuildRunsOrItsResultIsNotShownYet) {
  ValidTabs();
  WindowActionsConfig config;
  config.launcher.start_userlib = [](Build&) { ++Drivers().userlib_runs; };  // runs until the test ends it
  config.launcher.start_resident = [](Build&) { ++Drivers().resident_starts; };
  ConfigureWindowActions(config);
  w_.SetText(StrUserlibLibName, "Demo");
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ASSERT_EQ(Drivers().userlib_runs, 1);
  Build* running = WindowBuild().get();
  w_.SetText(StrUserlibHelpFile, "");
  w_.AppendLogLine(EdtUserlibLog, "running build's line");
  const auto try_both = [&] {
    // The buttons' own sensitivity aside: a start while a build runs does
    // nothing even when its button is pressed.
    w_.SetEnabled(BtnUserlibStart, true);
    w_.SetEnabled(BtnResidentStart, true);
    OnWidgetEvent(w_, d_, BtnUserlibStart);
    OnWidgetEvent(w_, d_, BtnResidentStart);
  };
  try_both();
  window_test::ReportStep(*running, 2, 7);
  try_both();
  window_test::ReportStep(*running, 7, 9);  // an eighth step is a step, not the end
  ProgressDisplay(w_, d_);
  EXPECT_TRUE(d_.asked.empty());
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibCancel));
  try_both();
  window_test::ReportEnd(*running, 33);  // ended, not shown yet
  try_both();
  EXPECT_EQ(Drivers().userlib_runs, 1);
  EXPECT_EQ(Drivers().resident_starts, 0);
  EXPECT_EQ(WindowBuild().get(), running);  // nothing else was started
  EXPECT_EQ(w_.GetText(StrUserlibHelpFile), "");
  EXPECT_EQ(Log(EdtUserlibLog), std::vector<std::string>{"running build's line"});
  ProgressDisplay(w_, d_);
  ASSERT_EQ(d_.asked.size(), 1u);
  OnWidgetEvent(w_, d_, BtnResidentStart);  // shown: the next one starts
  EXPECT_EQ(Drivers().resident_starts, 1);
}

// --- progress display ----------------------------------------------------

TEST_F(WindowActionsTest, FinishedBuildFillsTheLogViewAndShowsTheResultOnce) {
  ValidTabs();
  w_.SetText(StrUserlibLibName, "Demo");
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(Untimed(Log(EdtUserlibLog)),
            (std::vector<std::string>{"Quillon_Userlib_Step1()", "Step1 > Error > 14"}));
  EXPECT_TRUE(Log(EdtResidentLog).empty());
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].title, "t1");
  EXPECT_EQ(d_.asked[0].text, "t114\nt54:\nno success text");
  EXPECT_EQ(d_.asked[0].icon, MessageIcon::kError);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(Log(EdtUserlibLog).size(), 2u);
}

// The sentences of a failure's detail come from the window's language table
// like the headline above them; one the table lacks is English.
TEST_F(WindowActionsTest, TheDetailOfAFailureIsInTheWindowsLanguage) {
  ValidTabs();
  window_test::WriteLanguageFile("Prefs/Lng_Test.ini", "t");
  qtest::WriteFile("Prefs/Lng_Test.ini",
                   ReplaceAll(qtest::ReadFile("Prefs/Lng_Test.ini"), "NumItems = 330", "NumItems = 500") +
                       "lng444 = t444 %1\n");
  ASSERT_TRUE(LoadLanguageTable("Test", DefaultMissingLanguageHandler()));
  WindowActionsConfig config;
  config.launcher.start_userlib = [](Build& build) {
    window_test::ReportStep(build, 4, 7);
    const std::string member = build.settings.project_dir + "OBJ/A.o";
    const std::string archiver = "/opt/ar";
    SetErrorDetail(build, Sentence(kTextNotTheFileMade, {member}), "", "\n");
    build.error_detail += InBuildLanguage(build, Sentence(kTextArchiverNotStarted, {archiver}));
    window_test::ReportEnd(build, kResultArchiveNotMade);
  };
  ConfigureWindowActions(config);
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ProgressDisplay(w_, d_);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t" + std::to_string(ResultText(kResultArchiveNotMade)) + "\nt54:\nt444 " +
                                  folder_.dir() +
                                  "project/OBJ/A.o\nThe archiver /opt/ar could not be started.");
}

// Build A keeps a log file and succeeds, build B keeps none and fails: the
// view shows B's lines, never A's.
TEST_F(WindowActionsTest, TheLogViewShowsTheBuildThatJustRanWithOrWithoutALogFile) {
  ValidTabs();
  WindowActionsConfig config;
  config.launcher.start_userlib = [](Build& build) {
    window_test::ReportStep(build, 0, 7);
    build.log.Line(build.settings.write_log ? "build A" : "build B", kLogTargetLog, 0);
    if (build.settings.write_log) build.log.lines().push_back("kept for A's log file");
    window_test::ReportEnd(build, build.settings.write_log ? 33 : 15);
  };
  ConfigureWindowActions(config);
  w_.SetText(StrUserlibLibName, "Demo");
  w_.SetState(ChkUserlibLogFile, 1);
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(Untimed(Log(EdtUserlibLog)), std::vector<std::string>{"build A"});
  w_.SetState(ChkUserlibLogFile, 0);
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(Untimed(Log(EdtUserlibLog)), std::vector<std::string>{"build B"});
  ASSERT_EQ(d_.asked.size(), 2u);
  EXPECT_EQ(d_.asked[0].icon, MessageIcon::kInfo);
  EXPECT_EQ(d_.asked[1].text, "t115");
  EXPECT_EQ(d_.asked[1].icon, MessageIcon::kError);
}

// While a build runs: its step in the progress bar, its lines in the log
// view, the controls that could change its settings insensitive; Cancel
// asks it to stop; at its end the controls are as before it.
TEST_F(WindowActionsTest, ARunningBuildShowsItsStepKeepsItsSettingsAndCanBeCancelled) {
  ValidTabs();
  SetTexts({{153, "Step %1: %2"}, {173, "assembling"}});
  BuildMainWindowContents(w_);
  w_.SetEnabled(BtnResidentStart, false);  // as after a failed check
  BuildObserver& told = StartARunningBuild();
  for (int control :
       {BtnUserlibStart, BtnUserlibCheck, BtnUserlibSource, ChkUserlibUnicode, StrUserlibLibName,
        CmbUserlibSubsystem, BtnPathFasm, BtnPathProfileLoad, BtnResidentCheck, BtnUserlibProfileLoad,
        StrPathPBCompiler, StrUserlibSource, StrResidentSource}) {  // typed paths too
    EXPECT_FALSE(w_.IsEnabled(control)) << control;
  }
  for (int control : {BtnUserlibCancel, BtnUserlibProfileSave, CmbLanguage, BtnIdeTools}) {
    EXPECT_TRUE(w_.IsEnabled(control)) << control;
  }
  EXPECT_FALSE(w_.IsEnabled(BtnResidentCancel));

  told.OnStep({3, 7, "assembling objects", kTextStepAssembling});
  told.OnLogLine("line 1");
  ProgressDisplay(w_, d_);
  EXPECT_EQ(w_.GetText(PrgUserlib), "Step 4/7: assembling");
  EXPECT_DOUBLE_EQ(w_.widgets[PrgUserlib].fraction, 3.0 / 7.0);
  EXPECT_EQ(Log(EdtUserlibLog), std::vector<std::string>{"line 1"});
  told.OnLogLine("line 2");
  ProgressDisplay(w_, d_);
  EXPECT_EQ(Log(EdtUserlibLog), (std::vector<std::string>{"line 1", "line 2"}));

  OnWidgetEvent(w_, d_, BtnUserlibCancel);
  EXPECT_TRUE(BuildCancelRequested());
  EXPECT_EQ(w_.GetText(PrgUserlib), "t178");
  EXPECT_FALSE(w_.IsEnabled(BtnUserlibCancel));
  ProgressDisplay(w_, d_);
  EXPECT_EQ(w_.GetText(PrgUserlib), "t178");  // not the step again

  LastBuild().result = kResultInterrupted;
  told.OnEnd(kResultInterrupted);
  ProgressDisplay(w_, d_);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t138");
  EXPECT_EQ(d_.asked[0].icon, MessageIcon::kInfo);
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibStart));
  EXPECT_TRUE(w_.IsEnabled(ChkUserlibUnicode));
  EXPECT_FALSE(w_.IsEnabled(BtnResidentStart));  // a failed check's mark stays
  EXPECT_FALSE(w_.IsEnabled(BtnUserlibCancel));
  // The bar says how the build ended, where it stopped.
  EXPECT_EQ(w_.GetText(PrgUserlib), "t322");
  EXPECT_GT(w_.widgets[PrgUserlib].fraction, 0.0);
  ResetBuildCancel();
}

// A build that waits for another build's lock says so in its progress bar
// (the log's whole sentence as the bar's tooltip) until the wait is over;
// Cancel stays usable meanwhile and ends the build as cancelled.
TEST_F(WindowActionsTest, ABuildWaitingForAnotherShowsAStatusOfItsOwnAndCanBeCancelled) {
  ValidTabs();
  SetTexts({{153, "Step %1: %2"}, {328, "Waiting for %1"}});
  BuildObserver& told = StartARunningBuild();
  const std::string sentence =
      "Waiting for the build of process 4242 to end: it is building in the project folder /p/.";
  told.OnStep({0, 7, "preparation", 0});
  told.OnLogLine(sentence);
  told.OnWaiting(4242, sentence);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(w_.GetText(PrgUserlib), "Waiting for 4242");
  EXPECT_EQ(w_.widgets[PrgUserlib].tooltip, sentence);
  EXPECT_EQ(Log(EdtUserlibLog), std::vector<std::string>{sentence});
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibCancel));
  EXPECT_TRUE(d_.asked.empty());

  // The holder could not be told; then the lock is taken and the step goes on.
  told.OnWaiting(0, "Waiting for another build to end: ...");
  ProgressDisplay(w_, d_);
  EXPECT_EQ(w_.GetText(PrgUserlib), "t329");
  told.OnWaitOver();
  ProgressDisplay(w_, d_);
  EXPECT_EQ(w_.GetText(PrgUserlib), "Step 1/7: preparation");
  EXPECT_EQ(w_.widgets[PrgUserlib].tooltip, "");

  // Waiting again, and cancelled: the bar says it stops, the end says so.
  told.OnWaiting(4242, sentence);
  ProgressDisplay(w_, d_);
  OnWidgetEvent(w_, d_, BtnUserlibCancel);
  EXPECT_TRUE(BuildCancelRequested());
  EXPECT_EQ(w_.GetText(PrgUserlib), "t178");
  window_test::ReportEnd(LastBuild(), kResultInterrupted);
  ProgressDisplay(w_, d_);
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t138");
  EXPECT_EQ(w_.GetText(PrgUserlib), "t322");
  EXPECT_EQ(w_.widgets[PrgUserlib].tooltip, "");
  ResetBuildCancel();
}

int g_wakes = 0;
void CountWake() { ++g_wakes; }

// The build's thread wakes the window once for the news it has not taken
// yet, however many arrive, and again only after the window took them.
TEST_F(WindowActionsTest, ABuildWakesTheWindowOnceForEachBatchOfNews) {
  ValidTabs();
  g_wakes = 0;
  SetWindowWake(&CountWake);
  BuildObserver& told = StartARunningBuild();
  EXPECT_EQ(g_wakes, 0);
  told.OnStep({0, 7, "preparation", 0});
  for (int k = 0; k < 100; ++k) told.OnLogLine("line " + std::to_string(k));
  told.OnStepUnits(1, 2);
  EXPECT_EQ(g_wakes, 1);
  ShowRunningBuild(w_);
  EXPECT_EQ(Log(EdtUserlibLog).size(), 100u);
  told.OnLogLine("line 100");
  told.OnEnd(kResultUserlibBuilt);
  EXPECT_EQ(g_wakes, 2);
  ProgressDisplay(w_, d_);
  EXPECT_EQ(Log(EdtUserlibLog).size(), 101u);
  EXPECT_EQ(d_.asked.size(), 1u);
  SetWindowWake(nullptr);
}

TEST_F(WindowActionsTest, ResultIconsTellSuccessWarningAndFailureApart) {
  struct Case {
    BuildKind kind;
    int32_t code;
    MessageIcon icon;
  };
  constexpr BuildKind kUserlib = BuildKind::kUserLibrary, kResident = BuildKind::kResident;
  const Case cases[] = {
      {kResident, 0, MessageIcon::kInfo},    {kUserlib, 33, MessageIcon::kInfo},
      {kUserlib, 38, MessageIcon::kInfo},    {kResident, 38, MessageIcon::kInfo},
      {kUserlib, 28, MessageIcon::kWarning}, {kUserlib, 32, MessageIcon::kWarning},
      {kUserlib, 0, MessageIcon::kError},    {kResident, 33, MessageIcon::kError},
      {kUserlib, 14, MessageIcon::kError},   {kUserlib, 27, MessageIcon::kError},
      {kUserlib, 37, MessageIcon::kError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResultIcon(c.kind, c.code), c.icon) << static_cast<int>(c.kind) << " " << c.code;
}

TEST_F(WindowActionsTest, ResidentResultGoesToTheResidentViewWithoutDetail) {
  ValidTabs();
  static std::atomic<bool> go{false};
  static std::thread worker;
  go = false;
  WindowActionsConfig config;
  // A build still running when the start button's action returns.
  config.launcher.start_resident = [](Build& build) {
    worker = std::thread([&build] {
      window_test::ReportStep(build, 2, 3);
      build.log.Line("a", kLogTargetLog, 0);
      build.log.Line("b", kLogTargetLog, 0);
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      window_test::ReportEnd(build, 0);
    });
  };
  config.launcher.wait = [] { worker.join(); };
  ConfigureWindowActions(config);
  w_.SetText(StrResidentLibName, "R");
  OnWidgetEvent(w_, d_, BtnResidentStart);
  // Running: the lines arrive, no result yet, the controls are insensitive.
  ASSERT_TRUE(qtest::WaitUntil([&] {
    ProgressDisplay(w_, d_);
    return Log(EdtResidentLog).size() == 2;
  }));
  EXPECT_TRUE(d_.asked.empty());
  EXPECT_FALSE(w_.IsEnabled(BtnUserlibStart));
  EXPECT_TRUE(w_.IsEnabled(BtnResidentCancel));
  go = true;
  ASSERT_TRUE(qtest::WaitUntil([&] {
    ProgressDisplay(w_, d_);
    return !d_.asked.empty();
  }));
  EXPECT_EQ(Untimed(Log(EdtResidentLog)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Log(EdtUserlibLog).empty());
  EXPECT_EQ(d_.asked[0].text, "t100");
  EXPECT_TRUE(w_.IsEnabled(BtnUserlibStart));
  EXPECT_FALSE(w_.IsEnabled(BtnResidentCancel));
}

// --- IDE tools -----------------------------------------------------------

TEST_F(WindowActionsTest, IdeToolsButtonRegistersThisProgram) {
  mkdir(".purebasic", 0700);
  OnWidgetEvent(w_, d_, BtnIdeTools);
  const std::string tools = qtest::ReadFile(".purebasic/tools.prefs");
  EXPECT_NE(tools.find("MenuItemName = t1 - Userlib\n"), std::string::npos);
  EXPECT_NE(tools.find("MenuItemName = t1 - Resident\n"), std::string::npos);
  EXPECT_NE(tools.find("Arguments = /USERLIB \"%FILE\"\n"), std::string::npos);
  // The registered program is this process's own image.
  EXPECT_NE(tools.find("Command = /"), std::string::npos);
  // The IDE sees new entries only after a restart: the user is told.
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t151");
}

TEST_F(WindowActionsTest, JobsListIsStoredAndGoesIntoTheNextBuild) {
  BuildMainWindowContents(w_);
  // A short list, not one item per count.
  EXPECT_EQ(Items(CmbUserlibJobs), (std::vector<std::string>{"t156", "1", "2", "3", "4", "6", "8", "12", "16",
                                                             "24", "32", "48", "64"}));
  EXPECT_EQ(w_.GetSelected(CmbUserlibJobs), 0);  // automatic: one per processor
  w_.SetSelected(CmbUserlibJobs, 6);
  OnWidgetEvent(w_, d_, CmbUserlibJobs);
  EXPECT_NE(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini").find("Jobs = 8\n"), std::string::npos);
  ValidUserlibTab();
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  EXPECT_EQ(LastBuild().settings.jobs, 8);
  // The next start of the window shows what was chosen.
  FakeWindow fresh;
  ASSERT_TRUE(LoadAppPreferences(DefaultMissingLanguageHandler()));
  BuildMainWindowContents(fresh);
  EXPECT_EQ(fresh.GetSelected(CmbUserlibJobs), 6);
  // A count stored by hand that the list lacks gets its own item.
  StoreJobsPreference(5);
  BuildMainWindowContents(fresh);
  EXPECT_EQ(fresh.GetText(CmbUserlibJobs), "5");
  EXPECT_EQ(fresh.GetItemText(CmbUserlibJobs, 5), "5");
}

// Failure is reported in the same way as success, in one dialog, but with text 195 instead of 151.
TEST_F(WindowActionsTest, IdeToolsButtonSaysWhenTheToolListCannotBeWritten) {
  OnWidgetEvent(w_, d_, BtnIdeTools);  // no .purebasic folder: nothing can be written
  ASSERT_EQ(d_.asked.size(), 1u);
  EXPECT_EQ(d_.asked[0].text, "t195");
}

}  // namespace

namespace {

class WindowDailyUseTest : public ::testing::Test {
 protected:
  window_test::WindowFolder folder_;
  FakeWindow w_;
  ScriptedDialogs d_;
};

TEST_F(WindowDailyUseTest, TheChosenSubsystemGoesIntoTheBuildByName) {
  const std::string pb = folder_.ShowUsableTools(w_);
  mkdir((pb + "subsystems").c_str(), 0700);
  mkdir((pb + "subsystems/gtk2").c_str(), 0700);
  ValidateToolPath(w_, StrPathPureBasic);
  ASSERT_EQ(w_.widgets[CmbUserlibSubsystem].items, (std::vector<std::string>{"<t0>", "gtk2"}));
  qtest::WriteFile("Demo.pb", "x");
  w_.SetText(StrUserlibSource, folder_.dir() + "Demo.pb");
  w_.SetText(StrUserlibLibName, "Demo");
  w_.SetText(StrUserlibDirProject, folder_.dir() + "project/");
  w_.SetSelected(CmbUserlibSubsystem, 1);
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  ASSERT_EQ(window_test::Drivers().userlib_runs, 1);
  EXPECT_EQ(WindowBuild()->settings.subsystem, "gtk2");
  // The choice survives the list being filled again from the same folder.
  ValidateToolPath(w_, StrPathPureBasic);
  EXPECT_EQ(w_.GetText(CmbUserlibSubsystem), "gtk2");
  ProgressDisplay(w_, d_);
  w_.SetSelected(CmbUserlibSubsystem, 0);  // "<None>"
  OnWidgetEvent(w_, d_, BtnUserlibStart);
  EXPECT_EQ(WindowBuild()->settings.subsystem, "");
}

TEST_F(WindowDailyUseTest, ToolPathsSetByHandComeBackAtTheNextStart) {
  const std::string pb = folder_.FakeInstallation();
  BuildMainWindowContents(w_);  // the Default profile from the installation
  mkdir("my-ar", 0700);
  qtest::WriteFile("my-ar/ar", "#!/bin/sh\n");
  chmod("my-ar/ar", 0755);
  // Typed into the field (the window reports the edit), not saved in a profile.
  w_.SetText(StrPathObj2Lib, folder_.dir() + "my-ar/ar");
  OnWidgetEvent(w_, d_, StrPathObj2Lib);
  EXPECT_EQ(w_.GetColor(TxtStateObj2Lib), kLampGreen);
  EXPECT_NE(qtest::ReadFile("Prefs/QuillonGUI_Prefs.ini").find("[LastToolPaths]\n"), std::string::npos);

  FakeWindow next;
  BuildMainWindowContents(next);
  EXPECT_EQ(next.GetText(StrPathObj2Lib), folder_.dir() + "my-ar/ar");
  EXPECT_EQ(next.GetText(StrPathPureBasic), pb);
  EXPECT_EQ(next.GetColor(TxtStateObj2Lib), kLampGreen);
}

TEST_F(WindowDailyUseTest, ChoosingThePureBasicFolderFillsTheToolsFoundInIt) {
  const std::string pb = folder_.FakeInstallation();
  const std::string other = folder_.dir() + "other/";
  mkdir(other.c_str(), 0700);
  mkdir((other + "compilers").c_str(), 0700);
  for (const char* tool : {"pbcompiler", "fasm", "pblibrarymaker"}) {
    qtest::WriteFile(other + "compilers/" + tool, "#!/bin/sh\n");
    chmod((other + "compilers/" + tool).c_str(), 0755);
  }
  // A fasm the user chose elsewhere stays; the others follow the folder.
  mkdir("mine", 0700);
  qtest::WriteFile("mine/fasm", "#!/bin/sh\n");
  chmod("mine/fasm", 0755);
  folder_.ShowUsableTools(w_);
  OnWidgetEvent(w_, d_, StrPathPureBasic);  // remembered as the folder shown
  w_.SetText(StrPathFasm, folder_.dir() + "mine/fasm");
  OnWidgetEvent(w_, d_, StrPathFasm);
  d_.path_answers = {other};
  OnWidgetEvent(w_, d_, BtnPathPureBasic);
  EXPECT_EQ(w_.GetText(StrPathPureBasic), other);
  EXPECT_EQ(w_.GetText(StrPathPBCompiler), other + "compilers/pbcompiler");
  EXPECT_EQ(w_.GetText(StrPathLibMaker), other + "compilers/pblibrarymaker");
  EXPECT_EQ(w_.GetText(StrPathFasm), folder_.dir() + "mine/fasm");
  EXPECT_EQ(w_.GetText(StrPathObj2Lib), "/usr/bin/ar");
  for (int lamp = TxtStatePureBasic; lamp <= TxtStateLibMaker; ++lamp)
    EXPECT_EQ(w_.GetColor(lamp), kLampGreen);
  EXPECT_NE(pb, other);
}

TEST_F(WindowDailyUseTest, ATypedSourceFillsTheNamesAsABrowsedOneDoes) {
  w_.SetText(StrUserlibSource, "/src/Net.Tools.pb");
  OnWidgetEvent(w_, d_, StrUserlibSource);
  EXPECT_EQ(w_.GetText(StrUserlibLibName), "Net.Tools");
  EXPECT_EQ(w_.GetText(StrUserlibDirProject), DefaultProjectRoot() + "Net.Tools/");
  EXPECT_EQ(w_.GetText(StrResidentLibName), "");  // the other tab is left alone
  w_.SetText(StrResidentSource, "/src/Res.pbi");
  OnWidgetEvent(w_, d_, StrResidentSource);
  EXPECT_EQ(w_.GetText(StrResidentOutput), "Res");
}

TEST_F(WindowDailyUseTest, LanguagesAreListedByTheirOwnNamesAndChosenByFile) {
  qtest::WriteFile("Prefs/Lng_Other.ini", qtest::ReadFile("Prefs/Lng_Other.ini") +
                                              "lng303 = Fran\xE7"
                                              "ais\n");
  BuildMainWindowContents(w_);
  std::vector<std::string> items = w_.widgets[CmbLanguage].items;
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"Fran\xE7"
                                             "ais",
                                             "Test"}));
  const auto& shown = w_.widgets[CmbLanguage].items;
  w_.SetSelected(CmbLanguage, static_cast<int>(std::find(shown.begin(), shown.end(),
                                                         "Fran\xE7"
                                                         "ais") -
                                               shown.begin()));
  OnWidgetEvent(w_, d_, CmbLanguage);
  EXPECT_EQ(gAppPreferences.Language, "Other");  // the file's name, not the shown one
  EXPECT_EQ(LanguageText(20), "o20");
}

TEST_F(WindowDailyUseTest, TheProgressBarCountsInsideALongStepAndSaysHowTheBuildEnded) {
  StepShown step;
  step.index = 3;
  step.count = 7;
  step.name = "assembling";
  step.name_text = kTextStepAssembling;
  EXPECT_EQ(StepProgressText(step), "t153");  // the language file's text, without placeholders here
  BuildProgress progress;
  progress.OnStep({3, 7, "assembling", kTextStepAssembling});
  progress.OnStepUnits(1200, 4800);
  progress.OnStepUnits(0, 0);  // a checkpoint without a count keeps the count
  const StepShown now = progress.Take().step;
  EXPECT_EQ(now.done, 1200u);
  EXPECT_EQ(now.total, 4800u);
  EXPECT_EQ(StepProgressText(now), "t153 (1200/4800)");
  EXPECT_DOUBLE_EQ(StepFraction(now), (3.0 + 0.25) / 7.0);
  progress.OnStep({4, 7, "archive", kTextStepArchive});  // the next step starts without a count
  EXPECT_EQ(progress.Take().step.total, 0u);

  EXPECT_EQ(EndProgressText(BuildKind::kUserLibrary, kResultUserlibBuilt, now), "t320");
  EXPECT_EQ(EndProgressText(BuildKind::kUserLibrary, kResultInterrupted, now), "t322");
  EXPECT_EQ(EndProgressText(BuildKind::kUserLibrary, kResultCompilerFailed, now), "t321");
}

}  // namespace
