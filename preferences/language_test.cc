#include "preferences/language.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/other_writers.h"
#include "core/project_folder.h"
#include "core/result_codes.h"
#include "core/sentence.h"
#include "core/text_ids.h"
#include "preferences/prefs.h"
#include "preferences/prefs_location.h"
#include "testing/files.h"

namespace {

using qtest::ReadFile;
using qtest::ScratchDir;
using qtest::WriteFile;

// Records what the missing-language path did instead of ending the test.
struct RecordingHandler {
  std::vector<std::string> shown;
  std::vector<int> exits;
  // The callbacks hold a pointer to this recorder, so it must outlive the load they are passed to.
  MissingLanguageHandler handler() {
    return {[this](const std::string& title, const std::string& text) {
              shown.push_back(title + "|" + text);
            },
            [this](int status) { exits.push_back(status); }};
  }
};

class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() : dir_(/*chdir_into=*/true) { mkdir("Prefs", 0700); }
  void TearDown() override { PrefsClose(); }
  bool Load(const std::string& language, const std::string& text) {
    WriteFile(LanguageFilePath(language), text);
    return LoadLanguageTable(language, recorder_.handler());
  }
  ScratchDir dir_;
  RecordingHandler recorder_;
};

TEST_F(LanguageTest, NumItemsBoundsTheTable) {
  // The made-up language name matters: a shipped file of the same name would fill the gaps this
  // test expects. NumItems = 3 reads lng0 to lng2 and adds one empty entry, which gives four.
  ASSERT_TRUE(Load("Three", "[Main]\nNumItems = 3\nlng0 = zero\nlng2 =  two \nlng3 = ignored\n"));
  EXPECT_EQ(LanguageTextCount(), 4);
  EXPECT_EQ(LanguageText(0), "zero");
  EXPECT_EQ(LanguageText(1), "");  // missing key
  EXPECT_EQ(LanguageText(2), "two");
  EXPECT_EQ(LanguageText(3), "");  // the closing entry, never read from the file
  EXPECT_TRUE(recorder_.shown.empty());
}

TEST_F(LanguageTest, TextsAnOlderCopyLacksComeFromTheShippedFile) {
  const std::string shipped = ShippedPrefsDir();
  if (shipped.empty()) GTEST_SKIP() << "no shipped language files beside the test";
  // A copy seeded by an older Quillon, one text changed by the user.
  ASSERT_TRUE(Load("English", "[Main]\nNumItems = 3\nlng0 = Mine\nlng1 = Quillon\n"));
  // The merge fills only empty entries, so the user's wording stays, while the table of four
  // entries grows to the shipped file's size.
  EXPECT_EQ(LanguageText(0), "Mine");
  ASSERT_TRUE(PrefsOpen(shipped + "Lng_English.ini"));
  PrefsGroup("Main");
  const std::string newer = PrefsReadText("lng" + std::to_string(kTextJobs), "");
  PrefsClose();
  // An empty shipped text would let the comparison below pass without any merge.
  ASSERT_FALSE(newer.empty());
  EXPECT_EQ(LanguageText(kTextJobs), newer);
  EXPECT_GT(LanguageTextCount(), kTextJobs);
}

TEST_F(LanguageTest, LookupsOutsideTheTableGiveEmptyText) {
  ASSERT_TRUE(Load("Small", "[Main]\nNumItems = 2\nlng0 = a\nlng1 = b\n"));
  // With two items the table has three entries: index 2 is the closing empty one, and 3 is the
  // first beyond the end.
  for (int index : {-1, 2, 3, 133, 1000000}) {
    EXPECT_EQ(LanguageText(index), "") << index;
  }
}

