#include "gui/ide_tools.h"

#include "preferences/prefs.h"
#include "testing/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace {

using qtest::ReadFile;
using qtest::WriteFile;

std::string Entry(int i, const std::string& args, const std::string& name) {
  return "[Tool_" + std::to_string(i) + "]\nCommand = /opt/quillon\nArguments = " + args +
         "\nWorkingDir = \nMenuItemName = " + name +
         "\nShortcut = 0\nConfigLine = 0\nTrigger = 0\nFlags = 0\nReloadSource = 0\n"
         "HideEditor = 0\nHideFromMenu = 0\nSourceSpecific = 0\nDeactivate = 0\n";
}

class IdeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    home_ = scratch_.path().substr(0, scratch_.path().size() - 1);
    const char* old = getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);  // no trailing "/": one is added
    file_ = home_ + "/.purebasic/tools.prefs";
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }
  void MakeIdeFolder() { mkdir((home_ + "/.purebasic").c_str(), 0700); }
  qtest::ScratchDir scratch_{"quillon_idetools"};
  std::string home_, old_home_, file_;
};

TEST_F(IdeToolsTest, FileWithoutToolsInfoGetsCountAndTwoEntries) {
  MakeIdeFolder();
  WriteFile(file_, "[Other]\nKey = 1\n");
  EXPECT_EQ(IdeToolsFile(), file_);
  RegisterIdeTools("Quillon", "/opt/quillon");
  EXPECT_EQ(ReadFile(file_), "[Other]\nKey = 1\n[ToolsInfo]\nToolCount = 2\n" +
                              Entry(0, kIdeUserlibArguments, "Quillon - Userlib") +
                              Entry(1, kIdeResidentArguments, "Quillon - Resident"));
}

TEST_F(IdeToolsTest, MissingFileIsCreatedAndSecondPressChangesNothing) {
  MakeIdeFolder();
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string first = ReadFile(file_);
  EXPECT_EQ(first, "[ToolsInfo]\nToolCount = 2\n" + Entry(0, kIdeUserlibArguments, "Quillon - Userlib") +
                       Entry(1, kIdeResidentArguments, "Quillon - Resident"));
  RegisterIdeTools("Quillon", "/opt/quillon");
  EXPECT_EQ(ReadFile(file_), first);
}

TEST_F(IdeToolsTest, ExistingToolsKeepTheirPlaceAndCountGrowsInPlace) {
  MakeIdeFolder();
  std::string ide = "[ToolsInfo]\nToolCount = 3\n";
  for (int i = 0; i < 3; ++i) {
    ide += "[Tool_" + std::to_string(i) + "]\nCommand = /usr/bin/tool" + std::to_string(i) +
           "\nMenuItemName = Tool " + std::to_string(i) + "\n";
  }
  WriteFile(file_, ide);
  RegisterIdeTools("Quillon", "/opt/quillon");
  std::string expected = "[ToolsInfo]\nToolCount = 5\n";
  for (int i = 0; i < 3; ++i) {
    expected += "[Tool_" + std::to_string(i) + "]\nCommand = /usr/bin/tool" + std::to_string(i) +
                "\nMenuItemName = Tool " + std::to_string(i) + "\n";
  }
  expected += Entry(3, kIdeUserlibArguments, "Quillon - Userlib") +
              Entry(4, kIdeResidentArguments, "Quillon - Resident");
  EXPECT_EQ(ReadFile(file_), expected);
}

TEST_F(IdeToolsTest, CountSmallerThanGroupsOverwritesInPlace) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 0\n[Tool_0]\nCommand = /usr/bin/old\nMenuItemName = Old\n[Tool_1]\nCommand = x\n");
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string text = ReadFile(file_);
  EXPECT_EQ(text.find("[Tool_0]\nCommand = /opt/quillon\nMenuItemName = Quillon - Userlib\n"),
            text.find("[Tool_0]"));
  EXPECT_NE(text.find("ToolCount = 2\n"), std::string::npos);
  EXPECT_EQ(text.find("/usr/bin/old"), std::string::npos);
}

