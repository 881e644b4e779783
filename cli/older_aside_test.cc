// After an upgrade: a library that an older Quillon build left aside in
// userlibraries/.quillon-previous/ (a build of that version killed while
// the library was aside). Quillon never installs from that folder; when it
// is the user's own and the installation lacks the library, the message says
// where the copy is and what to do, whether the build installs a new one or
// fails.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

namespace fs = std::filesystem;

using qtest::ReadFile;
using qtest::WriteFile;

class OlderAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    const RunResult laid = LayQuillonBuildScratch(dir_, QUILLON_STANDIN_DIR);
    ASSERT_EQ(laid.status, 0) << laid.out << laid.err;
    ul_ = dir_ + "pb/purelibraries/userlibraries/";
    aside_ = ul_ + ".quillon-previous/";
  }

  // With `prefs` the folder holding the Prefs/ to take (the English one by default).
  RunResult Build(const std::string& source, int number, const std::string& prefs = "") {
    RunOptions options;
    options.dir = dir_;
    options.env = {
        {"HOME", dir_ + "home"}, {"PATH", "/usr/bin:/bin"}, {"PUREBASIC_HOME", ""}, {"LC_ALL", "C.UTF-8"}};
    return RunCapture({QUILLON_BUILD_EXE, "--prefs", prefs.empty() ? dir_ + "prefs" : prefs, "userlib",
                       source, "--purebasic", dir_ + "pb", "--name", "MathTools", "--project-dir",
                       dir_ + "p" + std::to_string(number) + "/", "-q"},
                      options);
  }

  qtest::ScratchDir scratch_{"quillon-older-aside"};
  std::string dir_, ul_, aside_;
};

TEST_F(OlderAsideTest, AnOlderBuildsCopyIsNamedWhenTheLibraryIsMissingAndNeverInstalled) {
  const std::string good = std::string(QUILLON_SOURCE_DIR) + "/examples/mathtools/MathTools.pb";
  const std::string broken = std::string(QUILLON_SOURCE_DIR) + "/cli/testdata/Broken.pb";
  const std::string copy = aside_ + "mathtools";
  const std::string older = "the library an older build kept aside\n";
  const struct {
    const char* what;
    bool own;          // the folder and the copy are the user's, writable by nobody else
    bool installed;    // a library is in place before the build
    bool fails;        // the build fails to compile
    std::string says;  // on standard error ("" for nothing at all)
    std::string french = {};  // the same in a French run, in UTF-8
  } cases[] = {
      {"the user's own copy, nothing installed, a failing build", true, false, true,
       "The installation holds no library " + ul_ +
           "mathtools, but an older Quillon build left the earlier library in " + copy +
           ". Quillon no longer takes files from that folder: to use that library again, move it back "
           "yourself (mv '" +
           copy + "' '" + ul_ + "mathtools'), then remove the folder " + aside_ + ".",
       "L'installation ne contient pas de biblioth\xC3\xA8que " + ul_ +
           "mathtools, mais une ancienne construction de Quillon a laiss\xC3\xA9 la biblioth\xC3\xA8que "
           "pr\xC3\xA9"
           "c\xC3\xA9"
           "dente dans " +
           copy +
           ". Quillon ne prend plus de fichiers dans ce dossier : pour utiliser \xC3\xA0 nouveau cette "
           "biblioth\xC3\xA8que, remettez-la en place vous-m\xC3\xAAme (mv '" +
           copy + "' '" + ul_ + "mathtools'), puis supprimez le dossier " + aside_ + "."},
      {"the user's own copy, nothing installed, a build that installs", true, false, false,
       "quillon-build: An older Quillon build had left the earlier library in " + copy +
           "; the new library is now installed at " + ul_ +
           "mathtools, so that copy is no longer used: remove the "
           "folder " +
           aside_ + " when you no longer need it.\n",
       "Une ancienne construction de Quillon avait laiss\xC3\xA9 la biblioth\xC3\xA8que pr\xC3\xA9"
       "c\xC3\xA9"
       "dente dans " +
           copy +
           " ; la nouvelle biblioth\xC3\xA8que est maintenant install\xC3\xA9"
           "e dans " +
           ul_ + "mathtools, cette copie ne sert donc plus : supprimez le dossier " + aside_ +
           " quand vous n'en avez plus besoin."},
      {"a folder others may write: never named, never used", false, false, false, ""},
      {"a copy beside an installed library: the installed one is used", true, true, false, ""},
  };
  const std::string french = dir_ + "french/";
  fs::create_directories(french + "Prefs");
  fs::copy_file(std::string(QUILLON_SOURCE_DIR) + "/prefs/Lng_French.ini", french + "Prefs/Lng_French.ini");
  WriteFile(french + "Prefs/QuillonGUI_Prefs.ini", "[Main]\nLanguage = French\n");
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lay = [&] {
      std::error_code ignored;
      fs::remove_all(aside_, ignored);
      fs::remove(ul_ + "mathtools", ignored);
      fs::create_directories(aside_);
      WriteFile(copy, older);
      chmod(aside_.c_str(), c.own ? 0700 : 0777);
      if (c.installed) WriteFile(ul_ + "mathtools", "the installed library\n");
    };
    lay();
    if (!c.french.empty()) {
      const RunResult r = Build(c.fails ? broken : good, number++, french);
      EXPECT_NE(r.err.find(c.french), std::string::npos) << r.err;
      lay();
    }
    const RunResult r = Build(c.fails ? broken : good, number++);
    EXPECT_EQ(r.status, c.fails ? 15 : 0) << r.err;
    if (c.says.empty() || !c.fails) {
      EXPECT_EQ(r.out + r.err, c.says);
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Whatever the build did, the copy is where it was and never installed.
    EXPECT_EQ(ReadFile(copy), older);
    const std::string installed = ReadFile(ul_ + "mathtools");
    EXPECT_NE(installed, older);
    EXPECT_EQ(installed.empty(), c.fails && !c.installed);
  }
}

}  // namespace
