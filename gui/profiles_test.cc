#include "gui/profiles.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/window_build.h"
#include "gui/fake_window.h"
#include "preferences/language.h"
#include "gui/widget_table.h"
#include "testing/files.h"

namespace {

using qtest::ReadFile;
using qtest::WriteFile;

// Each test works in its own folder with a Prefs/ and a small language file,
// and with PATH and PUREBASIC_HOME chosen so that the installation lookup
// finds what the test wants.
class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build of an earlier test would give the path profiles its defaults.
    WindowBuild().reset();
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    char cwd[PATH_MAX];
    old_cwd_ = getcwd(cwd, sizeof(cwd));
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    const char* home = getenv("PUREBASIC_HOME");
    had_home_ = home != nullptr;
    old_home_ = home ? home : "";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mkdir("Prefs", 0700);
    WriteFile("Prefs/Lng_Test.ini",
              "[Main]\nNumItems = 330\nlng0 = None\nlng1 = Quillon\nlng33 = Overwrite %1?\n"
              "lng41 = Load the profile?\nlng42 = Profile name:\nlng317 = Profile %1 is selected\n"
              "lng318 = Replace\nlng319 = Save as new\n");
    ASSERT_TRUE(LoadLanguageTable("Test", DefaultMissingLanguageHandler()));
    // No pbcompiler on this PATH, no PUREBASIC_HOME: no installation found.
    mkdir("bin", 0700);
    setenv("PATH", (dir_ + "bin:/usr/bin:/bin").c_str(), 1);
    unsetenv("PUREBASIC_HOME");
  }
  void TearDown() override {
    chdir(old_cwd_.c_str());
    setenv("PATH", old_path_.c_str(), 1);
    if (had_home_)
      setenv("PUREBASIC_HOME", old_home_.c_str(), 1);
    else
      unsetenv("PUREBASIC_HOME");
  }
  void FakeInstallation() {
    mkdir("pb", 0700);
    mkdir("pb/compilers", 0700);
    WriteFile("pb/compilers/pbcompiler", "#!/bin/sh\n");
    chmod("pb/compilers/pbcompiler", 0755);
    setenv("PATH", (dir_ + "pb/compilers:/usr/bin:/bin").c_str(), 1);
  }
  std::vector<std::string> Items(int list) { return window_.widgets[list].items; }

  qtest::ScratchDir scratch_{"quillon_profiles"};
  std::string dir_, old_cwd_, old_path_, old_home_;
  bool had_home_ = false;
  FakeWindow window_;
  ScriptedDialogs dialogs_;
};

// With no profile file present, filling the list takes the branch that writes, adds, selects and
// loads "Default".
TEST_F(ProfilesTest, FirstStartWritesDefaultProfileFromFoundInstallation) {
  FakeInstallation();
  FillPathProfiles(window_);
  EXPECT_EQ(Items(CmbPathProfiles), (std::vector<std::string>{"<None>", "Default"}));
  EXPECT_EQ(window_.GetSelected(CmbPathProfiles), 1);
  const std::string h = dir_ + "pb/";
  // The Fasm and LibMaker paths are expected although the fake installation holds only pbcompiler:
  // they are built from the home folder, not searched for.
  EXPECT_EQ(ReadFile("Prefs/Profile_Default.ini"),
            "[PATH]\nPureBasic = " + h + "\nPBCompiler = " + h + "compilers/pbcompiler\nPBFasm = " + h +
                "compilers/fasm\nPBObj2Lib = /usr/bin/ar\nPBLibMaker = " + h + "compilers/pblibrarymaker\n");
  EXPECT_EQ(window_.GetText(StrPathPureBasic), h);
  EXPECT_EQ(window_.GetText(StrPathLibMaker), h + "compilers/pblibrarymaker");
}

// Without an installation no default is written, so nothing is selected or loaded and no profile
// file appears.
TEST_F(ProfilesTest, FirstStartWithoutInstallationLeavesFieldsEmpty) {
  FillPathProfiles(window_);
  EXPECT_EQ(Items(CmbPathProfiles), std::vector<std::string>{"<None>"});
  EXPECT_EQ(window_.GetText(StrPathPureBasic), "");
  struct stat st;
  EXPECT_NE(stat("Prefs/Profile_Default.ini", &st), 0);
}

