// A scratch directory for the core tests: made unique with mkdtemp under
// /tmp, removed with everything in it when the test ends.
#ifndef QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_
#define QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quillon_core_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = std::string(made != nullptr ? made : "/nonexistent") + "/";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in "/".
  const std::string& path() const { return path_; }

  // Writes `content` to path() + `name` and returns the full path.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    const std::string full = path_ + name;
    std::ofstream(full, std::ios::binary) << content;
    chmod(full.c_str(), mode);
    return full;
  }

  // A /bin/sh script that can be started directly.
  std::string Script(const std::string& name, const std::string& body) const {
    return Write(name, "#!/bin/sh\n" + body + "\n", 0755);
  }

 private:
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif  // QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_
