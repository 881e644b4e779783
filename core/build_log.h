// The build log of one build: lines collected while the build runs and
// written to the log file at its end, and the replay script BAT/Script.sh.
#ifndef QUILLON_CORE_BUILD_LOG_H_
#define QUILLON_CORE_BUILD_LOG_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_lines.h"
#include "core/sentence.h"

struct BuildSettings;
class BuildObserver;
class HeldFolder;

enum LogTarget : int32_t { kLogTargetLog = 1, kLogTargetScript = 2, kLogTargetBoth = 3 };

class BuildLog {
 public:
  // `settings` tells whether the log and the script are kept and where;
  // it must outlive the log (both are parts of one Build).
  // The log file and the replay script are written through `project` when
  // they lie in the project folder it holds (may be null: by path).
  // `observer` points to the build's observer, which is told every line
  // meant for the log (may be null, as may what it points to).
  explicit BuildLog(const BuildSettings& settings, const HeldFolder* project = nullptr,
                    BuildObserver* const* observer = nullptr)
      : settings_(settings), project_(project), observer_(observer) {}
  ~BuildLog();
  BuildLog(const BuildLog&) = delete;
  BuildLog& operator=(const BuildLog&) = delete;

  // Writes one line: "hh:ii:ss" + two blanks + `level` blanks + text to the
  // collected log (when write_log is set and targets has bit 1), the text
  // alone to the open replay script (when write_script is set and targets
  // has bit 2). Lines for a target that is not open are dropped.
  void Line(std::string_view text, int32_t targets, int32_t level);

  // A tool's output as log lines, one for each of its lines (ended by a
  // carriage return, a line feed or both), so that the log file shows them
  // as the tool wrote them; a last empty line is dropped.
  void OutputLines(std::string_view output, int32_t targets, int32_t level);

  // Writes a line meant for the replay script: the script receives
  // `script_args` quoted for a POSIX shell so that running the script runs
  // exactly these arguments; the log receives `log_text` as written.
  void Command(std::string_view log_text, const std::vector<std::string>& script_args, int32_t targets,
               int32_t level);

  // Last action of Step 0: starts collecting and opens the replay script.
  void Open();
  // Last action of the last step: writes the log file with the TIME lines and
  // closes the script (then "chmod +x Script.sh" in script_dir).
  void Close();

  // Whether Open has started this build's log and Close has not yet
  // finished it.
  bool IsOpen() const { return open_; }

  // Finishes the log of a build that stopped early (a failing step, a
  // cancelled build): the same as Close when the log is open, nothing
  // otherwise. A failed build then leaves its log file too, which is where
  // its messages send the user.
  void CloseAfterFailure();

  // The log file Close wrote, or empty text when it wrote none (the log box
  // off, the file not creatable, or the log not closed yet).
  const std::string& WrittenFile() const { return written_file_; }

  // What of the log file and the replay script could not be written, one
  // sentence each naming the file and the cause ("the disk is full"), for
  // the build's message: a build that succeeds without them says so.
  const std::vector<Sentence>& WriteProblems() const { return write_problems_; }

  // The lines collected so far, each with its time.
  LogLines& lines() { return lines_; }
  const LogLines& lines() const { return lines_; }

  // The open replay script, or null.
  FILE* script() const { return script_; }

  // When Open started collecting; the TIME lines of the log file count from it.
  time_t start_time() const { return start_time_; }
  void set_start_time(time_t start) { start_time_ = start; }

 private:
  // What project_ points to, or a folder holding nothing.
  const HeldFolder& Project() const;
  void WriteScriptLine(std::string_view text);
  void NoteWriteProblem(int text_id, const std::string& path, int error);
  bool ScriptOpen(int32_t targets) const;
  void Collect(std::string_view text, int32_t targets, int32_t level);

  const BuildSettings& settings_;
  const HeldFolder* project_;
  BuildObserver* const* observer_;
  LogLines lines_;
  FILE* script_ = nullptr;
  time_t start_time_ = 0;
  bool open_ = false;
  std::string written_file_;
  std::vector<Sentence> write_problems_;
  bool script_failed_ = false;
};

// Quotes one argument for a POSIX shell (single quotes).
std::string ShellQuote(std::string_view arg);

#endif  // QUILLON_CORE_BUILD_LOG_H_
