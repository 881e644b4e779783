// What quillon-build does once its options are parsed: fills in the
// defaults (installation, profiles, names), checks the settings as the
// window's check button does, runs the build through the same step driver
// and reports progress and the result.
#ifndef QUILLON_CLI_CLI_BUILD_H_
#define QUILLON_CLI_CLI_BUILD_H_

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "core/build_settings.h"

// The exit status for a usage error or settings that fail the check.
inline constexpr int kExitUsage = 64;

// Resolves `options` into the settings the window's start button would make
// (explicit options, then the profile, then the defaults). Profile files are
// read from `prefs_base` + "Prefs/". Problems (an unknown profile) are added
// to `problems`.
BuildSettings ResolveSettings(const CliOptions& options, const std::string& prefs_base,
                              std::vector<std::string>* problems);

// The language texts the command shows: the stored language's file, else
// the shipped English file, else built-in English wording.
// The table itself is the program's language table (preferences/language.h).
class CliTexts {
 public:
  void Load(const std::string& prefs_base);
  std::string Text(int index) const;
};

// Every problem that would make the window's check fail, plus names that
// cannot be used as file names, as messages.
std::vector<std::string> CheckSettingsOf(const BuildSettings& settings, const CliTexts& texts);

// Completes `settings` (work paths, log name), runs the build and prints
// progress on `err`. Returns the exit status.
int RunCliBuild(const BuildSettings& settings, int verbosity, const CliTexts& texts, FILE* out, FILE* err);

// The whole command: parse, resolve, check, run.
int QuillonBuildMain(int argc, char** argv);

#endif  // QUILLON_CLI_CLI_BUILD_H_
