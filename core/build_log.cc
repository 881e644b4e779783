#include "core/build_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/date_mask.h"
#include "core/settings.h"
#include "core/work_dirs.h"

namespace {

LogObserver& Observer() {
  static LogObserver observer;
  return observer;
}

// Between LogOpen and LogClose. Only the thread that runs the build touches
// these; a front end reads WrittenLogFile once the build has ended.
bool log_open = false;
std::string written_log_file;

// Log names are made from the build's start to the second; builds started in
// the same second (scripts, a quick rebuild) each keep their own file: the
// second gets "_02" before ".log", and so on, which sorts after the first.
// Two digits keep the names in order.
constexpr int kMaxLogsInOneSecond = 99;

FILE* CreateUniqueLogFile(const std::string& path, std::string* chosen) {
  const size_t dot = path.rfind(".log");
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (int n = 1; n <= kMaxLogsInOneSecond; ++n) {
    char suffix[16] = "";
    if (n > 1) snprintf(suffix, sizeof suffix, "_%02d", n);
    *chosen = stem + suffix + ext;
    FILE* file = CreateNewWorkFile(*chosen);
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

// Flushed line by line: a build that fails leaves the script open, and what
// it ran so far must already be on disk for whoever looks at it.
void WriteScriptLine(std::string_view text) {
  WriteLineTo(gBatFile, text);
  fflush(gBatFile);
}

bool ScriptOpen(int32_t targets) {
  return gSettings.write_script && (targets & kLogTargetScript) != 0 && gBatFile != nullptr;
}

bool LogCollecting(int32_t targets) { return gSettings.write_log && (targets & kLogTargetLog) != 0; }

// Keeps the line when the log is collected; the observer (quillon-build -v)
// sees every line meant for the log, kept or not.
void CollectLine(std::string_view text, int32_t targets, int32_t level) {
  const bool collect = LogCollecting(targets);
  const bool observe = (targets & kLogTargetLog) != 0 && Observer();
  if (!collect && !observe) return;
  std::string line = FormatLogLine(text, level);
  if (observe) Observer()(line);
  if (collect) LL_LogLines.push_back(std::move(line));
}

}  // namespace

void LogLine(std::string_view text, int32_t targets, int32_t level) {
  CollectLine(text, targets, level);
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

void LogCommand(std::string_view log_text, const std::vector<std::string>& script_args,
                int32_t targets, int32_t level) {
  CollectLine(log_text, targets, level);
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

void LogOutputLines(std::string_view output, int32_t targets, int32_t level) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    LogLine(output.substr(start, end - start), targets, level);
    start = end;
    if (start < output.size() && output[start] == '\r') ++start;
    if (start < output.size() && output[start] == '\n') ++start;
  }
}

void LogOpen() {
  log_open = true;
  written_log_file.clear();
  if (gSettings.write_log) {
    gLogStartTime = time(nullptr);
    LL_LogLines.clear();
  }
  if (gSettings.write_script) {
    if (gBatFile != nullptr) fclose(gBatFile);
    gBatFile = OpenWorkFileForWrite(gSettings.project_dir + "BAT/Script.sh");
  }
}

void LogClose() {
  log_open = false;
  if (gSettings.write_log) {
    const time_t now = time(nullptr);
    const std::string time_lines[] = {
        "TIME > Start    > " + FormatDate("%hh:%ii:%ss", gLogStartTime),
        "TIME > End      > " + FormatDate("%hh:%ii:%ss", now),
        "TIME > Duration > " + std::to_string(static_cast<long long>(now - gLogStartTime)) + "s",
    };
    if (gLogFile != nullptr) fclose(gLogFile);
    std::string name;
    gLogFile = CreateUniqueLogFile(gSettings.log_file, &name);
    if (gLogFile != nullptr) {
      for (const std::string& line : LL_LogLines) WriteLineTo(gLogFile, line);
      for (const std::string& line : time_lines) WriteLineTo(gLogFile, line);
      if (fclose(gLogFile) == 0) written_log_file = name;
      gLogFile = nullptr;
    }
  }
  if (gSettings.write_script && gBatFile != nullptr) {
    // The open script itself is made executable (as "chmod +x" would, where
    // it may be read): a link put at its path meanwhile is not followed, and
    // once the clean-up has removed BAT/ only the deleted script is touched.
    struct stat st;
    const int fd = fileno(gBatFile);
    if (fstat(fd, &st) == 0) {
      const mode_t readable = st.st_mode & 0444;
      fchmod(fd, (st.st_mode & 07777) | (readable >> 2));
    }
    fclose(gBatFile);
    gBatFile = nullptr;
  }
}

bool LogIsOpen() { return log_open; }

void LogCloseAfterFailure() {
  if (log_open) LogClose();
}

const std::string& WrittenLogFile() { return written_log_file; }

void LogResetState() {
  log_open = false;
  written_log_file.clear();
}

void SetLogObserver(LogObserver observer) { Observer() = std::move(observer); }
