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

// The language texts the command shows: the stored language's file, else
// the shipped English file, else the English file's texts built into the
// program (core/english_texts.h).
// The table itself is the program's language table (preferences/language.h).
// Every text is given in the terminal's character set `charset` (see
// TerminalCharset); paths and tool output put into them stay as they are.
class CliTexts {
 public:
  void Load(const std::string& prefs_base, const std::string& charset = "");
  std::string Text(int index) const;
  // Text `index` with "%1", "%2", ... replaced by `args`.
  std::string Format(int index, const std::vector<std::string>& args) const;

 private:
  std::string charset_;
};

// Resolves `options` into the settings the window's start button would make
// (explicit options, then the profile, then the defaults). Profile files are
// read from `prefs_base` + "Prefs/". Problems (an unknown profile) are added
// to `problems`.
BuildSettings ResolveSettings(const CliOptions& options, const std::string& prefs_base, const CliTexts& texts,
                            std::vector<std::string>* problems);

// Every problem that would make the window's check fail, plus names that
// cannot be used as file names, as messages.
std::vector<std::string> CheckSettingsOf(const BuildSettings& settings, const CliTexts& texts);

// Completes `settings` (work paths, log name), runs the build and prints
// progress on `err`. Returns the exit status.
int RunCliBuild(const BuildSettings& settings, int verbosity, const CliTexts& texts, FILE* out, FILE* err);

// Text `index` in the language and character set of the run (built-in
// English before the language file is loaded), for messages outside the
// build such as an interruption.
std::string CliText(int index);

// The whole command: parse, resolve, check, run.
int QuillonBuildMain(int argc, char** argv);

#endif  // QUILLON_CLI_CLI_BUILD_H_