TEST_F(LanguageTest, MissingOrOddNumItems) {
  ASSERT_TRUE(Load("NoCount", "[Main]\nlng0 = only\nlng1 = unread\n"));
  // NumItems defaults to 1, so only lng0 is read and the closing entry makes two.
  EXPECT_EQ(LanguageTextCount(), 2);
  EXPECT_EQ(LanguageText(0), "only");
  EXPECT_EQ(LanguageText(1), "");

  ASSERT_TRUE(Load("Negative", "[Main]\nNumItems = -5\nlng0 = x\n"));
  // The count -5 is clamped to 0, which leaves just the closing entry.
  EXPECT_EQ(LanguageTextCount(), 1);

  // An absurd count costs neither a fault nor minutes.
  ASSERT_TRUE(Load("Huge", "[Main]\nNumItems = 2147483647\nlng0 = x\nlng5 = five\n"));
  // The count is clamped to 10000, so lng5 is still read and the huge index falls outside the
  // table.
  EXPECT_EQ(LanguageText(5), "five");
  EXPECT_EQ(LanguageText(2000000000), "");
}

TEST_F(LanguageTest, UnicodeFileDecodesToSingleBytes) {
  // The leading byte order mark makes the file UTF-8. C3 A7 becomes the single byte E7, but the
  // euro sign has no Latin-1 form, so its whole text reads as empty. The literal is split before
  // "ais" because the hex escape would otherwise take in the "a".
  ASSERT_TRUE(Load("Utf", "\xEF\xBB\xBF[Main]\nNumItems = 2\nlng0 = Fran\xC3\xA7" "ais\nlng1 = \xE2\x82\xAC\n"));
  EXPECT_EQ(LanguageText(0), "Fran\xE7" "ais");
  EXPECT_EQ(LanguageText(1), "");
}

TEST_F(LanguageTest, MissingFileShowsTheMessageAndExitsWithZero) {
  // A table loaded beforehand makes it visible that the failed load leaves the old texts in place.
  ASSERT_TRUE(Load("Kept", "[Main]\nNumItems = 1\nlng0 = still here\n"));
  EXPECT_FALSE(LoadLanguageTable("Klingon", recorder_.handler()));
  EXPECT_EQ(recorder_.shown, std::vector<std::string>{"Quillon|Criticial Error : No language file"});
  EXPECT_EQ(recorder_.exits, std::vector<int>{0});
  EXPECT_EQ(LanguageText(0), "still here");  // reached only when the exit returns (tests)
  EXPECT_EQ(PrefsGroupNames().size(), 0u);   // and nothing is left open
}

TEST_F(LanguageTest, FileNameKeepsTheLetterCase) {
  EXPECT_EQ(LanguageFilePath("english"), "Prefs/Lng_english.ini");
  WriteFile("Prefs/Lng_English.ini", "[Main]\nNumItems = 1\nlng0 = capital\n");
  // Relies on a file system that tells letter case apart, as is usual on Linux.
  EXPECT_FALSE(LoadLanguageTable("english", recorder_.handler()));
  EXPECT_EQ(recorder_.exits.size(), 1u);
}

// The indexes the window, the checks, the profiles and the build results use.
std::vector<int> UsedIndexes() {
  std::vector<int> used;
  for (int k = 0; k <= 54; ++k) {
    if (k != 43 && k != 51 && k != 52) used.push_back(k);
  }
  for (int code = 0; code <= kResultHighest; ++code) used.push_back(ResultText(code));
  for (int k : {kTextRestartIde, kTextIdeToolsNotWritten, kTextInitFunctions, kTextEndFunctions})
    used.push_back(k);
  // The window's: cancelled, Cancel, progress, step names, stopping.
  for (int k : {152, 153, 170, 171, 172, 173, 174, 175, 176, 177, 178}) used.push_back(k);
  for (int k : {kTextJobs, kTextJobsAutomatic}) used.push_back(k);
  for (int k : {kTextBuiltNotInstalled, kTextNoInstallation, kTextBuildLogFile, kTextLogNotKept,
                kTextProjectDirQuote, kTextSourceQuote, kTextPrefsPassedOver, kTextProjectRootTaken}) {
    used.push_back(k);
  }
  return used;
}

