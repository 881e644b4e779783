#include "preferences/prefs_location.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text_ids.h"
#include "testing/files.h"

namespace {

using qtest::ReadFile;
using qtest::WriteFile;

class PrefsLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    char cwd[PATH_MAX];
    old_cwd_ = getcwd(cwd, sizeof(cwd));
    const char* home = getenv("HOME");
    old_home_ = home ? home : "";
    const char* xdg = getenv("XDG_CONFIG_HOME");
    had_xdg_ = xdg != nullptr;
    old_xdg_ = xdg ? xdg : "";
  }
  void TearDown() override {
    chdir(old_cwd_.c_str());
    setenv("HOME", old_home_.c_str(), 1);
    if (had_xdg_)
      setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  qtest::ScratchDir scratch_{"quillon_prefsloc"};
  std::string dir_, old_cwd_, old_home_, old_xdg_;
  bool had_xdg_ = false;
};

TEST_F(PrefsLocationTest, WorkingDirectoryWinsOnlyWhenItsPrefsAreQuillons) {
  // The IDE starts the program in the source's folder, whose Prefs/ may be
  // the user's own project's.
  const struct {
    const char* file;  // put into work/Prefs/ ("" for an empty folder)
    bool taken;
  } cases[] = {
      {"QuillonGUI_Prefs.ini", true},
      {"Lng_English.ini", true},
      {"", false},
      {"Project.ini", false},
      {"Lng_.ini", false},
  };
  // Gives the cases that are not taken a known place to fall back to. The program's own folder is
  // tried before it, so the expected result also relies on the test program having no Quillon
  // Prefs/ beside it.
  setenv("XDG_CONFIG_HOME", (dir_ + "xdg").c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from a fresh folder; a file left from an earlier case could make a later
    // one count as Quillon's.
    system(("rm -rf '" + dir_ + "work'").c_str());
    mkdir((dir_ + "work").c_str(), 0700);
    mkdir((dir_ + "work/Prefs").c_str(), 0700);
    if (c.file[0] != '\0') WriteFile(dir_ + "work/Prefs/" + c.file, "[Main]\n");
    ASSERT_EQ(chdir((dir_ + "work").c_str()), 0);
    EXPECT_EQ(ChoosePrefsBase(), c.taken ? dir_ + "work/" : dir_ + "xdg/quillon/");
    // The user's project folder gets nothing of Quillon's.
    if (!c.taken) {
      struct stat st;
      EXPECT_NE(stat((dir_ + "work/Prefs/QuillonGUI_Prefs.ini").c_str(), &st), 0);
    }
    // Steps out of work/ because the next round deletes it.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
}

TEST_F(PrefsLocationTest, APrefsFolderSomeoneElseControlsIsPassedOverAndSaysWhy) {
  // Each case spoils the working directory's Prefs/ in one way; the user's
  // config folder is then taken and the passed-over folder is named.
  const bool root = geteuid() == 0;
  const std::string prefs = dir_ + "work/Prefs/";
  struct Case {
    const char* what;
    bool needs_root;
    std::function<bool()> spoil;
    const char* says;
  };
  const Case cases[] = {
      {"others may write in the folder", false, [&] { return chmod(prefs.c_str(), 0777) == 0; },
       "Other users may write in the preferences folder "},
      {"an ACL lets another user write in the folder", false,
       [&] { return qtest::GrantByAcl(prefs, ACL_USER, qtest::kUnprivilegedId); },
       "the user nobody (uid 65534) through an ACL entry"},
      {"others may write a file in it", false,
       [&] { return chmod((prefs + "QuillonGUI_Prefs.ini").c_str(), 0666) == 0; },
       "Other users may write in the preferences file "},
      {"a file in it leads into a folder others may write", false,
       [&] {
         return mkdir((dir_ + "open").c_str(), 0777) == 0 && chmod((dir_ + "open").c_str(), 0777) == 0 &&
                symlink((dir_ + "open/Profile_Default.ini").c_str(),
                        (prefs + "Profile_Default.ini").c_str()) == 0 &&
                (WriteFile(dir_ + "open/Profile_Default.ini", "[PATH]\n"), true);
       },
       "Other users may write in the folder of a preferences file "},
      {"the folder belongs to another user", true,
       [&] { return chown(prefs.c_str(), qtest::kUnprivilegedId, qtest::kUnprivilegedId) == 0; },
       "The preferences folder "},
      {"a file in it belongs to another user", true,
       [&] {
         WriteFile(prefs + "Profile_Default.ini", "[PATH]\n");
         return chown((prefs + "Profile_Default.ini").c_str(), qtest::kUnprivilegedId,
                      qtest::kUnprivilegedId) == 0;
       },
       "belongs to nobody"},
  };
  setenv("XDG_CONFIG_HOME", (dir_ + "xdg").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    system(("rm -rf '" + dir_ + "work' '" + dir_ + "open'").c_str());
    ASSERT_EQ(mkdir((dir_ + "work").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(prefs.c_str(), 0700), 0);
    WriteFile(prefs + "QuillonGUI_Prefs.ini", "[Main]\n");
    ASSERT_EQ(chmod((prefs + "QuillonGUI_Prefs.ini").c_str(), 0600), 0);
    ASSERT_EQ(chdir((dir_ + "work").c_str()), 0);
    std::vector<PassedOverPrefs> passed;
    EXPECT_EQ(ChoosePrefsBase(&passed), dir_ + "work/");  // unspoilt, it is taken
    EXPECT_TRUE(passed.empty());
    ASSERT_TRUE(c.spoil());
    EXPECT_EQ(ChoosePrefsBase(&passed), dir_ + "xdg/quillon/");
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].folder, prefs);
    const std::string reason = InEnglish(passed[0].reason);
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    // A language without the reason's texts words it in English.
    const TextLookup texts = [](int id) { return id == kTextPrefsPassedOver ? "[%1] %2" : ""; };
    EXPECT_EQ(PassedOverLine(passed[0], texts), "[" + prefs + "] " + reason);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
}

TEST_F(PrefsLocationTest, OtherwiseTheUsersConfigFolderIsCreated) {
  mkdir((dir_ + "elsewhere").c_str(), 0700);
  ASSERT_EQ(chdir((dir_ + "elsewhere").c_str()), 0);
  // HOME is consulted only when XDG_CONFIG_HOME gives no absolute path, so it has to be unset
  // here.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", (dir_ + "home").c_str(), 1);
  mkdir((dir_ + "home").c_str(), 0700);
  const std::string base = ChoosePrefsBase();
  EXPECT_EQ(base, dir_ + "home/.config/quillon/");
  struct stat st;
  EXPECT_EQ(stat((base + "Prefs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // HOME is still set at this point, so the second result shows that XDG_CONFIG_HOME takes
  // precedence.
  setenv("XDG_CONFIG_HOME", (dir_ + "xdg").c_str(), 1);
  EXPECT_EQ(ChoosePrefsBase(), dir_ + "xdg/quillon/");
}

TEST_F(PrefsLocationTest, SeedingCopiesOnlyMissingLanguageFiles) {
  mkdir((dir_ + "from").c_str(), 0700);
  mkdir((dir_ + "to").c_str(), 0700);
  WriteFile(dir_ + "from/Lng_English.ini", "[Main]\nNumItems = 1\n");
  WriteFile(dir_ + "from/Lng_French.ini", "[Main]\n");
  WriteFile(dir_ + "from/QuillonGUI_Prefs.ini", "[Main]\n");
  // The content differs from the shipped file's, so an overwrite would show.
  WriteFile(dir_ + "to/Lng_French.ini", "mine");
  SeedLanguageFiles(dir_ + "from/", dir_ + "to/");
  EXPECT_EQ(ReadFile(dir_ + "to/Lng_English.ini"), "[Main]\nNumItems = 1\n");
  EXPECT_EQ(ReadFile(dir_ + "to/Lng_French.ini"), "mine");  // the user's copy is kept
  struct stat st;
  EXPECT_NE(stat((dir_ + "to/QuillonGUI_Prefs.ini").c_str(), &st), 0);
}

}  // namespace
