#include "userlib/asm_target.h"

#include <gtest/gtest.h>

#include <string>

#include "userlib/target_check.h"
#include "userlib/step_test_support.h"
#include "testing/files.h"

namespace {

TEST(AsmTargetTest, TheFirstLineThatIsNotACommentDecides) {
  const struct {
    const char* assembly;
    AsmTarget target;
  } cases[] = {
      {"format ELF64\n", AsmTarget::kX86_64},
      {"; header\n;\n\n  format ELF64\npublic main\n", AsmTarget::kX86_64},
      {";\r\n\tFORMAT elf64 \r\nsection '.text'\r\n", AsmTarget::kX86_64},
      {"format ELF64 executable 3\n", AsmTarget::kX86_64},
      {"format ELF\n", AsmTarget::kX86},
      {"; header\nformat ELF\nformat ELF64\n", AsmTarget::kX86},
      // Code before any format line: fasm's default, not 64-bit.
      {"section '.text'\nformat ELF64\n", AsmTarget::kX86},
      {"; format ELF64\n", AsmTarget::kX86},
      {"format ELF640\n", AsmTarget::kX86},
      {"", AsmTarget::kX86},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TargetOfAssemblyText(c.assembly), c.target) << c.assembly;
  }
  EXPECT_STREQ(ObjectFormatLine(AsmTarget::kX86), "format ELF");
  EXPECT_STREQ(ObjectFormatLine(AsmTarget::kX86_64), "format ELF64");
}

TEST(AsmTargetTest, TheInstallationsTargetFile) {
  qtest::ScratchDir dir("quillon-target");
  ASSERT_FALSE(dir.path().empty());
  const struct {
    const char* content;
    std::optional<AsmTarget> target;
  } cases[] = {
      {"x86\n", AsmTarget::kX86},
      {"x86-64\n", AsmTarget::kX86_64},
      {"  x86-64\r\n", AsmTarget::kX86_64},
      {"x86-64", AsmTarget::kX86_64},
      {"arm64\n", std::nullopt},
      {"\nx86\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    qtest::WriteFile(dir.path() + "target", c.content);
    EXPECT_EQ(InstallationTargetFile(dir.path() + "target"), c.target) << c.content;
  }
  EXPECT_EQ(InstallationTargetFile(dir.path() + "missing"), std::nullopt);
}

}  // namespace