TEST_F(ProfilesTest, PrefixesInEitherCaseAreListedAndTheFirstIsLoaded) {
  WriteFile("Prefs/Profile_Work.ini", "[PATH]\nPureBasic = /opt/work/\n");
  WriteFile("Prefs/profile_home.ini", "[PATH]\nPureBasic = /opt/home/\n");
  // Right prefix but wrong ending; the language file below has the right ending but the wrong
  // prefix. Neither may be listed.
  WriteFile("Prefs/Profile_notes.txt", "x");
  WriteFile("Prefs/Lng_English.ini", "[Main]\n");
  FillPathProfiles(window_);
  std::vector<std::string> items = Items(CmbPathProfiles);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "<None>");
  std::vector<std::string> names(items.begin() + 1, items.end());
  // The order of a directory listing is not fixed, so a sorted copy is compared. Capitals sort
  // before small letters, which puts "Work" ahead of "home".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Work", "home"}));
  // Uses the unsorted list, because the profile that gets loaded is the one the window shows at
  // index 1.
  EXPECT_EQ(window_.GetText(StrPathPureBasic), items[1] == "Work" ? "/opt/work/" : "/opt/home/");
  // Defaults below the installation stay empty until a build fills it.
  EXPECT_EQ(window_.GetText(StrPathPBCompiler), "");
  EXPECT_EQ(window_.GetText(StrPathObj2Lib), "");
}

TEST_F(ProfilesTest, LoadAsksFirstWhenTheBoxIsTickedAndValidates) {
  WriteFile("Prefs/Profile_Work.ini", "[PATH]\nPureBasic = /opt/work/\nPBObj2Lib = /usr/bin/ar\n");
  FillPathProfiles(window_);
  // A value found in no file, so the test can tell a refused load from one that went through.
  window_.SetText(StrPathPureBasic, "changed");
  window_.SetState(ChkAlwaysAsk, 1);
  std::vector<int> validated;
  auto validate = [&](WindowModel&, int field) { validated.push_back(field); };
  dialogs_.yes_no_answers = {false};
  OnProfileButton(window_, dialogs_, BtnPathProfileLoad, validate);
  EXPECT_EQ(window_.GetText(StrPathPureBasic), "changed");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Quillon");
  EXPECT_EQ(dialogs_.asked[0].text, "Load the profile?");
  // A refusal must return before validation too, as the shown paths have not changed.
  EXPECT_TRUE(validated.empty());
  dialogs_.yes_no_answers = {true};
  OnProfileButton(window_, dialogs_, BtnPathProfileLoad, validate);
  EXPECT_EQ(window_.GetText(StrPathPureBasic), "/opt/work/");
  // These are the path fields from StrPathPureBasic to StrPathLibMaker, each validated once and in
  // order.
  EXPECT_EQ(validated, (std::vector<int>{58, 59, 60, 61, 62}));
}

TEST_F(ProfilesTest, SavingWithAProfileSelectedReplacesItOrSavesUnderANewName) {
  WriteFile("Prefs/Profile_Work.ini", "; mine\n[PATH]\nPureBasic = /old/\nExtra = 1\n");
  FillPathProfiles(window_);
  window_.SetText(StrPathPureBasic, "/new/");
  window_.SetText(StrPathPBCompiler, "/new/compilers/pbcompiler");
  // Cancel: nothing is written.
  dialogs_.choice_answers = {-1};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_EQ(ReadFile("Prefs/Profile_Work.ini"), "; mine\n[PATH]\nPureBasic = /old/\nExtra = 1\n");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].kind, "choice");
  EXPECT_EQ(dialogs_.asked[0].text, "Profile \"Work\" is selected");
  EXPECT_EQ(dialogs_.asked[0].extra, "Replace|Save as new");
  // Replace: the whole file is written again.
  dialogs_.choice_answers = {0};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_EQ(ReadFile("Prefs/Profile_Work.ini"),
            "[PATH]\nPureBasic = /new/\nPBCompiler = /new/compilers/pbcompiler\nPBFasm = \n"
            "PBObj2Lib = \nPBLibMaker = \n");
  // A new name: the profile appears in the list at once and is selected.
  dialogs_.choice_answers = {1};
  dialogs_.input_answers = {"Home"};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_NE(ReadFile("Prefs/Profile_Home.ini").find("PureBasic = /new/\n"), std::string::npos);
  EXPECT_EQ(Items(CmbPathProfiles), (std::vector<std::string>{"<None>", "Work", "Home"}));
  EXPECT_EQ(window_.GetSelected(CmbPathProfiles), 2);
  // A new name that is taken asks before it replaces.
  dialogs_.asked.clear();
  dialogs_.choice_answers = {1};
  dialogs_.input_answers = {"Work"};
  dialogs_.yes_no_answers = {false};
  window_.SetText(StrPathPureBasic, "/third/");
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  ASSERT_EQ(dialogs_.asked.size(), 3u);
  EXPECT_EQ(dialogs_.asked[2].text, "Overwrite \"Work\"?");
  EXPECT_EQ(ReadFile("Prefs/Profile_Work.ini").find("/third/"), std::string::npos);
  EXPECT_EQ(window_.GetSelected(CmbPathProfiles), 2);
}