class ShippedLanguageTest : public LanguageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Loads the shipped file of the test's language.
  bool LoadShipped() {
    return Load(GetParam(), ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_" + GetParam() + ".ini"));
  }
};

TEST_P(ShippedLanguageTest, LoadsWithATextAtEveryUsedIndex) {
  const std::string language = GetParam();
  const std::string shipped = std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_" + language + ".ini";
  WriteFile(LanguageFilePath(language), ReadFile(shipped));
  ASSERT_TRUE(LoadLanguageTable(language, recorder_.handler()));
  // NumItems reaches past the last text in use.
  const std::vector<int> used = UsedIndexes();
  EXPECT_GT(LanguageTextCount(), *std::max_element(used.begin(), used.end()));
  for (int k : used) {
    EXPECT_FALSE(LanguageText(k).empty()) << language << " text " << k;
  }
  EXPECT_EQ(LanguageText(1), "Quillon");  // the IDE tool names are built from it
  const std::string& overwrite = LanguageText(33);
  EXPECT_NE(overwrite.find("%1"), std::string::npos);
  EXPECT_EQ(overwrite.find("\"%1\""), std::string::npos);  // the program adds the quotes
  for (int a = 0; a <= kResultHighest; ++a) {
    for (int b = a + 1; b <= kResultHighest; ++b) {
      EXPECT_NE(LanguageText(ResultText(a)), LanguageText(ResultText(b))) << a << " and " << b;
    }
  }
}

// The "%1" to "%9" that `text` holds, in order of their numbers.
std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') found.insert(text.substr(at, 2));
  }
  return found;
}

// The sentences of a failure's detail: the English file says exactly what the
// program says without a language file, and every language has each of them
// with the same words to fill in.
TEST_P(ShippedLanguageTest, HoldsEveryDetailSentenceWithTheSameWordsToFillIn) {
  const std::string language = GetParam();
  ASSERT_TRUE(LoadShipped());
  int sentences = 0;
  for (int k = 0; k < 1000; ++k) {
    const std::string english(EnglishSentenceText(k));
    if (english.empty()) continue;
    ++sentences;
    const std::string& text = LanguageText(k);
    EXPECT_FALSE(text.empty()) << language << " text " << k;
    if (language == std::string("English")) {
      EXPECT_EQ(text, english) << "text " << k;
    }
    EXPECT_EQ(Placeholders(text), Placeholders(english)) << language << " text " << k << ": " << text;
  }
  EXPECT_GT(sentences, 80);
}

// An ACL holding one entry that lets `id` write (the mask lets it).
std::string AclLetting(uint16_t tag, uint32_t id) {
  std::string acl("\x02\x00\x00\x00", 4);  // version 2
  const auto entry = [&acl](uint16_t t, uint16_t perm, uint32_t who) {
    for (int b = 0; b < 2; ++b) acl += static_cast<char>(t >> (8 * b));
    for (int b = 0; b < 2; ++b) acl += static_cast<char>(perm >> (8 * b));
    for (int b = 0; b < 4; ++b) acl += static_cast<char>(who >> (8 * b));
  };
  entry(0x01, 7, 0xFFFFFFFF);  // the owner
  entry(tag, 7, id);
  entry(0x10, 7, 0xFFFFFFFF);  // the mask
  entry(0x20, 0, 0xFFFFFFFF);  // others
  return acl;
}

