#include "preferences/app_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "preferences/prefs.h"
#include "testing/files.h"

namespace {

using qtest::Exists;
using qtest::ReadFile;
using qtest::ScratchDir;
using qtest::WriteFile;

class AppPrefsTest : public ::testing::Test {
 protected:
  AppPrefsTest() : dir_(/*chdir_into=*/true) {
    mkdir("Prefs", 0700);
    // Each language file says which one was loaded.
    for (const char* lang : {"English", "French", "german"}) {
      WriteFile(std::string("Prefs/Lng_") + lang + ".ini",
                std::string("[Main]\nNumItems = 1\nlng0 = ") + lang + "\n");
    }
    // The options are a global that outlives a test, so values left by the one before must go.
    gAppPreferences = AppPreferences{};
  }
  void TearDown() override { PrefsClose(); }

  bool Load() {
    return LoadAppPreferences({[this](const std::string&, const std::string& text) { shown_.push_back(text); },
                               [this](int status) { exits_.push_back(status); }});
  }

  ScratchDir dir_;
  std::vector<std::string> shown_;
  std::vector<int> exits_;
};

TEST_F(AppPrefsTest, MissingFileIsCreatedWithDefaultsAndEnglishLoads) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(ReadFile(kAppPrefsFile), "[Main]\nAlwaysAskBeforeLoadingProject = 0\nLanguage = English\n");
  EXPECT_EQ(gAppPreferences.AlwaysAskBeforeLoadingProject, 0);
  EXPECT_EQ(gAppPreferences.Language, "English");
  EXPECT_EQ(LanguageText(0), "English");
}

TEST_F(AppPrefsTest, StoredOptionsAreReadAndTheFileLeftAlone) {
  const std::string text = "\r\n[main]\r\n  alwaysaskbeforeloadingproject=1\r\nLANGUAGE=german\r\n";
  WriteFile(kAppPrefsFile, text);
  ASSERT_TRUE(Load());
  EXPECT_EQ(gAppPreferences.AlwaysAskBeforeLoadingProject, 1);
  EXPECT_EQ(gAppPreferences.Language, "german");  // letter case kept for the file name
  EXPECT_EQ(LanguageText(0), "german");
  // Names match whatever their ASCII case, and closing writes only after a change, so the odd
  // layout survives byte for byte.
  EXPECT_EQ(ReadFile(kAppPrefsFile), text);
}

TEST_F(AppPrefsTest, FileWithoutLanguageSelectsFrench) {
  WriteFile(kAppPrefsFile, "[Main]\nAlwaysAskBeforeLoadingProject = 1\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(gAppPreferences.Language, "French");
  EXPECT_EQ(LanguageText(0), "French");
}

TEST_F(AppPrefsTest, UnusablePrefsPathFallsBackToEnglish) {
  ASSERT_EQ(mkdir(kAppPrefsFile, 0700), 0);  // a directory can be neither created nor read
  // A stale 7 shows that the fallback really assigns 0.
  gAppPreferences.AlwaysAskBeforeLoadingProject = 7;
  ASSERT_TRUE(Load());
  EXPECT_EQ(gAppPreferences.AlwaysAskBeforeLoadingProject, 0);
  EXPECT_EQ(gAppPreferences.Language, "English");
  EXPECT_EQ(LanguageText(0), "English");
  EXPECT_TRUE(shown_.empty());
}

TEST_F(AppPrefsTest, MissingLanguageFileEndsWithStatusZero) {
  WriteFile(kAppPrefsFile, "[Main]\nLanguage = Elvish\n");
  EXPECT_FALSE(Load());
  EXPECT_EQ(shown_, std::vector<std::string>{"Criticial Error : No language file"});
  EXPECT_EQ(exits_, std::vector<int>{0});
  // The failed open keeps its path, but closing without a change writes nothing, so no empty
  // language file appears.
  EXPECT_FALSE(Exists("Prefs/Lng_Elvish.ini"));
}

TEST_F(AppPrefsTest, JobsOptionIsReadAndStored) {
  struct Case {
    const char* file;
    int32_t jobs;
  } cases[] = {
      {"[Main]\nLanguage = English\n", 0},           // no key: one run per processor
      {"[Main]\nLanguage = English\nJobs = 6\n", 6},
      {"[Main]\nLanguage = English\nJobs = -3\n", 0},
  };
  for (const Case& c : cases) {
    WriteFile(kAppPrefsFile, c.file);
    // No case expects 99, so a load that skipped the option would show.
    gAppPreferences.Jobs = 99;
    ASSERT_TRUE(Load());
    EXPECT_EQ(gAppPreferences.Jobs, c.jobs) << c.file;
  }
  StoreJobsPreference(4);
  EXPECT_EQ(gAppPreferences.Jobs, 4);
  // The file still holds "Jobs = -3" from the last case; the write replaces that value in place,
  // adding no second key.
  EXPECT_EQ(ReadFile(kAppPrefsFile), "[Main]\nLanguage = English\nJobs = 4\n");
  // Cleared in memory, so the 4 below can come only from the file.
  gAppPreferences.Jobs = 0;
  ASSERT_TRUE(Load());
  EXPECT_EQ(gAppPreferences.Jobs, 4);
}

}  // namespace