TEST_F(ProfilesTest, TheProfileUsedLastIsSelectedAtTheNextStart) {
  WriteFile("Prefs/Profile_A.ini", "[PATH]\nPureBasic = /a/\n");
  WriteFile("Prefs/Profile_B.ini", "[PATH]\nPureBasic = /b/\n");
  WriteFile("Prefs/QuillonGUI_ProfilesUserLib.ini", "[One]\nLibName = One\n[Two]\nLibName = Two\n");
  FillPathProfiles(window_);
  FillBuildProfiles(window_, BuildProfileKind::kUserlib);
  EXPECT_EQ(window_.GetSelected(CmbUserlibProfiles), -1);  // none used yet
  const int b = window_.GetItemText(CmbPathProfiles, 1) == "B" ? 1 : 2;
  window_.SetSelected(CmbPathProfiles, b);
  OnProfileButton(window_, dialogs_, BtnPathProfileLoad, nullptr);
  window_.SetSelected(CmbUserlibProfiles, 2);
  OnProfileButton(window_, dialogs_, BtnUserlibProfileLoad, nullptr);

  FakeWindow next;
  FillPathProfiles(next);
  FillBuildProfiles(next, BuildProfileKind::kUserlib);
  EXPECT_EQ(next.GetText(CmbPathProfiles), "B");
  EXPECT_EQ(next.GetText(StrPathPureBasic), "/b/");
  EXPECT_EQ(next.GetText(CmbUserlibProfiles), "Two");
  EXPECT_EQ(next.GetText(StrUserlibLibName), "Two");
}

TEST_F(ProfilesTest, SavingUnderItemZeroPromptsForAName) {
  FillPathProfiles(window_);
  window_.SetSelected(CmbPathProfiles, 0);
  window_.SetText(StrPathPureBasic, "/pb/");
  dialogs_.input_answers = {"Mine"};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_EQ(dialogs_.asked.back().kind, "input");
  EXPECT_EQ(dialogs_.asked.back().text, "Profile name:");
  EXPECT_NE(ReadFile("Prefs/Profile_Mine.ini").find("PureBasic = /pb/\n"), std::string::npos);
  EXPECT_EQ(Items(CmbPathProfiles), (std::vector<std::string>{"<None>", "Mine"}));
  EXPECT_EQ(window_.GetSelected(CmbPathProfiles), 1);
  // Cancel in the name prompt (an empty name) saves nothing.
  window_.SetSelected(CmbPathProfiles, 0);
  dialogs_.input_answers = {""};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_EQ(Items(CmbPathProfiles).size(), 2u);
}

// Saves a second profile beside an existing one and reads it back in a new window. Log file ticked
// and batch file unticked must give Batch = 1 and Log = 0; giving the two boxes different states
// is what makes a mix-up visible.
TEST_F(ProfilesTest, BuildProfileKeysSwapBatchAndLogAndRoundTrip) {
  WriteFile("Prefs/QuillonGUI_ProfilesUserLib.ini", "[First]\nLibName = One\n");
  FillBuildProfiles(window_, BuildProfileKind::kUserlib);
  EXPECT_EQ(Items(CmbUserlibProfiles), (std::vector<std::string>{"<None>", "First"}));
  EXPECT_EQ(window_.GetSelected(CmbUserlibProfiles), -1);
  window_.SetText(StrUserlibSource, "/src/Demo.pb");
  window_.SetState(ChkUserlibLogFile, 1);   // stored as "Batch"
  window_.SetState(ChkUserlibBatFile, 0);   // stored as "Log"
  window_.SetState(ChkUserlibDontKeepSrcFiles, 1);
  window_.SetText(StrUserlibLibName, "Demo");
  window_.SetSelected(CmbUserlibProfiles, 0);
  dialogs_.input_answers = {"Second"};
  OnProfileButton(window_, dialogs_, BtnUserlibProfileSave, nullptr);
  EXPECT_EQ(dialogs_.asked.back().extra, "Demo");  // the library name is proposed
  // The group [First] stays untouched and the new one follows it. The keys come in the file's own
  // order, which differs from the row order of the widget table in profiles.cc.
  EXPECT_EQ(ReadFile("Prefs/QuillonGUI_ProfilesUserLib.ini"),
            "[First]\nLibName = One\n[Second]\nSource = /src/Demo.pb\nUnicode = 0\nThreadsafe = 0\n"
            "Batch = 1\nLog = 0\nDontBuildLib = 0\nDontKeepSrcFiles = 1\nLibName = Demo\n"
            "DirProject = \nHelpFile = \n");
  FakeWindow fresh;
  FillBuildProfiles(fresh, BuildProfileKind::kUserlib);
  // Index 0 is "<None>" and 1 is "First", so the profile just saved is at 2.
  fresh.SetSelected(CmbUserlibProfiles, 2);
  OnProfileButton(fresh, dialogs_, BtnUserlibProfileLoad, nullptr);
  EXPECT_EQ(fresh.GetState(ChkUserlibLogFile), 1);
  EXPECT_EQ(fresh.GetState(ChkUserlibBatFile), 0);
  EXPECT_EQ(fresh.GetState(ChkUserlibDontKeepSrcFiles), 1);
  EXPECT_EQ(fresh.GetText(StrUserlibSource), "/src/Demo.pb");
}

