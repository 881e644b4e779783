#include "core/build_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/build_observer.h"
#include "core/date_mask.h"
#include "core/build_settings.h"
#include "core/held_folder.h"
#include "core/text_ids.h"
#include "core/work_dirs.h"
#include "core/write_failure.h"

namespace {

// Log names are made from the build's start to the second; builds started in
// the same second (scripts, a quick rebuild) each keep their own file: the
// second gets "_02" before ".log", and so on, which sorts after the first.
// Two digits keep the names in order.
constexpr int kMaxLogsInOneSecond = 99;

FILE* CreateUniqueLogFile(const HeldFolder& project, const std::string& path, std::string* chosen) {
  const size_t dot = path.rfind(".log");
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (int n = 1; n <= kMaxLogsInOneSecond; ++n) {
    char suffix[16] = "";
    if (n > 1) snprintf(suffix, sizeof suffix, "_%02d", n);
    *chosen = stem + suffix + ext;
    FILE* file = CreateNewWorkFile(project, *chosen);
    if (file != nullptr || errno != EEXIST) return file;
  }
  return nullptr;
}

void WriteLineTo(FILE* file, std::string_view text) {
  fwrite(text.data(), 1, text.size(), file);
  fputc('\n', file);
}

std::string FormatLogLine(std::string_view text, int32_t level) {
  // A build logs thousands of lines a second: the time text is made once
  // per second (and per thread, for a resident build's worker).
  thread_local time_t shown_second = static_cast<time_t>(-1);
  thread_local std::string shown_time;
  const time_t now = time(nullptr);
  if (now != shown_second || shown_time.empty()) {
    shown_time = FormatDate("%hh:%ii:%ss", now);
    shown_second = now;
  }
  std::string line = shown_time;
  line += "  ";
  if (level > 0) line.append(static_cast<size_t>(level), ' ');
  line += text;
  return line;
}

}  // namespace

const HeldFolder& BuildLog::Project() const {
  static const HeldFolder nothing_held;
  return project_ != nullptr ? *project_ : nothing_held;
}

BuildLog::~BuildLog() {
  // A build that stopped before its last step may leave its script open.
  if (script_ != nullptr) fclose(script_);
}

// Flushed line by line: a build that fails leaves the script open, and what
// it ran so far must already be on disk for whoever looks at it.
void BuildLog::WriteScriptLine(std::string_view text) {
  WriteLineTo(script_, text);
  if (fflush(script_) != 0 && !script_failed_) {
    script_failed_ = true;
    NoteWriteProblem(kTextScriptNotWritten, settings_.project_dir + "BAT/Script.sh", errno);
  }
}

void BuildLog::NoteWriteProblem(int text_id, const std::string& path, int error) {
  write_problems_.push_back(Sentence(text_id, {path, WriteFailureText(error)}));
}

bool BuildLog::ScriptOpen(int32_t targets) const {
  return settings_.write_script && (targets & kLogTargetScript) != 0 && script_ != nullptr;
}

// Keeps the line when the log is collected; the build's observer (the
// window's log view, quillon-build -v) sees every line meant for the log,
// kept or not.
void BuildLog::Collect(std::string_view text, int32_t targets, int32_t level) {
  const bool collect = settings_.write_log && (targets & kLogTargetLog) != 0;
  BuildObserver* observer = observer_ != nullptr ? *observer_ : nullptr;
  const bool observe = (targets & kLogTargetLog) != 0 && observer != nullptr;
  if (!collect && !observe) return;
  std::string line = FormatLogLine(text, level);
  if (observe) observer->OnLogLine(line);
  if (collect) lines_.push_back(std::move(line));
}

void BuildLog::Line(std::string_view text, int32_t targets, int32_t level) {
  Collect(text, targets, level);
  if (ScriptOpen(targets)) WriteScriptLine(text);
}

std::string ShellQuote(std::string_view arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

void BuildLog::Command(std::string_view log_text, const std::vector<std::string>& script_args,
                       int32_t targets, int32_t level) {
  Collect(log_text, targets, level);
  if (ScriptOpen(targets)) {
    // Each argument single-quoted: a "$", a backquote or a backslash in a
    // path stays a character when the script is replayed.
    std::string line;
    for (const std::string& arg : script_args) {
      if (!line.empty()) line += ' ';
      line += ShellQuote(arg);
    }
    WriteScriptLine(line);
  }
}

void BuildLog::OutputLines(std::string_view output, int32_t targets, int32_t level) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    Line(output.substr(start, end - start), targets, level);
    start = end;
    if (start < output.size() && output[start] == '\r') ++start;
    if (start < output.size() && output[start] == '\n') ++start;
  }
}

void BuildLog::Open() {
  open_ = true;
  written_file_.clear();
  write_problems_.clear();
  script_failed_ = false;
  if (settings_.write_log) {
    start_time_ = time(nullptr);
    lines_.clear();
  }
  if (settings_.write_script) {
    if (script_ != nullptr) fclose(script_);
    script_ = OpenWorkFileForWrite(Project(), settings_.project_dir + "BAT/Script.sh");
    if (script_ == nullptr) {
      script_failed_ = true;
      NoteWriteProblem(kTextScriptNotWritten, settings_.project_dir + "BAT/Script.sh", errno);
    }
  }
}

void BuildLog::Close() {
  open_ = false;
  if (settings_.write_log) {
    const time_t now = time(nullptr);
    const std::string time_lines[] = {
        "TIME > Start    > " + FormatDate("%hh:%ii:%ss", start_time_),
        "TIME > End      > " + FormatDate("%hh:%ii:%ss", now),
        "TIME > Duration > " + std::to_string(static_cast<long long>(now - start_time_)) + "s",
    };
    std::string name;
    FILE* log_file = CreateUniqueLogFile(Project(), settings_.log_file, &name);
    if (log_file == nullptr) {
      NoteWriteProblem(kTextLogNotWritten, name.empty() ? settings_.log_file : name, errno);
    } else {
      for (const std::string& line : lines_) WriteLineTo(log_file, line);
      for (const std::string& line : time_lines) WriteLineTo(log_file, line);
      const int failure = ferror(log_file) ? errno : 0;
      if (fclose(log_file) == 0 && failure == 0) {
        written_file_ = name;
      } else {
        // What reached the disk is kept (the start of the log still helps);
        // the message says it is not whole.
        NoteWriteProblem(kTextLogNotWritten, name, failure != 0 ? failure : errno);
      }
    }
  }
  if (settings_.write_script && script_ != nullptr) {
    // The open script itself is made executable (as "chmod +x" would, where
    // it may be read): a link put at its path meanwhile is not followed, and
    // once the clean-up has removed BAT/ only the deleted script is touched.
    struct stat st;
    const int fd = fileno(script_);
    if (fstat(fd, &st) == 0) {
      const mode_t readable = st.st_mode & 0444;
      fchmod(fd, (st.st_mode & 07777) | (readable >> 2));
    }
    if (fclose(script_) != 0 && !script_failed_) {
      script_failed_ = true;
      NoteWriteProblem(kTextScriptNotWritten, settings_.project_dir + "BAT/Script.sh", errno);
    }
    script_ = nullptr;
  }
}

void BuildLog::CloseAfterFailure() {
  if (open_) Close();
}
