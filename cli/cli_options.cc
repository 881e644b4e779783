#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

// More runs than this only cost memory and processes without going faster.
constexpr int kMaxJobs = 1024;

bool ParseJobs(const char* text, int32_t* jobs) {
  int value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > kMaxJobs) return false;
  }
  if (value < 1) return false;
  *jobs = value;
  return true;
}

bool SetJobs(BuildSettings& settings, const char* number, CliMessage* error) {
  if (ParseJobs(number, &settings.jobs)) return true;
  *error = {kTextJobsNotANumber, {std::to_string(kMaxJobs), number}};
  return false;
}

using S = CliSection;
using K = CliKinds;

// The setters of the rows below: a text setting, a tool path, a switch.
template <std::string BuildSettings::*field>
std::string& Text(BuildSettings& settings) {
  return settings.*field;
}

template <std::string InstallationTools::*field>
std::string& Tool(BuildSettings& settings) {
  return settings.tools.*field;
}

template <bool BuildSettings::*field, bool value>
bool Switch(BuildSettings& settings, const char*, CliMessage*) {
  settings.*field = value;
  return true;
}

const CliOption kOptions[] = {
    {.name = "purebasic",
     .argument = "DIR",
     .section = S::kToolPaths,
     .help = "the PureBasic installation; default: the folder above\n"
             "the one where \"which pbcompiler\" finds the compiler,\n"
             "else $PUREBASIC_HOME",
     .text = Tool<&InstallationTools::purebasic_dir>},
    {.name = "compiler",
     .argument = "FILE",
     .section = S::kToolPaths,
     .help = "the compiler (default DIR/compilers/pbcompiler)",
     .text = Tool<&InstallationTools::compiler>},
    {.name = "fasm",
     .argument = "FILE",
     .section = S::kToolPaths,
     .help = "the assembler (default DIR/compilers/fasm)",
     .text = Tool<&InstallationTools::fasm>},
    {.name = "ar",
     .argument = "FILE",
     .section = S::kToolPaths,
     .help = "the archiver (default /usr/bin/ar)",
     .text = Tool<&InstallationTools::archiver>},
    {.name = "libmaker",
     .argument = "FILE",
     .section = S::kToolPaths,
     .help = "the library maker (default DIR/compilers/pblibrarymaker)",
     .text = Tool<&InstallationTools::library_maker>},
    {.name = "path-profile",
     .argument = "NAME",
     .section = S::kToolPaths,
     .help = "take the paths not given here from the path profile\n"
             "NAME (Prefs/Profile_NAME.ini)",
     .command = [](CliOptions& o, const char* name) { o.path_profile = name; }},
    {.name = "name",
     .argument = "NAME",
     .help = "the library name; default: SOURCE's file name without\n"
             "its extension. A user library is installed as NAME in\n"
             "lower case",
     .text = Text<&BuildSettings::library_name>},
    {.name = "output",
     .argument = "FILE",
     .help = "resident only: the resident's file name (default NAME)",
     .kinds = K::kResident,
     .not_for_kind_text = kTextResidentOnly,
     .text = Text<&BuildSettings::output_file>},
    {.name = "project-dir",
     .argument = "DIR",
     .help = "the project folder (default /tmp/Quillon-USER/NAME/,\n"
             "or ~/.cache/quillon/NAME/ when another user holds\n"
             "/tmp/Quillon-USER/), which holds the work folders\n"
             "ASM/, OBJ/, LIB/, BAT/ and LOGS/",
     .text = Text<&BuildSettings::project_dir>},
    {.name = "help-file",
     .argument = "NAME",
     .help = "user library only: the help file named in the\n"
             "library's descriptor (default NAME)",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextHelpFileUserlibOnly,
     .text = Text<&BuildSettings::help_file>},
    {.name = "unicode", .help = "compile in Unicode mode", .setting = Switch<&BuildSettings::unicode, true>},
    {.name = "threadsafe",
     .help = "user library only: compile in thread-safe mode",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextThreadSafeUserlibOnly,
     .setting = Switch<&BuildSettings::thread_safe, true>},
    {.name = "inline-asm",
     .help = "let the compiler accept inline assembly",
     .setting = Switch<&BuildSettings::inline_asm, true>},
    {.name = "log",
     .help = "write the build log, also of a failed build, to\n"
             "LOGS/Log_<date>_<time>.log in the project folder\n"
             "(_02, _03, ... after a build of the same second);\n"
             "the last line printed names it",
     .setting = Switch<&BuildSettings::write_log, true>},
    {.name = "script",
     .help = "write the replay script BAT/Script.sh (the tool\n"
             "commands of the build); a resident build keeps BAT/\n"
             "only with this option",
     .setting = Switch<&BuildSettings::write_script, true>},
    {.name = "dont-build-lib",
     .help = "user library only: stop before the library maker; the\n"
             "archive and descriptor stay in LIB/, nothing is\n"
             "installed",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextDontBuildLibUserlibOnly,
     .setting = Switch<&BuildSettings::run_library_maker, false>},
    {.name = "clean",
     .help = "user library only: remove ASM/, OBJ/ and BAT/ after\n"
             "a complete build; LIB/ (the archive a C program\n"
             "links against, and the descriptor) and LOGS/ stay",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextCleanUserlibOnly,
     .setting = Switch<&BuildSettings::keep_work_folders, false>},
    {.name = "subsystem",
     .argument = "NAME",
     .help = "user library only: compile for the subsystem NAME, a\n"
             "folder in the installation's subsystems/",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextSubsystemUserlibOnly,
     .text = Text<&BuildSettings::subsystem>},
    {.name = "profile",
     .argument = "NAME",
     .help = "take the build settings not given here from the\n"
             "user-library or resident profile NAME",
     .command = [](CliOptions& o, const char* name) { o.profile = name; }},
    {.name = "prefs",
     .argument = "DIR",
     .help = "the folder that holds Prefs/ (profiles, language\n"
             "files); default: the working directory when it holds\n"
             "Prefs/, else ~/.config/quillon/",
     .command = [](CliOptions& o, const char* dir) { o.prefs_dir = WithTrailingSlash(dir); }},
    {.name = "jobs",
     .argument = "N",
     .help = "user library only: run up to N assembler runs side by\n"
             "side (default: one per processor; 1 assembles one\n"
             "file after another); under a parallel make they\n"
             "also wait for slots of make's jobserver",
     .kinds = K::kUserLibrary,
     .not_for_kind_text = kTextJobsUserlibOnly,
     .setting = SetJobs},
    {.name = "no-wait",
     .help = "when another build runs in the same project folder or\n"
             "installs into the same installation folder, stop at\n"
             "once with result %1 instead of waiting for it",
     .help_number = kResultBuildBusy,
     .command = [](CliOptions& o, const char*) { o.no_wait = true; }},
    {.short_name = 'v',
     .section = S::kOutput,
     .help = "also print every log line as it is written, with the\n"
             "tools' own messages",
     .command = [](CliOptions& o, const char*) { o.verbosity = 2; }},
    {.short_name = 'q',
     .section = S::kOutput,
     .help = "print only errors",
     .command = [](CliOptions& o, const char*) { o.verbosity = 0; }},
    {.name = "help",
     .short_name = 'h',
     .section = S::kOutput,
     .help = "print this text",
     .command = [](CliOptions& o, const char*) { o.print = CliUsage(); }},
    {.name = "version",
     .section = S::kOutput,
     .help = "print the version",
     .command = [](CliOptions& o, const char*) { o.print = "quillon-build " QUILLON_VERSION "\n"; }},
};