TEST_F(ProfilesTest, SavingUnderAnExistingNameUpdatesItInPlace) {
  WriteFile("Prefs/QuillonGUI_ProfilesResident.ini",
       "[A]\nSource = /a.pb\n[B]\nSource = /b.pb\nOutputFile = b.res\n[C]\n");
  FillBuildProfiles(window_, BuildProfileKind::kResident);
  window_.SetSelected(CmbResidentProfiles, 2);
  window_.SetText(StrResidentSource, "/new.pb");
  window_.SetText(StrResidentOutput, "new.res");
  dialogs_.choice_answers = {0};  // replace
  OnProfileButton(window_, dialogs_, BtnResidentProfileSave, nullptr);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].kind, "choice");
  EXPECT_EQ(ReadFile("Prefs/QuillonGUI_ProfilesResident.ini"),
            "[A]\nSource = /a.pb\n[B]\nSource = /new.pb\nOutputFile = new.res\nUnicode = 0\n"
            "Threadsafe = 0\nBatch = 0\nLog = 0\nLibName = \nDirProject = \n[C]\n");
}

TEST_F(ProfilesTest, ResidentProfileWithoutOutputFileEmptiesTheField) {
  WriteFile("Prefs/QuillonGUI_ProfilesResident.ini", "[R]\nSource = /r.pb\nUnicode = 7\n");
  FillBuildProfiles(window_, BuildProfileKind::kResident);
  // A leftover value that must be cleared, since the profile has no OutputFile key.
  window_.SetText(StrResidentOutput, "old.res");
  window_.SetSelected(CmbResidentProfiles, 1);
  OnProfileButton(window_, dialogs_, BtnResidentProfileLoad, nullptr);
  EXPECT_EQ(window_.GetText(StrResidentOutput), "");
  EXPECT_EQ(window_.GetState(ChkResidentUnicode), 1);  // any non-zero number ticks
  // Item 0 selected: nothing is loaded.
  window_.SetText(StrResidentSource, "kept");
  window_.SetSelected(CmbResidentProfiles, 0);
  OnProfileButton(window_, dialogs_, BtnResidentProfileLoad, nullptr);
  EXPECT_EQ(window_.GetText(StrResidentSource), "kept");
}

