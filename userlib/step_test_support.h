// Shared by the tests of Steps 3 to 6: a project folder (in a ScratchDir)
// with the work paths derived as a build start derives them, the log and
// script as the steps leave them, and a step run with few descriptors
// left. Test-only.
#ifndef QUILLON_USERLIB_STEP_TEST_SUPPORT_H_
#define QUILLON_USERLIB_STEP_TEST_SUPPORT_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_log.h"
#include "core/build.h"
#include "core/result_codes.h"
#include "testing/files.h"
#include "testing/logged_texts.h"
#include "userlib/library_analysis.h"
#include "userlib/step2_data.h"

namespace step_test {

// Empties the lists, gives `build` program-start settings with the project
// at `project_dir` (ending in "/") and creates its work folders as Step 0
// would.
inline void StartProject(Build& build, const std::string& project_dir, const std::string& lib_name) {
  build.settings = BuildSettings();
  ResetAnalysis(build);
  build.settings.library_name = lib_name;
  build.settings.output_file = lib_name;
  build.settings.help_file = lib_name;
  build.settings.project_dir = project_dir;
  DeriveWorkPaths(build.settings);
  for (const std::string* dir : {&build.settings.asm_dir, &build.settings.obj_dir, &build.settings.lib_dir,
                                 &build.settings.script_dir, &build.settings.logs_dir}) {
    std::filesystem::create_directories(*dir);
  }
}

// Opens the log and the replay script as the end of Step 0 does.
inline void OpenLogAndScript(Build& build) {
  build.settings.write_log = true;
  build.settings.write_script = true;
  build.log.Open();
}

inline bool Logged(const Build& build, const std::string& text) {
  std::vector<std::string> texts = qtest::LoggedTexts(build);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The logged texts from the first one equal to `text` on (empty when none is).
inline std::vector<std::string> LoggedFrom(const Build& build, const std::string& text) {
  std::vector<std::string> texts = qtest::LoggedTexts(build);
  auto first = std::find(texts.begin(), texts.end(), text);
  return std::vector<std::string>(first, texts.end());
}

// The replay script's content so far (the script stays open).
inline std::string ScriptSoFar(const Build& build) {
  if (build.log.script() != nullptr) std::fflush(build.log.script());
  return qtest::ReadFile(build.settings.script_dir + "Script.sh");
}

// Puts `front` before PATH (or replaces PATH) for the life of the object.
class ScopedPath {
 public:
  ScopedPath(const std::string& front, bool replace) {
    const char* path = getenv("PATH");
    saved_ = path ? path : "";
    setenv("PATH", (replace ? front : front + ":" + saved_).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

inline std::string TestdataPath(const std::string& name) { return std::string(QUILLON_TESTDATA_DIR) + "/steps/" + name; }

// Runs `step` in a child with all but 0, 1, 2, ... descriptors used up
// until the step gives 49 (a tool's pipes no longer fit, while the checks
// before the start, which need fewer, still work); the child's results in
// that order, 100 where a 49 came with a detail `detail_ok` rejects, -1 for
// a child that did not exit.
inline std::vector<int> ResultsWithFewDescriptorsLeft(
    Build& build, const std::function<int32_t()>& step,
    const std::function<bool(const std::string&)>& detail_ok) {
  std::vector<int> results;
  for (int free_fds = 0; free_fds <= 8 && (results.empty() || results.back() != kResultToolRefusedBySystem);
       ++free_fds) {
    const pid_t child = fork();
    if (child == 0) {
      std::vector<int> used;
      for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) used.push_back(fd);
      for (int k = 0; k < free_fds && !used.empty(); ++k) {
        close(used.back());
        used.pop_back();
      }
      const int32_t result = step();
      _exit(result == kResultToolRefusedBySystem && !detail_ok(build.error_detail) ? 100 : result);
    }
    int status = -1;
    results.push_back(waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return results;
}

}  // namespace step_test

#endif  // QUILLON_USERLIB_STEP_TEST_SUPPORT_H_
