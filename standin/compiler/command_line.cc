/*
 * Turns the argument list into one Options value, or stops at the first problem with a message.
 * The layout from the environment is applied first so that --layout can replace it. One loop then
 * reads the arguments in any order, and rules that concern several options, such as -e together
 * with -r, are checked after it, when everything is known.
 */
#include "standin/compiler/command_line.h"

#include <cstring>

namespace pbc {

// A const at namespace scope is normally local to its file; the extern declaration in the header
// gives this text and kLayoutVariable external linkage.
const char kUsage[] =
    "Usage: pbcompiler \"SOURCE\" [options]\n"
    "       pbcompiler -sb        standby mode\n"
    "       pbcompiler -h         this text\n"
    "Options:\n"
    "  -c, --commented         leave the commented assembly purebasic.asm in the working directory\n"
    "  -e, --executable FILE   create the executable FILE\n"
    "  -r, --resident FILE     create the resident FILE from constants and structures\n"
    "  -u, --unicode           Unicode mode (strings in UTF-16)\n"
    "  -t, --thread            thread-safe mode\n"
    "  -i, --inlineasm         pass inline assembly through\n"
    "  -s, --subsystem NAME    use the subsystem NAME of the installation\n"
    "      --layout NAME       assembly layout: older (default), later, later-joined\n"
    "                          (also taken from the environment variable PBSTANDIN_LAYOUT)\n";

const char kLayoutVariable[] = "PBSTANDIN_LAYOUT";

namespace {

// Removes one surrounding pair of quotes. The length check keeps a lone quote character from
// counting as both ends.
std::string Unquote(const std::string& arg) {
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') return arg.substr(1, arg.size() - 2);
  return arg;
}

bool Is(const std::string& arg, const char* short_form, const char* long_form) {
  return arg == short_form || arg == long_form;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& raw, Options* options, std::string* error,
                      const char* layout_variable) {
  *options = Options();
  // An unset or empty variable leaves the default. An unknown name fails at once, even if --layout
  // or -h follows.
  if (layout_variable && *layout_variable && !ParseLayout(layout_variable, &options->layout)) {
    *error = std::string("The environment variable ") + kLayoutVariable + " names no layout: \"" + layout_variable +
             "\" (older, later or later-joined)";
    return false;
  }
  // Quillon's resident build writes "-r -u -i PATH": the options of a
  // resident build may stand between -r and its path.
  bool resident_pending = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string arg = Unquote(raw[i]);
    // Reads the argument after the current option and moves i past it, so the loop does not see it
    // again. An absent or empty value is an error.
    auto value = [&](const char* what, std::string* out) {
      if (i + 1 >= raw.size() || Unquote(raw[i + 1]).empty()) {
        *error = std::string("The option ") + arg + " needs " + what;
        return false;
      }
      *out = Unquote(raw[++i]);
      return true;
    };
    if (Is(arg, "-h", "--help") || arg == "-?") {
      options->mode = Options::kHelp;
      // Help wins immediately: later arguments are not read, and no source is required.
      return true;
    }
    if (Is(arg, "-sb", "--standby")) {
      options->mode = Options::kStandby;
    } else if (Is(arg, "-c", "--commented")) {
      options->commented = true;
    } else if (Is(arg, "-u", "--unicode")) {
      options->unicode = true;
    } else if (Is(arg, "-t", "--thread")) {
      options->thread_safe = true;
    } else if (Is(arg, "-i", "--inlineasm")) {
      options->inline_asm = true;
    } else if (Is(arg, "-s", "--subsystem")) {
      if (!value("a subsystem name", &options->subsystem)) return false;
    } else if (arg == "--layout") {
      std::string name;
      if (!value("a layout name", &name)) return false;
      if (!ParseLayout(name, &options->layout)) {
        *error = "Unknown layout: \"" + name + "\" (older, later or later-joined)";
        return false;
      }
    } else if (Is(arg, "-e", "--executable")) {
      if (!value("an executable path", &options->executable)) return false;
    } else if (Is(arg, "-r", "--resident")) {
      // With main.pb -r -u -i out.res, the dash after -r only sets resident_pending. The loop
      // reads -u and -i as usual, and out.res then becomes the resident path.
      if (i + 1 < raw.size() && !Unquote(raw[i + 1]).empty() && Unquote(raw[i + 1])[0] == '-') {
        resident_pending = true;
      } else if (!value("a resident path", &options->resident)) {
        return false;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "Unknown option: " + arg;
      return false;
    } else if (arg.empty()) {
      // Empty arguments are skipped and so cannot count as a source.
      continue;
    } else if (!options->source.empty() && resident_pending) {
      options->resident = arg;
      resident_pending = false;
    } else if (!options->source.empty()) {
      *error = "More than one source file given: \"" + options->source + "\" and \"" + arg + "\"";
      return false;
    } else {
      options->source = arg;
    }
  }
  // Standby returns before the checks below, which would demand a source.
  if (options->mode == Options::kStandby) {
    if (!options->source.empty()) {
      *error = "Standby mode (-sb) takes no source file";
      return false;
    }
    return true;
  }
  if (options->source.empty()) {
    *error = "No source file given";
    return false;
  }
  // Still pending here means that no second plain argument followed the options after -r.
  if (resident_pending) {
    *error = "The option -r needs a resident path";
    return false;
  }
  if (!options->executable.empty() && !options->resident.empty()) {
    *error = "-e and -r cannot be used together";
    return false;
  }
  return true;
}

}  // namespace pbc
