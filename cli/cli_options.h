// The command line of quillon-build.
#ifndef QUILLON_CLI_CLI_OPTIONS_H_
#define QUILLON_CLI_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
  int kind = 0;  // 0 userlib, 1 resident
  std::string source;
  // Tool paths; unset ones take the path profile's value, then the default.
  std::optional<std::string> purebasic, compiler, fasm, ar, libmaker;
  std::string path_profile;
  // Build settings; unset ones take the build profile's value, then the default.
  std::optional<std::string> name, output, project_dir, help_file, subsystem;
  std::optional<bool> unicode, thread_safe, inline_asm, log_file, script, dont_build_lib, clean;
  std::string profile;
  std::string prefs_dir;
  std::optional<int> jobs;  // assembler runs side by side; unset: one per processor
  bool no_wait = false;     // refuse instead of waiting for another build (--no-wait)
  int verbosity = 1;  // 0 quiet (-q), 1 normal, 2 verbose (-v)
};

enum class ParseOutcome { kRun, kExit0, kUsageError };

// A message for the user as a text of the language table (core/text_ids.h)
// and what goes in for its "%1", "%2", ...: the words are chosen once the
// run's language is known, which may be only after the options are parsed.
struct CliMessage {
  int text = 0;
  std::vector<std::string> args;
};

// Parses argv. On kUsageError `error` says what is wrong; on kExit0 the help
// or version text has been written to `out_text`.
ParseOutcome ParseCliOptions(int argc, char** argv, CliOptions* options, CliMessage* error,
                             std::string* out_text);

// One message for each option given that does not apply to the build's
// kind, saying why; empty when all apply.
std::vector<CliMessage> InapplicableOptions(const CliOptions& options);

// The --help text.
std::string CliUsage();

#endif  // QUILLON_CLI_CLI_OPTIONS_H_