// A fresh installation has neither build-profile file: the first profile
// saved creates it, in the layout of the other profile files, and the
// profile comes back after a restart. The lists start without a selection,
// which saves under a new name as "<None>" does.
TEST_F(ProfilesTest, MissingBuildProfileFileIsCreatedByTheFirstSave) {
  // One row per build kind: the widgets to use, the file expected and its exact content. The name
  // proposed differs, because only a user library offers its library name.
  struct Case {
    BuildProfileKind kind;
    int list, save, load, name_field, box;
    const char* file;
    const char* proposal;
    const char* content;
  };
  const Case cases[] = {
      {BuildProfileKind::kUserlib, CmbUserlibProfiles, BtnUserlibProfileSave, BtnUserlibProfileLoad,
       StrUserlibLibName, ChkUserlibUnicode, "Prefs/QuillonGUI_ProfilesUserLib.ini", "Demo",
       "[New]\nSource = \nUnicode = 1\nThreadsafe = 0\nBatch = 0\nLog = 0\nDontBuildLib = 0\n"
       "DontKeepSrcFiles = 0\nLibName = Demo\nDirProject = \nHelpFile = \n"},
      {BuildProfileKind::kResident, CmbResidentProfiles, BtnResidentProfileSave, BtnResidentProfileLoad,
       StrResidentLibName, ChkResidentUnicode, "Prefs/QuillonGUI_ProfilesResident.ini", "",
       "[New]\nSource = \nUnicode = 1\nThreadsafe = 0\nBatch = 0\nLog = 0\nLibName = Demo\n"
       "OutputFile = \nDirProject = \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A window and dialogs of its own for each case, so no selection or recorded question carries
    // over from the other kind.
    FakeWindow window;
    ScriptedDialogs dialogs;
    FillBuildProfiles(window, c.kind);
    EXPECT_EQ(window.widgets[c.list].items, std::vector<std::string>{"<None>"});
    ASSERT_EQ(window.GetSelected(c.list), -1);  // as at start
    window.SetText(c.name_field, "Demo");
    window.SetState(c.box, 1);
    dialogs.input_answers = {"New"};
    OnProfileButton(window, dialogs, c.save, nullptr);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, "input");
    EXPECT_EQ(dialogs.asked[0].text, "Profile name:");
    EXPECT_EQ(dialogs.asked[0].extra, c.proposal);
    EXPECT_EQ(ReadFile(c.file), c.content);
    // No temporary file of the atomic write is left beside it.
    int entries = 0;
    // Counts names that begin with a dot and are longer than two characters, which leaves out "."
    // and "..". A leftover without a leading dot would not be counted.
    if (DIR* d = opendir("Prefs")) {
      while (dirent* e = readdir(d)) entries += e->d_name[0] == '.' && strlen(e->d_name) > 2;
      closedir(d);
    }
    EXPECT_EQ(entries, 0);

    FakeWindow restarted;
    FillBuildProfiles(restarted, c.kind);
    EXPECT_EQ(restarted.widgets[c.list].items, (std::vector<std::string>{"<None>", "New"}));
    restarted.SetSelected(c.list, 1);
    OnProfileButton(restarted, dialogs, c.load, nullptr);
    EXPECT_EQ(restarted.GetText(c.name_field), "Demo");
    EXPECT_EQ(restarted.GetState(c.box), 1);
  }
}

TEST_F(ProfilesTest, SaveWithNothingSelectedAsksForANameOrSavesNothingWhenClosed) {
  // The path list without any profile (no installation found) and a build
  // list: neither has a selection; closing the prompt saves nothing.
  FillPathProfiles(window_);
  FillBuildProfiles(window_, BuildProfileKind::kResident);
  ASSERT_EQ(window_.GetSelected(CmbPathProfiles), -1);
  window_.SetText(StrPathPureBasic, "/pb/");
  // Two prompts are expected: the path save gets "Mine", and the build save gets the empty text
  // that stands for a closed prompt.
  dialogs_.input_answers = {"Mine", ""};
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  EXPECT_NE(ReadFile("Prefs/Profile_Mine.ini").find("PureBasic = /pb/\n"), std::string::npos);
  OnProfileButton(window_, dialogs_, BtnResidentProfileSave, nullptr);
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_EQ(dialogs_.asked[0].kind, "input");
  EXPECT_EQ(dialogs_.asked[1].kind, "input");
  struct stat st;
  // stat must fail: a cancelled save may not even create an empty file.
  EXPECT_NE(stat("Prefs/QuillonGUI_ProfilesResident.ini", &st), 0);
}

TEST_F(ProfilesTest, QuestionsThatReplaceWhatTheUserHasShowAWarning) {
  WriteFile("Prefs/Profile_Work.ini", "[PATH]\nPureBasic = /opt/work/\n");
  FillPathProfiles(window_);
  window_.SetState(ChkAlwaysAsk, 1);
  OnProfileButton(window_, dialogs_, BtnPathProfileLoad, nullptr);
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_EQ(dialogs_.asked[0].kind, "yesno");
  EXPECT_EQ(dialogs_.asked[1].kind, "choice");
  for (const ScriptedDialogs::Asked& a : dialogs_.asked) EXPECT_EQ(a.icon, MessageIcon::kWarning);
}

TEST_F(ProfilesTest, ALanguageFileWithoutTheNewTextsStillNamesTheChoices) {
  WriteFile("Prefs/Lng_Old.ini", "[Main]\nNumItems = 50\nlng0 = None\nlng1 = Quillon\n");
  ASSERT_TRUE(LoadLanguageTable("Old", DefaultMissingLanguageHandler()));
  WriteFile("Prefs/Profile_Work.ini", "[PATH]\nPureBasic = /old/\n");
  FillPathProfiles(window_);
  OnProfileButton(window_, dialogs_, BtnPathProfileSave, nullptr);
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].extra, "Replace|Save under a new name");
  // The question as the English file words it.
  EXPECT_EQ(
      dialogs_.asked[0].text,
      "The profile \"Work\" is selected. Replace it with the current settings, or save them under a new "
      "name?");
}

}  // namespace