TEST_F(IdeToolsTest, EntryOfAnotherLanguageIsNotRecognised) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 2\n" + Entry(0, "/USERLIB %FILE", "Quillon FR - Userlib") +
                  Entry(1, "/RESIDENT %FILE", "Quillon FR - Resident"));
  RegisterIdeTools("Quillon", "/opt/quillon");
  const std::string text = ReadFile(file_);
  EXPECT_NE(text.find("ToolCount = 4\n"), std::string::npos);
  EXPECT_NE(text.find("[Tool_2]\nCommand = /opt/quillon\nArguments = /USERLIB \"%FILE\""), std::string::npos);
}

TEST_F(IdeToolsTest, NoIdeFolderWritesNothing) {
  EXPECT_FALSE(RegisterIdeTools("Quillon", "/opt/quillon"));
  struct stat st;
  EXPECT_NE(stat((home_ + "/.purebasic").c_str(), &st), 0);
}

TEST_F(IdeToolsTest, ReadOnlyListStaysUnchanged) {
  MakeIdeFolder();
  WriteFile(file_, "[ToolsInfo]\nToolCount = 0\n");
  chmod(file_.c_str(), 0444);
  // Root may write any file, so the registration runs as an ordinary user
  // who owns the folder (a writable folder must not make the file writable).
  chmod(home_.c_str(), 0755);
  const std::string program = "/opt/quillon";
  const int status = qtest::RunInChild([&] { return RegisterIdeTools("Quillon", program) ? 1 : 0; },
                                       /*unprivileged=*/true, home_ + "/.purebasic");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(file_), "[ToolsInfo]\nToolCount = 0\n");
}

// The IDE's side of the tool list, written from how the IDE is known to
// behave, independently of Quillon's preferences component: a byte-order
// mark is skipped, CR LF and LF both end lines, "[name]" opens a group, a
// line starting with ";" is a comment, and a key line splits at its first
// "=" with the blanks around name and value dropped. Values are UTF-8 with
// or without the mark (the IDE is a Unicode program), so a value's bytes
// are its text.
std::map<std::string, std::map<std::string, std::string>> ReadAsTheIde(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string group;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      group = line.substr(1, line.find(']') - 1);
      groups[group];
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    groups[group][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return groups;
}

// How the IDE starts a tool: "%FILE" replaced by the raw path, the line
// split at blanks, double quotes grouping (and dropped).
std::vector<std::string> IdeArguments(std::string arguments, const std::string& file) {
  for (size_t at = arguments.find("%FILE"); at != std::string::npos; at = arguments.find("%FILE", at + file.size())) {
    arguments.replace(at, 5, file);
  }
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, any = false;
  for (char c : arguments) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

std::string IdeToolsText(bool bom, bool crlf) {
  // Tools of the IDE user's own: names in Cyrillic and Japanese (UTF-8),
  // "=" and ";" inside values.
  const std::string nl = crlf ? "\r\n" : "\n";
  std::string text = bom ? "\xEF\xBB\xBF" : "";
  text += "[ToolsInfo]" + nl + "ToolCount = 2" + nl;
  text += "[Tool_0]" + nl + "Command = /usr/bin/env" + nl + "Arguments = A=1 B=2; echo \"%FILE\"" + nl +
          "WorkingDir = /home/u/\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82" + nl +
          "MenuItemName = \xD0\xA4\xD0\xBE\xD1\x80\xD0\xBC\xD0\xB0\xD1\x82" + nl + "Shortcut = 112" + nl +
          "Trigger = 0" + nl;
  text += "[Tool_1]" + nl + "Command = /opt/\xE6\x95\xB4\xE5\xBD\xA2/fmt;v2" + nl + "Arguments = --x==y" + nl +
          "MenuItemName = \xE6\x95\xB4\xE5\xBD\xA2 = ok" + nl + "Flags = 3" + nl;
  return text;
}

TEST_F(IdeToolsTest, IdeReadsItsOwnToolsUnchangedAndQuillonsTwoEntriesRight) {
  const std::string program = "/opt/J\xC3\xBCrgen Tools/quillon";  // bytes of the file system
  for (bool bom : {true, false}) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(bom ? "BOM" : "no BOM") + (crlf ? " CRLF" : " LF"));
      MakeIdeFolder();
      const std::string before = IdeToolsText(bom, crlf);
      WriteFile(file_, before);
      ASSERT_TRUE(RegisterIdeTools("Quillon", program));
      auto ide_before = ReadAsTheIde(before);
      auto ide_after = ReadAsTheIde(ReadFile(file_));
      EXPECT_EQ(ide_after["Tool_0"], ide_before["Tool_0"]);
      EXPECT_EQ(ide_after["Tool_1"], ide_before["Tool_1"]);
      EXPECT_EQ(ide_after["ToolsInfo"]["ToolCount"], "4");
      for (int i : {2, 3}) {
        auto& tool = ide_after["Tool_" + std::to_string(i)];
        EXPECT_EQ(tool["Command"], program);  // the real path, not re-encoded
        EXPECT_EQ(tool["MenuItemName"], i == 2 ? "Quillon - Userlib" : "Quillon - Resident");
        EXPECT_EQ(tool["WorkingDir"], "");
        const std::string source = "/home/u/My Projects/lib one/mylib.pb";
        EXPECT_EQ(IdeArguments(tool["Arguments"], source),
                  (std::vector<std::string>{i == 2 ? "/USERLIB" : "/RESIDENT", source}));
      }
      unlink(file_.c_str());
    }
  }
}

