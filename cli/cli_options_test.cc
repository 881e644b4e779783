// quillon-build's option table against what is made from it and what must
// agree with it: --help, the man page, the bash completion, the check of
// options that do not apply to a kind, and the order in which options,
// profiles and defaults fill the settings.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_build.h"
#include "core/text_util.h"
#include "testing/files.h"
#include "testing/run_capture.h"

namespace {

// The names a row is typed as: "-h", "--help".
std::vector<std::string> TypedNames(const CliOption& option) {
  std::vector<std::string> names;
  if (option.short_name != '\0') names.push_back(std::string("-") + option.short_name);
  if (option.name != nullptr) names.push_back(std::string("--") + option.name);
  return names;
}

std::string SectionName(CliSection section) {
  switch (section) {
    case CliSection::kToolPaths:
      return "Tool paths";
    case CliSection::kBuildSettings:
      return "Build settings";
    case CliSection::kOutput:
      return "Output";
  }
  return "";
}

// Whether `text` says the option is for one kind only, as --help and the
// man page word it.
bool SaysUserLibraryOnly(const std::string& text) {
  return LowerAscii(text).find("user library only") != std::string::npos;
}
bool SaysResidentOnly(const std::string& text) {
  return LowerAscii(text).find("resident only") != std::string::npos;
}

struct ManEntry {
  std::string section;
  std::string argument;
  std::string text;
};

// The .TP entries of the man page's OPTIONS section by option name:
// ".B \-\-unicode" or ".BI \-\-name " NAME"", then the paragraph.
std::map<std::string, ManEntry> ManPageOptions() {
  std::istringstream page(
      qtest::ReadFile(std::string(QUILLON_SOURCE_DIR) + "/packaging/man/quillon-build.1"));
  std::map<std::string, ManEntry> entries;
  std::string line, section;
  bool in_options = false, after_tp = false;
  ManEntry* current = nullptr;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      in_options = line == ".SH OPTIONS";
      current = nullptr;
      continue;
    }
    if (!in_options) continue;
    if (line.rfind(".SS ", 0) == 0) {
      section = line.substr(4);
      current = nullptr;
    } else if (line == ".TP") {
      after_tp = true;
      current = nullptr;
    } else if (after_tp) {
      after_tp = false;
      // ".B \-\-name" or ".BI \-\-name " ARG"".
      std::string rest = line.substr(line.find(' ') + 1);
      rest = ReplaceAll(rest, "\\-", "-");
      const size_t space = rest.find(' ');
      const std::string name = rest.substr(0, space);
      std::string argument = space == std::string::npos ? "" : rest.substr(space + 1);
      argument.erase(
          std::remove_if(argument.begin(), argument.end(), [](char c) { return c == '"' || c == ' '; }),
          argument.end());
      current = &entries[name];
      *current = {section, argument, ""};
    } else if (current != nullptr) {
      current->text += ReplaceAll(line, "\\-", "-") + "\n";
    }
  }
  return entries;
}

TEST(CliOptionTableTest, TheManPageDescribesEveryOptionOfTheTableAndNoOther) {
  std::map<std::string, ManEntry> man = ManPageOptions();
  ASSERT_FALSE(man.empty());
  for (const CliOption& option : CliOptionTable()) {
    for (const std::string& name : TypedNames(option)) {
      SCOPED_TRACE(name);
      const auto entry = man.find(name);
      ASSERT_NE(entry, man.end()) << "no entry in the man page's OPTIONS";
      EXPECT_EQ(entry->second.section, SectionName(option.section));
      // A short name of an option with a long one is described as that one.
      if (name.size() > 2 || option.name == nullptr) {
        EXPECT_EQ(entry->second.argument, option.argument ? option.argument : "");
        EXPECT_EQ(SaysUserLibraryOnly(entry->second.text), option.kinds == CliKinds::kUserLibrary)
            << entry->second.text;
        EXPECT_EQ(SaysResidentOnly(entry->second.text), option.kinds == CliKinds::kResident)
            << entry->second.text;
      }
      man.erase(entry);
    }
  }
  for (const auto& [name, entry] : man) ADD_FAILURE() << "the man page describes " << name << ", no option";
}

TEST(CliOptionTableTest, HelpListsEveryOptionOnceSayingWhichKindItIsFor) {
  const std::string help = CliUsage();
  std::set<std::string> labels;
  for (const CliOption& option : CliOptionTable()) {
    const std::string label =
        CliOptionLabel(option) + (option.argument ? std::string(" ") + option.argument : "");
    SCOPED_TRACE(label);
    EXPECT_TRUE(labels.insert(CliOptionLabel(option)).second) << "two rows with one name";
    const size_t at = help.find("\n  " + label + " ");
    ASSERT_NE(at, std::string::npos) << help;
    EXPECT_EQ(help.find("\n  " + label + " ", at + 1), std::string::npos);
    EXPECT_EQ(SaysUserLibraryOnly(option.help), option.kinds == CliKinds::kUserLibrary);
    EXPECT_EQ(SaysResidentOnly(option.help), option.kinds == CliKinds::kResident);
    // Exactly one setter, and a message for a kind it is not for.
    EXPECT_EQ((option.text != nullptr) + (option.setting != nullptr) + (option.command != nullptr), 1);
    EXPECT_EQ(option.not_for_kind_text != 0, option.kinds != CliKinds::kBoth);
    // A code named in the help comes from its constant, and only then.
    EXPECT_EQ(std::string_view(option.help).find("%1") != std::string_view::npos, option.help_number != 0);
  }
  EXPECT_EQ(help.find('%'), std::string::npos) << help;
  // The descriptions stay in one column inside 80 characters.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// Parses "quillon-build WORDS..." into `options`.
ParseOutcome Parse(std::vector<std::string> words, CliOptions* options, CliMessage* error) {
  words.insert(words.begin(), "quillon-build");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  std::string out;
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, error, &out);
}

