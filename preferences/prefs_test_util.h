// Helpers shared by the tests of the preference files and safe writes:
// a private temporary directory, whole-file reads and writes, and running a
// piece of a test in a child process (to set limits, or to act as a user
// without root's right to write any file).
#ifndef QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_
#define QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_

#include "testing/files.h"

namespace prefs_test {

using qtest::Exists;
using qtest::kUnprivilegedId;
using qtest::ListDir;
using qtest::ReadFile;
using qtest::RunInChild;
using qtest::WriteFile;
using TempDir = qtest::ScratchDir;

}  // namespace prefs_test

#endif  // QUILLON_PREFERENCES_PREFS_TEST_UTIL_H_
