#include "cli/cli_options.h"

#include <getopt.h>

#include <vector>

namespace {

enum LongOnly {
  kOptPureBasic = 1000, kOptCompiler, kOptFasm, kOptAr, kOptLibMaker, kOptPathProfile, kOptName,
  kOptOutput, kOptProjectDir, kOptHelpFile, kOptUnicode, kOptThreadSafe, kOptInlineAsm, kOptLog,
  kOptScript, kOptDontBuildLib, kOptClean, kOptSubsystem, kOptProfile, kOptPrefs, kOptHelp,
  kOptVersion, kOptJobs,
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

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string CliUsage() {
  return "Usage: quillon-build userlib  SOURCE [options]\n"
         "       quillon-build resident SOURCE [options]\n"
         "\n"
         "Builds a PureBasic user library (or a resident) from SOURCE and installs it,\n"
         "running the same steps as the Quillon window.\n"
         "\n"
         "Tool paths (default: the installation that \"which pbcompiler\" finds, else\n"
         "$PUREBASIC_HOME):\n"
         "  --purebasic DIR       the PureBasic installation directory\n"
         "  --compiler FILE       the compiler (default DIR/compilers/pbcompiler)\n"
         "  --fasm FILE           the assembler (default DIR/compilers/fasm)\n"
         "  --ar FILE             the archiver (default /usr/bin/ar)\n"
         "  --libmaker FILE       the library maker (default DIR/compilers/pblibrarymaker)\n"
         "  --path-profile NAME   take the five paths from the path profile NAME\n"
         "\n"
         "Build settings:\n"
         "  --name NAME           library name (resident: its library name); default:\n"
         "                        the source file's name without extension\n"
         "  --output FILE         resident output file (default: the name)\n"
         "  --project-dir DIR     work directory (default /tmp/Quillon-USER/NAME/)\n"
         "  --help-file NAME      help file recorded in the library (default: the name)\n"
         "  --unicode             build in Unicode mode\n"
         "  --threadsafe          build in thread-safe mode\n"
         "  --inline-asm          enable the inline assembler\n"
         "  --log                 write a log file into the project's LOGS/\n"
         "  --script              write the replay script BAT/Script.sh\n"
         "  --dont-build-lib      stop before the library maker (user library)\n"
         "  --clean               remove the work folders at the end (user library)\n"
         "  --subsystem NAME      compile for the installation's subsystem NAME\n"
         "  --profile NAME        take the build settings of the profile NAME\n"
         "  --prefs DIR           the folder that holds Prefs/ (profiles, languages)\n"
         "  --jobs N              run up to N assembler runs side by side (default: one\n"
         "                        per processor; 1 assembles one file after another)\n"
         "\n"
         "Output:\n"
         "  -v                    also print every log line as it is written\n"
         "  -q                    print only errors\n"
         "  --help, --version\n"
         "\n"
         "Explicit options win over profiles. Exit status: 0 after a complete build,\n"
         "the result code (1 to 32) when a step fails, 64 for a usage error or\n"
         "settings that do not pass the check.\n";
}

ParseOutcome ParseCliOptions(int argc, char** argv, CliOptions* o, std::string* error,
                             std::string* out_text) {
  optind = 0;  // full re-initialisation, so tests can parse several times
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "vq", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'v': o->verbosity = 2; break;
      case 'q': o->verbosity = 0; break;
      case kOptPureBasic: o->purebasic = WithSlash(optarg); break;
      case kOptCompiler: o->compiler = optarg; break;
      case kOptFasm: o->fasm = optarg; break;
      case kOptAr: o->ar = optarg; break;
      case kOptLibMaker: o->libmaker = optarg; break;
      case kOptPathProfile: o->path_profile = optarg; break;
      case kOptName: o->name = optarg; break;
      case kOptOutput: o->output = optarg; break;
      case kOptProjectDir: o->project_dir = WithSlash(optarg); break;
      case kOptHelpFile: o->help_file = optarg; break;
      case kOptUnicode: o->unicode = true; break;
      case kOptThreadSafe: o->thread_safe = true; break;
      case kOptInlineAsm: o->inline_asm = true; break;
      case kOptLog: o->log_file = true; break;
      case kOptScript: o->script = true; break;
      case kOptDontBuildLib: o->dont_build_lib = true; break;
      case kOptClean: o->clean = true; break;
      case kOptSubsystem: o->subsystem = optarg; break;
      case kOptProfile: o->profile = optarg; break;
      case kOptPrefs: o->prefs_dir = WithSlash(optarg); break;
      case kOptJobs:
        if (!ParseJobs(optarg, &o->jobs)) {
          *error = std::string("--jobs needs a whole number from 1 to ") + std::to_string(kMaxJobs) + ", not \"" +
                   optarg + "\"";
          return ParseOutcome::kUsageError;
        }
        break;
      case kOptHelp: *out_text = CliUsage(); return ParseOutcome::kExit0;
      case kOptVersion: *out_text = "quillon-build " QUILLON_VERSION "\n"; return ParseOutcome::kExit0;
      case '?':
      default:
        // getopt_long sets optopt to a long option's value when its
        // argument is missing, to the character of an unknown short option,
        // and to 0 for an unknown long option.
        if (optopt >= kOptPureBasic) {
          *error = std::string("option ") + argv[optind - 1] + " needs a value";
        } else if (optopt != 0 && optopt < 256) {
          *error = std::string("unknown option -") + static_cast<char>(optopt);
        } else {
          *error = std::string("unknown option ") + argv[optind - 1];
        }
        return ParseOutcome::kUsageError;
    }
  }
  // GNU getopt has moved the positional arguments to the end.
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) {
    *error = "missing command: userlib or resident";
    return ParseOutcome::kUsageError;
  }
  if (words[0] == "userlib") {
    o->kind = 0;
  } else if (words[0] == "resident") {
    o->kind = 1;
  } else {
    *error = "unknown command \"" + words[0] + "\" (expected userlib or resident)";
    return ParseOutcome::kUsageError;
  }
  if (words.size() < 2 || words[1].empty()) {
    *error = "missing source file";
    return ParseOutcome::kUsageError;
  }
  if (words.size() > 2) {
    *error = "unexpected argument \"" + words[2] + "\"";
    return ParseOutcome::kUsageError;
  }
  o->source = words[1];
  return ParseOutcome::kRun;
}
