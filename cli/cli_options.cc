#include "cli/cli_options.h"

#include <getopt.h>

#include <vector>

#include "core/result_codes.h"
#include "core/text_ids.h"
#include "core/text_util.h"

namespace {

enum LongOnly {
  kOptPureBasic = 1000,
  kOptCompiler,
  kOptFasm,
  kOptAr,
  kOptLibMaker,
  kOptPathProfile,
  kOptName,
  kOptOutput,
  kOptProjectDir,
  kOptHelpFile,
  kOptUnicode,
  kOptThreadSafe,
  kOptInlineAsm,
  kOptLog,
  kOptScript,
  kOptDontBuildLib,
  kOptClean,
  kOptSubsystem,
  kOptProfile,
  kOptPrefs,
  kOptHelp,
  kOptVersion,
  kOptJobs,
  kOptNoWait,
};

const option kLongOptions[] = {
    {"purebasic", required_argument, nullptr, kOptPureBasic},
    {"compiler", required_argument, nullptr, kOptCompiler},
    {"fasm", required_argument, nullptr, kOptFasm},
    {"ar", required_argument, nullptr, kOptAr},
    {"libmaker", required_argument, nullptr, kOptLibMaker},
    {"path-profile", required_argument, nullptr, kOptPathProfile},
    {"name", required_argument, nullptr, kOptName},
    {"output", required_argument, nullptr, kOptOutput},
    {"project-dir", required_argument, nullptr, kOptProjectDir},
    {"help-file", required_argument, nullptr, kOptHelpFile},
    {"unicode", no_argument, nullptr, kOptUnicode},
    {"threadsafe", no_argument, nullptr, kOptThreadSafe},
    {"inline-asm", no_argument, nullptr, kOptInlineAsm},
    {"log", no_argument, nullptr, kOptLog},
    {"script", no_argument, nullptr, kOptScript},
    {"dont-build-lib", no_argument, nullptr, kOptDontBuildLib},
    {"clean", no_argument, nullptr, kOptClean},
    {"subsystem", required_argument, nullptr, kOptSubsystem},
    {"profile", required_argument, nullptr, kOptProfile},
    {"prefs", required_argument, nullptr, kOptPrefs},
    {"jobs", required_argument, nullptr, kOptJobs},
    {"no-wait", no_argument, nullptr, kOptNoWait},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// More runs than this only cost memory and processes without going faster.
constexpr int kMaxJobs = 1024;

bool ParseJobs(const char* text, std::optional<int>* jobs) {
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

}  // namespace

std::string CliUsage() {
  return std::string("Usage: quillon-build userlib  SOURCE [options]\n") +
         "       quillon-build resident SOURCE [options]\n"
         "\n"
         "userlib builds the PureBasic user library of SOURCE (.pb or .pbi) and installs\n"
         "it in the installation's purelibraries/userlibraries/; resident builds the\n"
         "resident of SOURCE and installs it in residents/ (residents/unicode/ with\n"
         "--unicode). Both run the same steps as the Quillon window's start button.\n"
         "\n"
         "Tool paths (checked before anything runs):\n"
         "  --purebasic DIR       the PureBasic installation; default: the folder above\n"
         "                        the one where \"which pbcompiler\" finds the compiler,\n"
         "                        else $PUREBASIC_HOME\n"
         "  --compiler FILE       the compiler (default DIR/compilers/pbcompiler)\n"
         "  --fasm FILE           the assembler (default DIR/compilers/fasm)\n"
         "  --ar FILE             the archiver (default /usr/bin/ar)\n"
         "  --libmaker FILE       the library maker (default DIR/compilers/pblibrarymaker)\n"
         "  --path-profile NAME   take the paths not given here from the path profile\n"
         "                        NAME (Prefs/Profile_NAME.ini)\n"
         "\n"
         "Build settings:\n"
         "  --name NAME           the library name; default: SOURCE's file name without\n"
         "                        its extension. A user library is installed as NAME in\n"
         "                        lower case\n"
         "  --output FILE         resident only: the resident's file name (default NAME)\n"
         "  --project-dir DIR     the project folder (default /tmp/Quillon-USER/NAME/,\n"
         "                        or ~/.cache/quillon/NAME/ when another user holds\n"
         "                        /tmp/Quillon-USER/), which holds the work folders\n"
         "                        ASM/, OBJ/, LIB/, BAT/ and LOGS/\n"
         "  --help-file NAME      user library only: the help file named in the\n"
         "                        library's descriptor (default NAME)\n"
         "  --unicode             compile in Unicode mode\n"
         "  --threadsafe          user library only: compile in thread-safe mode\n"
         "  --inline-asm          let the compiler accept inline assembly\n"
         "  --log                 write the build log, also of a failed build, to\n"
         "                        LOGS/Log_<date>_<time>.log in the project folder\n"
         "                        (_02, _03, ... after a build of the same second);\n"
         "                        the last line printed names it\n"
         "  --script              write the replay script BAT/Script.sh (the tool\n"
         "                        commands of the build); a resident build keeps BAT/\n"
         "                        only with this option\n"
         "  --dont-build-lib      user library only: stop before the library maker; the\n"
         "                        archive and descriptor stay in LIB/, nothing is\n"
         "                        installed\n"
         "  --clean               user library only: remove ASM/, OBJ/ and BAT/ after\n"
         "                        a complete build; LIB/ (the archive a C program\n"
         "                        links against, and the descriptor) and LOGS/ stay\n"
         "  --subsystem NAME      user library only: compile for the subsystem NAME, a\n"
         "                        folder in the installation's subsystems/\n"
         "  --profile NAME        take the build settings not given here from the\n"
         "                        user-library or resident profile NAME\n"
         "  --prefs DIR           the folder that holds Prefs/ (profiles, language\n"
         "                        files); default: the working directory when it holds\n"
         "                        Prefs/, else ~/.config/quillon/\n"
         "  --jobs N              user library only: run up to N assembler runs side by\n"
         "                        side (default: one per processor; 1 assembles one\n"
         "                        file after another); under a parallel make they\n"
         "                        also wait for slots of make's jobserver\n"
         "  --no-wait             when another build runs in the same project folder or\n"
         "                        installs into the same installation folder, stop at\n"
         "                        once with result 43 instead of waiting for it\n"
         "\n"
         "Output (progress lines and errors on standard error):\n"
         "  -v                    also print every log line as it is written, with the\n"
         "                        tools' own messages\n"
         "  -q                    print only errors\n"
         "  -h, --help            print this text\n"
         "  --version             print the version\n"
         "\n"
         "Options given here win over profiles. Exit status: 0 after a complete build,\n"
         "the step's result code (1 to " +
         std::to_string(kResultHighest) +
         ") when a step fails, 64 for a usage error or\n"
         "settings that do not pass the check.\n";
}

std::vector<CliMessage> InapplicableOptions(const CliOptions& o) {
  std::vector<CliMessage> errors;
  if (o.kind == 0) {
    if (o.output) errors.push_back({kTextResidentOnly, {}});
    return errors;
  }
  const struct {
    bool given;
    int text;
  } user_library_only[] = {
      {o.dont_build_lib.has_value(), kTextDontBuildLibUserlibOnly},
      {o.clean.has_value(), kTextCleanUserlibOnly},
      {o.help_file.has_value(), kTextHelpFileUserlibOnly},
      {o.thread_safe.has_value(), kTextThreadSafeUserlibOnly},
      {o.subsystem.has_value(), kTextSubsystemUserlibOnly},
      {o.jobs.has_value(), kTextJobsUserlibOnly},
  };
  for (const auto& option : user_library_only) {
    if (option.given) errors.push_back({option.text, {}});
  }
  return errors;
}

ParseOutcome ParseCliOptions(int argc, char** argv, CliOptions* o, CliMessage* error, std::string* out_text) {
  optind = 0;  // full re-initialisation, so tests can parse several times
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "vqh", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'v': o->verbosity = 2; break;
      case 'q': o->verbosity = 0; break;
      case kOptPureBasic: o->purebasic = WithTrailingSlash(optarg); break;
      case kOptCompiler: o->compiler = optarg; break;
      case kOptFasm: o->fasm = optarg; break;
      case kOptAr: o->ar = optarg; break;
      case kOptLibMaker: o->libmaker = optarg; break;
      case kOptPathProfile: o->path_profile = optarg; break;
      case kOptName: o->name = optarg; break;
      case kOptOutput: o->output = optarg; break;
      case kOptProjectDir: o->project_dir = WithTrailingSlash(optarg); break;
      case kOptHelpFile: o->help_file = optarg; break;
      case kOptUnicode: o->unicode = true; break;
      case kOptThreadSafe: o->thread_safe = true; break;
      case kOptInlineAsm: o->inline_asm = true; break;
      case kOptLog: o->log_file = true; break;
      case kOptScript: o->script = true; break;
      case kOptDontBuildLib: o->dont_build_lib = true; break;
      case kOptClean: o->clean = true; break;
      case kOptNoWait:
        o->no_wait = true;
        break;
      case kOptSubsystem: o->subsystem = optarg; break;
      case kOptProfile: o->profile = optarg; break;
      case kOptPrefs: o->prefs_dir = WithTrailingSlash(optarg); break;
      case kOptJobs:
        if (!ParseJobs(optarg, &o->jobs)) {
          *error = {kTextJobsNotANumber, {std::to_string(kMaxJobs), optarg}};
          return ParseOutcome::kUsageError;
        }
        break;
      case 'h':
      case kOptHelp: *out_text = CliUsage(); return ParseOutcome::kExit0;
      case kOptVersion: *out_text = "quillon-build " QUILLON_VERSION "\n"; return ParseOutcome::kExit0;
      case '?':
      default:
        // getopt_long sets optopt to a long option's value when its
        // argument is missing, to the character of an unknown short option,
        // and to 0 for an unknown long option.
        if (optopt >= kOptPureBasic) {
          *error = {kTextOptionNeedsValue, {argv[optind - 1]}};
        } else if (optopt != 0 && optopt < 256) {
          *error = {kTextUnknownOption, {std::string("-") + static_cast<char>(optopt)}};
        } else {
          *error = {kTextUnknownOption, {argv[optind - 1]}};
        }
        return ParseOutcome::kUsageError;
    }
  }
  // GNU getopt has moved the positional arguments to the end.
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) {
    *error = {kTextMissingCommand, {}};
    return ParseOutcome::kUsageError;
  }
  if (words[0] == "userlib") {
    o->kind = 0;
  } else if (words[0] == "resident") {
    o->kind = 1;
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
