// The catalogue's readers on library files cut short at every offset (a
// copy interrupted, a disk full): never a read past the end, and only names
// of the whole file, in its order, the last one perhaps cut short.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "userlib/analysis_test_support.h"
#include "userlib/function_catalogue.h"
#include "userlib/step2_data.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace {

std::vector<std::string> CatalogueNames(std::vector<FunctionEntry>& catalogue, const std::string& library) {
  std::vector<std::string> names;
  for (const FunctionEntry& e : catalogue) {
    EXPECT_EQ(e.library, library);
    names.push_back(e.name);
  }
  catalogue.clear();
  return names;
}

// `names_from`: the first cut for which the property holds. A platform file
// cut inside its header (up to its second zero byte and the two bytes
// after it) reads the header's last bytes as names, as that reader is
// defined; those cuts are only read for safety.
void ExpectEveryCutReadsAPrefix(const std::string& installed, bool platform) {
  const std::string bytes = qtest::ReadFile(installed);
  ASSERT_GT(bytes.size(), 20u) << installed;
  qtest::ScratchDir dir{"quillon-analysis"};
  const std::string path = dir.path() + "Lib";
  std::vector<FunctionEntry> catalogue;
  qtest::WriteFile(path, bytes);
  platform ? (void)ReadPlatformLibraryFile(catalogue, path) : ReadLibraryFile(catalogue, path);
  const std::vector<std::string> whole = CatalogueNames(catalogue, "Lib");
  ASSERT_FALSE(whole.empty());
  size_t names_from = 0;
  if (platform) {
    const size_t first_zero = bytes.find('\0');
    ASSERT_NE(first_zero, std::string::npos);
    names_from = bytes.find('\0', first_zero + 1) + 3;
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    qtest::WriteFile(path, bytes.substr(0, cut));
    platform ? (void)ReadPlatformLibraryFile(catalogue, path) : ReadLibraryFile(catalogue, path);
    const std::vector<std::string> names = CatalogueNames(catalogue, "Lib");
    if (cut <= names_from) continue;
    ASSERT_LE(names.size(), whole.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(whole[i].compare(0, names[i].size(), names[i]), 0) << names[i];
      // Only the last name read can be the one the cut went through.
      if (i + 1 < names.size()) {
        EXPECT_EQ(names[i], whole[i]);
      }
    }
  }
}

TEST(FunctionCatalogueRobustTest, AStandardLibraryFileCutAtEveryOffset) {
  ExpectEveryCutReadsAPrefix(std::string(QUILLON_STANDIN_DIR) + "/purelibraries/String", false);
}

TEST(FunctionCatalogueRobustTest, APlatformLibraryFileCutAtEveryOffset) {
  ExpectEveryCutReadsAPrefix(std::string(QUILLON_STANDIN_DIR) + "/purelibraries/linux/libc", true);
}

}  // namespace
