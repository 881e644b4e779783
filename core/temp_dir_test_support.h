// A scratch directory for the core tests: the shared scratch folder, which
// must exist for the test to go on.
#ifndef QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_
#define QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_

#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"

class TempDir : public qtest::ScratchDir {
 public:
  TempDir() : qtest::ScratchDir("quillon_core") { EXPECT_TRUE(ok()); }
};

inline std::string ReadWholeFile(const std::string& path) { return qtest::ReadFile(path); }

#endif  // QUILLON_CORE_TEMP_DIR_TEST_SUPPORT_H_
