#include "core/sentence.h"

#include <gtest/gtest.h>

#include <string>

#include "core/build.h"
#include "core/text_ids.h"

namespace {

// A language that has two of the sentences, one of them a reason put into
// the other.
std::string Pirate(int id) {
  if (id == kTextCannotBeWritten) return "Arr, %1 be not written: %2!";
  if (id == kTextDiskFull) return "the hold be full";
  return "";
}

TEST(SentenceTest, TheDetailIsInTheBuildsLanguageAndTheLogKeepsTheEnglish) {
  Build build;
  build.texts = Pirate;
  const Sentence full(kTextCannotBeWritten, {"/p/LIB/M.desc", Sentence(kTextDiskFull)});
  EXPECT_EQ(SetErrorDetail(build, full, "  ", "\n"),
            "  /p/LIB/M.desc cannot be written: the disk is full.\n");
  EXPECT_EQ(build.error_detail, "  Arr, /p/LIB/M.desc be not written: the hold be full!\n");

  // A sentence the language lacks is English; so is every one without a language.
  const Sentence quota(kTextCannotBeWritten, {"/p/x", Sentence(kTextQuotaExceeded)});
  EXPECT_EQ(InBuildLanguage(build, quota), "Arr, /p/x be not written: the disk quota is exceeded!");
  Build plain;
  EXPECT_EQ(InBuildLanguage(plain, full), "/p/LIB/M.desc cannot be written: the disk is full.");
}

TEST(SentenceTest, WordsGoInAsTheyAre) {
  const struct {
    Sentence sentence;
    std::string english;
  } cases[] = {
      // A "%2" inside the path put in for "%1" stays as it is.
      {Sentence(kTextImportNotCopied, {"/a/%2b.a", "/o/c.a"}), "/a/%2b.a could not be copied to /o/c.a"},
      // Bytes above 127 (a UTF-8 path) are not converted.
      {Sentence(kTextProgramMissing, {"/d\xC3\xA9j\xC3\xA0/pbcompiler"}),
       "/d\xC3\xA9j\xC3\xA0/pbcompiler does not exist"},
      // Missing words leave their marks; plain words are all there is.
      {Sentence(kTextImportNotCopied, {"/a.a"}), "/a.a could not be copied to %2"},
      {Sentence("tool output\r\n"), "tool output\r\n"},
      {Sentence(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InEnglish(c.sentence), c.english);
  EXPECT_TRUE(Sentence().empty());
  EXPECT_FALSE(Sentence(kTextDiskFull).empty());
}

}  // namespace
