// The command line of quillon-build. Every option is one row of the option
// table (CliOptionTable): its names, argument, --help lines, the build kinds
// it applies to and what it sets. The getopt table, --help and the check of
// options that do not apply to a kind are all made from those rows, so an
// option is added by adding its row (and its man page entry).
#ifndef QUILLON_CLI_CLI_OPTIONS_H_
#define QUILLON_CLI_CLI_OPTIONS_H_

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/build_kind.h"
#include "core/build_settings.h"

// A message for the user as a text of the language table (core/text_ids.h)
// and what goes in for its "%1", "%2", ...: the words are chosen once the
// run's language is known, which may be only after the options are parsed.
struct CliMessage {
  int text = 0;
  std::vector<std::string> args;
};

struct CliOption;

// The exit status for a usage error or settings that fail the check.
inline constexpr int kExitUsage = 64;

// What the command line asked for. The build settings the options give are
// kept as the options themselves: they go over the profile's settings once
// the profile is known (ApplyGivenSettings), and before the defaults.
struct CliOptions {
  BuildKind kind = BuildKind::kUserLibrary;
  std::string source;
  // Every option given, with its argument ("" for a switch), in the order
  // given.
  std::vector<std::pair<const CliOption*, std::string>> given;
  // The command's own options.
  std::string path_profile;  // take the tool paths not given from this path profile
  std::string profile;       // take the build settings not given from this build profile
  std::string prefs_dir;     // the folder holding Prefs/; "" for the usual choice
  bool no_wait = false;      // refuse instead of waiting for another build (--no-wait)
  int verbosity = 1;         // 0 quiet (-q), 1 normal, 2 verbose (-v)
  std::string print;         // the text --help or --version prints before the command ends
};

// The part of --help an option is listed under.
enum class CliSection { kToolPaths, kBuildSettings, kOutput };

// The build kinds an option applies to; given for another kind it is a
// usage error.
enum class CliKinds { kBoth, kUserLibrary, kResident };

// One option. Exactly one of `text`, `setting` and `command` is set.
struct CliOption {
  const char* name = nullptr;      // the long name without "--"; nullptr for a short option only
  char short_name = '\0';          // '\0' without one
  const char* argument = nullptr;  // its --help placeholder ("DIR"); nullptr for a switch
  CliSection section = CliSection::kBuildSettings;
  const char* help = "";  // its --help lines, "\n" between them
  int help_number = 0;    // what a "%1" in `help` stands for: a code named by its constant
  CliKinds kinds = CliKinds::kBoth;
  int not_for_kind_text = 0;  // the message when given for a kind it does not apply to
  // A text setting: the field the argument becomes. A profile's value fills
  // the field only when the option is not given; the default only when
  // neither gives it.
  std::string& (*text)(BuildSettings& settings) = nullptr;
  // Any other setting; false (with `error` set) when the argument cannot be
  // used, which is a usage error.
  bool (*setting)(BuildSettings& settings, const char* argument, CliMessage* error) = nullptr;
  // One of the command's own options.
  void (*command)(CliOptions& options, const char* argument) = nullptr;
};

// Every option, in the order --help lists them.
std::span<const CliOption> CliOptionTable();

// The option's names as --help shows them: "--name", "-v", "-h, --help".
std::string CliOptionLabel(const CliOption& option);

// Whether the option applies to a build of `kind`.
bool AppliesTo(const CliOption& option, BuildKind kind);

enum class ParseOutcome { kRun, kExit0, kUsageError };

// Parses argv. On kUsageError `error` says what is wrong; on kExit0 the help
// or version text has been written to `out_text`.
ParseOutcome ParseCliOptions(int argc, char** argv, CliOptions* options, CliMessage* error,
                             std::string* out_text);

// One message for each option given that does not apply to the build's
// kind, saying why; empty when all apply.
std::vector<CliMessage> InapplicableOptions(const CliOptions& options);

// Sets what the given options say in `settings`, over what is there.
void ApplyGivenSettings(const CliOptions& options, BuildSettings& settings);

// Whether an option given sets the text field `field` of `settings`.
bool GivesText(const CliOptions& options, BuildSettings& settings, const std::string& field);

// The --help text.
std::string CliUsage();

#endif  // QUILLON_CLI_CLI_OPTIONS_H_