TEST_F(IdeToolsTest, MovedProgramBringsItsEntriesUpToDateAndKeepsTheUsersFields) {
  MakeIdeFolder();
  // Registered by an older Quillon elsewhere, unquoted, with a shortcut and
  // a working folder the user chose since.
  std::string old = "[ToolsInfo]\nToolCount = 3\n[Tool_0]\nCommand = /usr/bin/other\nMenuItemName = Other\n" +
                    Entry(1, "/USERLIB %FILE", "Quillon - Userlib") + Entry(2, "/RESIDENT %FILE", "Quillon - Resident");
  const size_t shortcut = old.find("Shortcut = 0", old.find("[Tool_2]"));
  old.replace(shortcut, 12, "Shortcut = 77");
  WriteFile(file_, old);
  ASSERT_TRUE(RegisterIdeTools("Quillon", "/new/place/quillon"));
  auto ide = ReadAsTheIde(ReadFile(file_));
  EXPECT_EQ(ide["ToolsInfo"]["ToolCount"], "3");  // nothing added
  EXPECT_EQ(ide["Tool_0"]["Command"], "/usr/bin/other");
  EXPECT_EQ(ide["Tool_1"]["Command"], "/new/place/quillon");
  EXPECT_EQ(ide["Tool_1"]["Arguments"], kIdeUserlibArguments);
  EXPECT_EQ(ide["Tool_2"]["Command"], "/new/place/quillon");
  EXPECT_EQ(ide["Tool_2"]["Arguments"], kIdeResidentArguments);
  EXPECT_EQ(ide["Tool_2"]["Shortcut"], "77");
  // Up to date now: pressing again leaves the file as it is.
  const std::string now = ReadFile(file_);
  ASSERT_TRUE(RegisterIdeTools("Quillon", "/new/place/quillon"));
  EXPECT_EQ(ReadFile(file_), now);
}

TEST_F(IdeToolsTest, ALongToolListGetsTheEntriesAtItsEnd) {
  MakeIdeFolder();
  const int count = 20000;
  std::string text = "[ToolsInfo]\nToolCount = " + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    text += "[Tool_" + std::to_string(i) + "]\nCommand = /bin/t" + std::to_string(i) + "\nMenuItemName = T" +
            std::to_string(i) + "\n";
  }
  WriteFile(file_, text);
  ASSERT_TRUE(RegisterIdeTools("Quillon", "/opt/quillon"));
  auto ide = ReadAsTheIde(ReadFile(file_));
  EXPECT_EQ(ide["ToolsInfo"]["ToolCount"], std::to_string(count + 2));
  EXPECT_EQ(ide["Tool_19999"]["Command"], "/bin/t19999");
  EXPECT_EQ(ide["Tool_20000"]["MenuItemName"], "Quillon - Userlib");
  EXPECT_EQ(ide["Tool_20001"]["MenuItemName"], "Quillon - Resident");
}