// getopt_long's value of a row's long name: this plus the row; its short
// name gives the character.
constexpr int kFirstLongValue = 1000;

const CliOption* OptionOfValue(int value) {
  if (value >= kFirstLongValue && static_cast<size_t>(value - kFirstLongValue) < std::size(kOptions)) {
    return &kOptions[value - kFirstLongValue];
  }
  for (const CliOption& option : kOptions) {
    if (option.short_name != '\0' && option.short_name == value) return &option;
  }
  return nullptr;
}

// The getopt tables made from the rows.
struct GetoptTables {
  std::string short_options;
  std::vector<option> long_options;
};

const GetoptTables& Getopt() {
  static const GetoptTables tables = [] {
    GetoptTables t;
    for (size_t row = 0; row < std::size(kOptions); ++row) {
      const CliOption& o = kOptions[row];
      if (o.short_name != '\0') t.short_options += std::string(1, o.short_name) + (o.argument ? ":" : "");
      if (o.name != nullptr) {
        t.long_options.push_back({o.name, o.argument ? required_argument : no_argument, nullptr,
                                  kFirstLongValue + static_cast<int>(row)});
      }
    }
    t.long_options.push_back({nullptr, 0, nullptr, 0});
    return t;
  }();
  return tables;
}

// The column where --help's descriptions begin.
constexpr size_t kHelpColumn = 24;

std::string HelpLines(CliSection section) {
  std::string text;
  for (const CliOption& o : kOptions) {
    if (o.section != section) continue;
    std::string label = "  " + CliOptionLabel(o) + (o.argument ? std::string(" ") + o.argument : "");
    label.resize(std::max(kHelpColumn, label.size() + 1), ' ');
    const std::string filled = ReplaceAll(o.help, "%1", std::to_string(o.help_number));
    std::string_view help = filled;
    for (size_t line = 0; !help.empty() || line == 0; ++line) {
      const size_t end = std::min(help.find('\n'), help.size());
      text += (line == 0 ? label : std::string(kHelpColumn, ' ')) + std::string(help.substr(0, end)) + "\n";
      help.remove_prefix(std::min(end + 1, help.size()));
    }
  }
  return text;
}

}  // namespace

std::span<const CliOption> CliOptionTable() { return kOptions; }

std::string CliOptionLabel(const CliOption& o) {
  const std::string short_label = o.short_name != '\0' ? std::string("-") + o.short_name : "";
  if (o.name == nullptr) return short_label;
  return (short_label.empty() ? "" : short_label + ", ") + "--" + o.name;
}

