// Shared by the fuzz targets: one private scratch folder per fuzzing
// process (removed at exit), whole-file writes and a folder listing. The
// targets work on files because the components under test do.
#ifndef QUILLON_FUZZ_FUZZ_SUPPORT_H_
#define QUILLON_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/files.h"

namespace fuzz {

// The process's scratch folder under $TMPDIR, made on first use and
// removed with its content at exit; its path ends in "/".
inline const std::string& ScratchDir() {
  static const qtest::ScratchDir dir("quillon-fuzz");
  if (!dir.ok()) {
    std::perror("quillon-fuzz: no scratch folder");
    std::abort();
  }
  return dir.path();
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below `dir`, relative to it, folders included.
inline std::vector<std::string> ListTree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  return out;
}

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz

#endif  // QUILLON_FUZZ_FUZZ_SUPPORT_H_