TEST(CliOptionTableTest, AnOptionGivenForAKindItIsNotForIsRefusedWithItsOwnMessage) {
  for (const CliOption& option : CliOptionTable()) {
    // These two end the command before the kind is known.
    const std::string typed = TypedNames(option).back();
    if (typed == "--help" || typed == "--version") continue;
    for (const char* kind : {"userlib", "resident"}) {
      SCOPED_TRACE(typed + " " + kind);
      std::vector<std::string> words = {kind, "x.pb", typed};
      if (option.argument) words.push_back("2");
      CliOptions options;
      CliMessage error;
      ASSERT_EQ(Parse(words, &options, &error), ParseOutcome::kRun) << error.text;
      const bool applies = AppliesTo(option, options.kind);
      EXPECT_EQ(applies, option.kinds == CliKinds::kBoth ||
                             (option.kinds == CliKinds::kUserLibrary) == (std::string(kind) == "userlib"));
      const std::vector<CliMessage> refused = InapplicableOptions(options);
      if (applies) {
        EXPECT_TRUE(refused.empty());
      } else {
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].text, option.not_for_kind_text);
      }
    }
  }
}

TEST(CliOptionTableTest, BashCompletionOffersTheOptionsOfTheKindAndNoOther) {
  const std::string script = std::string(QUILLON_SOURCE_DIR) + "/packaging/completion/quillon-build";
  for (const BuildKind kind : {BuildKind::kUserLibrary, BuildKind::kResident}) {
    const std::string command = kind == BuildKind::kUserLibrary ? "userlib" : "resident";
    SCOPED_TRACE(command);
    const RunResult offered =
        RunCapture({"bash", "-c",
                    "source \"$0\"; COMP_WORDS=(quillon-build " + command +
                        " x.pb -); COMP_CWORD=3; _quillon_build; printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
                    script});
    ASSERT_EQ(offered.status, 0) << offered.err;
    std::set<std::string> expected;
    for (const CliOption& option : CliOptionTable()) {
      if (!AppliesTo(option, kind)) continue;
      for (const std::string& name : TypedNames(option)) expected.insert(name);
    }
    // -h is --help's short form; completion offers the long one.
    expected.erase("-h");
    std::set<std::string> got;
    std::istringstream lines(offered.out);
    for (std::string line; std::getline(lines, line);) got.insert(line);
    EXPECT_EQ(got, expected);
  }
}

TEST(CliResolveTest, OptionsGoOverTheProfileAndTheProfileOverTheDefaults) {
  qtest::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  mkdir((scratch / "Prefs").c_str(), 0700);
  scratch.Write("Prefs/QuillonGUI_ProfilesUserLib.ini",
                "[P]\nLibName = Prof\nHelpFile = ProfHelp\nDirProject = /work/prof/\nDontKeepSrcFiles = 1\n"
                "Batch = 1\n");
  scratch.Write("Prefs/Profile_Paths.ini", "[PATH]\nPureBasic = /pb/\nPBFasm = /elsewhere/fasm\n");
  const std::vector<std::string> base = {"userlib", "/src/Lib.pb", "--path-profile",
                                         "Paths",   "--profile",   "P"};
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string library_name, help_file, project_dir, fasm, compiler;
    bool keep_work_folders, write_log;
  } cases[] = {
      {"the profile's values, the defaults for what it lacks",
       {},
       "Prof",
       "ProfHelp",
       "/work/prof/",
       "/elsewhere/fasm",
       "/pb/compilers/pbcompiler",
       false,
       true},
      {"the options' values",
       {"--name", "Opt", "--project-dir", "/opt", "--fasm", "/f", "--compiler", "/c"},
       "Opt",
       "ProfHelp",
       "/opt/",
       "/f",
       "/c",
       false,
       true},
      {"an option given empty stays empty: the check then says what is missing",
       {"--name", "", "--help-file", "", "--compiler", ""},
       "",
       "",
       "/work/prof/",
       "/elsewhere/fasm",
       "",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = base;
    words.insert(words.end(), c.options.begin(), c.options.end());
    CliOptions options;
    CliMessage error;
    ASSERT_EQ(Parse(words, &options, &error), ParseOutcome::kRun) << error.text;
    std::vector<std::string> problems;
    const BuildSettings s = ResolveSettings(options, scratch.path(), CliTexts(), &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(s.library_name, c.library_name);
    EXPECT_EQ(s.help_file, c.help_file);
    EXPECT_EQ(s.project_dir, c.project_dir);
    EXPECT_EQ(s.tools.fasm, c.fasm);
    EXPECT_EQ(s.tools.compiler, c.compiler);
    EXPECT_EQ(s.keep_work_folders, c.keep_work_folders);
    EXPECT_EQ(s.write_log, c.write_log);
  }
  // Without a profile: the source's name, and the work folders stay.
  CliOptions options;
  CliMessage error;
  ASSERT_EQ(Parse({"userlib", "/src/Lib.pb", "--purebasic", "/pb"}, &options, &error), ParseOutcome::kRun);
  std::vector<std::string> problems;
  const BuildSettings s = ResolveSettings(options, scratch.path(), CliTexts(), &problems);
  EXPECT_EQ(s.library_name, "Lib");
  EXPECT_EQ(s.help_file, "Lib");
  EXPECT_TRUE(s.keep_work_folders);
  EXPECT_FALSE(s.write_log);
}

}  // namespace