// The refusals of a folder the program uses, as the code puts them
// together (each role, each fault, each kind of other writer): worded in
// the language, every word filled in; the English file words them as the
// log does, another language differently.
TEST_P(ShippedLanguageTest, WordsEveryFolderRefusalWithItsWordsFilledIn) {
  const std::string language = GetParam();
  ASSERT_TRUE(LoadShipped());
  const TextLookup texts = [](int id) { return LanguageText(id); };
  const auto status = [](uid_t uid, gid_t gid, mode_t mode) {
    struct stat st = {};
    st.st_uid = uid;
    st.st_gid = gid;
    st.st_mode = S_IFDIR | mode;
    return st;
  };
  const uid_t me = geteuid();
  const struct stat theirs = status(qtest::kUnprivilegedId, 0, 0755);
  const struct stat open = status(me, 0, 0777);
  const Sentence writers[] = {
      OtherWritersGiven(open, ""),
      OtherWritersGiven(status(me, qtest::kUnprivilegedId, 0770), ""),
      OtherWritersGiven(status(me, 0, 0770), AclLetting(0x02, qtest::kUnprivilegedId)),
      OtherWritersGiven(status(me, 0, 0770), AclLetting(0x08, qtest::kUnprivilegedId)),
      OtherWritersGiven(status(me, 0, 0770), "\x01"),
  };
  std::vector<Sentence> refusals;
  for (const FolderRole role :
       {FolderRole::kProject, FolderRole::kPreferences, FolderRole::kPreferencesFileFolder}) {
    refusals.push_back(OwnFolderProblem("/f", role, false, theirs, {}));
    refusals.push_back(FolderAboveProblem("/f", role, theirs, {}));
    refusals.push_back(LinkOnTheWayProblem(role, "/f", qtest::kUnprivilegedId));
    for (const Sentence& w : writers) refusals.push_back(OwnFolderProblem("/f", role, false, open, w));
  }
  // Others writing in a folder above is said alike for every role.
  for (const Sentence& w : writers) {
    ASSERT_FALSE(w.empty());
    refusals.push_back(FolderAboveProblem("/f", FolderRole::kProject, open, w));
  }
  std::set<std::string> worded;
  for (const Sentence& s : refusals) {
    const std::string english = InEnglish(s);
    const std::string text = InLanguage(s, texts);
    SCOPED_TRACE(english);
    ASSERT_FALSE(s.empty());
    EXPECT_NE(text.find("/f"), std::string::npos) << text;
    EXPECT_TRUE(Placeholders(text).empty()) << text;
    if (language == std::string("English")) {
      EXPECT_EQ(text, english);
    } else {
      EXPECT_NE(text, english);
    }
    worded.insert(text);
  }
  EXPECT_EQ(worded.size(), refusals.size());  // no two faults alike
  // A user and a group the system has no name for are named in the language too.
  constexpr uid_t kNameless = 3999999;
  ASSERT_EQ(getpwuid(kNameless), nullptr);
  ASSERT_EQ(getgrgid(kNameless), nullptr);
  const bool english = language == std::string("English");
  EXPECT_EQ(InLanguage(OwnerText(kNameless), texts),
            english ? "user 3999999 (uid 3999999)" : "utilisateur 3999999 (uid 3999999)");
  EXPECT_EQ(InLanguage(OtherWritersGiven(status(me, kNameless, 0770), ""), texts),
            english ? "the group group 3999999 (gid 3999999)" : "le groupe groupe 3999999 (gid 3999999)");
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageTest, ::testing::Values("English", "French"));

TEST_F(LanguageTest, FrenchIsDecodedWithItsAccents) {
  WriteFile(LanguageFilePath("French"),
            ReadFile(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini"));
  ASSERT_TRUE(LoadLanguageTable("French", recorder_.handler()));
  EXPECT_EQ(LanguageText(2), "R\xE9sident");
  EXPECT_EQ(LanguageText(18), "V\xE9rifier");
  // Single-byte texts: an accented text is no longer valid UTF-8 once decoded.
  for (int k : UsedIndexes()) {
    const std::string& text = LanguageText(k);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // In "R\xE9sident" the byte E9 would have to start a three-byte UTF-8 sequence, but "s"
    // follows, so validation fails as wanted. Had the text been left undecoded, its C3 A9 would
    // validate and the check would catch it.
    EXPECT_TRUE(ascii || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        << "text " << k;
  }
}

}  // namespace