bool AppliesTo(const CliOption& o, BuildKind kind) {
  switch (o.kinds) {
    case CliKinds::kBoth:
      return true;
    case CliKinds::kUserLibrary:
      return kind == BuildKind::kUserLibrary;
    case CliKinds::kResident:
      return kind == BuildKind::kResident;
  }
  return true;
}

std::string CliUsage() {
  return std::string("Usage: quillon-build userlib  SOURCE [options]\n") +
         "       quillon-build resident SOURCE [options]\n"
         "\n"
         "userlib builds the PureBasic user library of SOURCE (.pb or .pbi) and installs\n"
         "it in the installation's purelibraries/userlibraries/; resident builds the\n"
         "resident of SOURCE and installs it in residents/ (residents/unicode/ with\n"
         "--unicode). Both run the same steps as the Quillon window's start button.\n"
         "\n"
         "Tool paths (checked before anything runs):\n" +
         HelpLines(CliSection::kToolPaths) +
         "\n"
         "Build settings:\n" +
         HelpLines(CliSection::kBuildSettings) +
         "\n"
         "Output (progress lines and errors on standard error):\n" +
         HelpLines(CliSection::kOutput) +
         "\n"
         "Options given here win over profiles. Exit status: 0 after a complete build,\n"
         "the step's result code (1 to " +
         std::to_string(kResultHighest) + ") when a step fails, " + std::to_string(kExitUsage) +
         " for a usage error or\n"
         "settings that do not pass the check.\n";
}

std::vector<CliMessage> InapplicableOptions(const CliOptions& options) {
  std::vector<int> texts;
  for (const auto& [option, argument] : options.given) {
    if (!AppliesTo(*option, options.kind)) texts.push_back(option->not_for_kind_text);
  }
  // One message an option, in the order of their texts (the order the
  // command has always given them in), not in the order they were typed.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<CliMessage> messages;
  for (int text : texts) messages.push_back({text, {}});
  return messages;
}

void ApplyGivenSettings(const CliOptions& options, BuildSettings& settings) {
  for (const auto& [option, argument] : options.given) {
    if (option->text != nullptr) {
      option->text(settings) = argument;
    } else if (option->setting != nullptr) {
      CliMessage unused;  // the argument passed when it was parsed
      option->setting(settings, argument.c_str(), &unused);
    }
  }
}

bool GivesText(const CliOptions& options, BuildSettings& settings, const std::string& field) {
  for (const auto& [option, argument] : options.given) {
    if (option->text != nullptr && &option->text(settings) == &field) return true;
  }
  return false;
}

ParseOutcome ParseCliOptions(int argc, char** argv, CliOptions* o, CliMessage* error, std::string* out_text) {
  optind = 0;  // full re-initialisation, so tests can parse several times
  opterr = 0;
  const GetoptTables& tables = Getopt();
  int c;
  while ((c = getopt_long(argc, argv, tables.short_options.c_str(), tables.long_options.data(), nullptr)) !=
         -1) {
    const CliOption* option = c == '?' ? nullptr : OptionOfValue(c);
    if (option == nullptr) {
      // getopt_long sets optopt to a long option's value when its
      // argument is missing, to the character of an unknown short option,
      // and to 0 for an unknown long option.
      if (optopt >= kFirstLongValue) {
        *error = {kTextOptionNeedsValue, {argv[optind - 1]}};
      } else if (optopt != 0 && optopt < 256) {
        *error = {kTextUnknownOption, {std::string("-") + static_cast<char>(optopt)}};
      } else {
        *error = {kTextUnknownOption, {argv[optind - 1]}};
      }
      return ParseOutcome::kUsageError;
    }
    const char* argument = optarg != nullptr ? optarg : "";
    if (option->setting != nullptr) {
      BuildSettings checked;  // the settings are set once the profile is known
      if (!option->setting(checked, argument, error)) return ParseOutcome::kUsageError;
    }
    if (option->command != nullptr) option->command(*o, argument);
    if (!o->print.empty()) {
      *out_text = o->print;
      return ParseOutcome::kExit0;
    }
    o->given.emplace_back(option, argument);
  }
  // GNU getopt has moved the positional arguments to the end.
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) {
    *error = {kTextMissingCommand, {}};
    return ParseOutcome::kUsageError;
  }
  if (words[0] == "userlib") {
    o->kind = BuildKind::kUserLibrary;
  } else if (words[0] == "resident") {
    o->kind = BuildKind::kResident;
  } else {
    *error = {kTextUnknownCommand, {words[0]}};
    return ParseOutcome::kUsageError;
  }
  if (words.size() < 2 || words[1].empty()) {
    *error = {kTextMissingSource, {}};
    return ParseOutcome::kUsageError;
  }
  if (words.size() > 2) {
    *error = {kTextUnexpectedArgument, {words[2]}};
    return ParseOutcome::kUsageError;
  }
  o->source = words[1];
  return ParseOutcome::kRun;
}
