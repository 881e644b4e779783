// Test support for the steps that run the compiler: a scratch folder with a
// PureBasic installation and a project folder, settings pointing at them, and
// the scripted compilers of core/testdata/compilers (see the comment at the
// top of each script for how a test steers it).
#ifndef QUILLON_CORE_COMPILER_TEST_SUPPORT_H_
#define QUILLON_CORE_COMPILER_TEST_SUPPORT_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build.h"
#include "testing/files.h"
#include "testing/logged_texts.h"

// `output` as a compile collects it: each line feed becomes a carriage return.
inline std::string AsCollected(std::string output) {
  for (char& c : output) {
    if (c == '\n') c = '\r';
  }
  return output;
}

// What a compile logs at its end: the failure entry `message` (none when
// empty), then each line of the collected `output` as a log line of its own.
inline std::vector<std::string> CompileLogTail(const std::string& message, const std::string& output) {
  std::vector<std::string> lines;
  if (!message.empty()) lines.push_back(message);
  for (size_t at = 0, end; at < output.size(); at = end + 1) {
    end = output.find('\r', at);
    lines.push_back(output.substr(at, end - at));
  }
  return lines;
}

// The last `count` logged texts.
inline std::vector<std::string> LastLoggedTexts(const Build& build, size_t count) {
  const std::vector<std::string> texts = qtest::LoggedTexts(build);
  return std::vector<std::string>(texts.end() - static_cast<long>(std::min(count, texts.size())),
                                  texts.end());
}

inline std::string ScriptedCompiler(const std::string& name) {
  return std::string(QUILLON_SOURCE_DIR) + "/core/testdata/compilers/" + name;
}

class ScratchBuild {
 public:
  // Sets up `build` (which must outlive the object): installation root +
  // "purebasic/" (with its userlibraries and residents folders), project
  // root + "project/" (not created), work paths derived, the scripted
  // compiler as tools.compiler, log and replay script on.
  explicit ScratchBuild(Build& build) : build_(build) {
    EXPECT_TRUE(scratch_.ok());
    root_ = scratch_.path();
    build.settings.tools.purebasic_dir = root_ + "purebasic/";
    std::filesystem::create_directories(build.settings.tools.purebasic_dir + "purelibraries/userlibraries");
    std::filesystem::create_directories(build.settings.tools.purebasic_dir + "residents/unicode");
    build.settings.tools.compiler = ScriptedCompiler("scripted_pbcompiler");
    build.settings.project_dir = root_ + "project/";
    build.settings.write_log = true;
    build.settings.write_script = true;
    DeriveWorkPaths(build.settings);
  }
  ScratchBuild(const ScratchBuild&) = delete;
  ScratchBuild& operator=(const ScratchBuild&) = delete;

  const std::string& root() const { return root_; }
  const std::string& install() const { return build_.settings.tools.purebasic_dir; }

  // What the scripted compiler prints and its exit code.
  void CompilerSays(const std::string& output, int exit_code = 0) const {
    Write(install() + "say", output);
    Write(install() + "exit", std::to_string(exit_code) + "\n");
  }

  static void Write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

 private:
  Build& build_;
  qtest::ScratchDir scratch_{"quillon_compile"};
  std::string root_;
};

#endif  // QUILLON_CORE_COMPILER_TEST_SUPPORT_H_