TEST_F(IdeToolsTest, OldUnquotedArgumentsAreJoinedWhenTheyNameAFile) {
  const std::string dir = home_ + "/My Projects/lib one/";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  WriteFile(dir + "mylib.pb", "x");
  const std::string path = dir + "mylib.pb";
  // What the IDE gives for the old "/USERLIB %FILE": the path in pieces.
  const std::vector<std::string> pieces = IdeArguments("/USERLIB %FILE", path);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(JoinIdeSourceArguments(pieces), (std::vector<std::string>{"/USERLIB", path}));
  // Quoted: already one piece, unchanged.
  const std::vector<std::string> quoted = IdeArguments(kIdeUserlibArguments, path);
  EXPECT_EQ(JoinIdeSourceArguments(quoted), quoted);
  // Pieces that do not make a file stay as they were.
  const std::vector<std::string> other = {"/RESIDENT", home_ + "/nothing", "here.pb"};
  EXPECT_EQ(JoinIdeSourceArguments(other), other);
  // A first piece that names a file on its own is taken as it is.
  WriteFile(home_ + "/My", "a file named like the first piece");
  const std::vector<std::string> own = {"/USERLIB", home_ + "/My", "Projects/lib", "one/mylib.pb"};
  EXPECT_EQ(JoinIdeSourceArguments(own), own);
}

TEST(SelfExecutableTest, ComesFromProcSelfExe) {
  const std::string self = SelfExecutablePath("fallback");
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_NE(self, "fallback");
}

TEST_F(IdeToolsTest, AToolListThatIsNoRegularFileOrTooLargeIsLeftUnreadAndUnchanged) {
  MakeIdeFolder();
  // A FIFO would block a reader for ever; a link to /dev/zero never ends.
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(RegisterIdeTools("Quillon", "/opt/quillon"));
  EXPECT_EQ(PrefsOpenRefusal(), PrefsRefusal::kNotRegular);
  struct stat st;
  ASSERT_EQ(lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  unlink(file_.c_str());
  ASSERT_EQ(symlink("/dev/zero", file_.c_str()), 0);
  EXPECT_FALSE(RegisterIdeTools("Quillon", "/opt/quillon"));
  EXPECT_EQ(PrefsOpenRefusal(), PrefsRefusal::kNotRegular);
  unlink(file_.c_str());

  // Beyond the limit: not read (no memory for it), not written.
  {
    std::ofstream big(file_, std::ios::binary);
    const std::string line = "[ToolsInfo]\nToolCount = 0\n" + std::string(1 << 20, ';') + "\n";
    for (int i = 0; i < 33; ++i) big << line;
  }
  const off_t size = [&] {
    struct stat s2;
    return stat(file_.c_str(), &s2) == 0 ? s2.st_size : -1;
  }();
  EXPECT_FALSE(RegisterIdeTools("Quillon", "/opt/quillon"));
  EXPECT_EQ(PrefsOpenRefusal(), PrefsRefusal::kTooLarge);
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);

  // A file of ordinary size is read again, and the refusal is forgotten.
  WriteFile(file_, "[ToolsInfo]\nToolCount = 0\n");
  EXPECT_TRUE(RegisterIdeTools("Quillon", "/opt/quillon"));
  EXPECT_EQ(PrefsOpenRefusal(), PrefsRefusal::kNone);
}

TEST_F(IdeToolsTest, LinesTheReaderDoesNotUnderstandAreWrittenBackAsTheyWere) {
  MakeIdeFolder();
  const std::string odd = "[Unclosed\nNoEquals line\n[Closed] with text after\n";
  WriteFile(file_, odd + "[ToolsInfo]\nToolCount=0\n");
  ASSERT_TRUE(RegisterIdeTools("Quillon", "/opt/quillon"));
  const std::string written = ReadFile(file_);
  EXPECT_EQ(written.substr(0, odd.size()), odd);
  // The one line written is in the usual form.
  EXPECT_NE(written.find("[ToolsInfo]\nToolCount = 2\n"), std::string::npos) << written;
}

}  // namespace
