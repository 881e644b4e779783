/*
 * Checks the path splitting with a table of paths, and the folding, trimming and trailing slash
 * with single calls at the edges of their rules.
 */
#include "core/text_util.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TextUtilTest, FilePartExtensionAndBaseName) {
  const struct {
    const char* path;
    const char* file;
    const char* extension;
    const char* base;
  } cases[] = {
      {"/home/u/Demo.pb", "Demo.pb", "pb", "Demo"},
      {"Demo.PBI", "Demo.PBI", "PBI", "Demo"},
      {"/a.b/Demo", "Demo", "", "Demo"},  // a dot in a folder is no extension
      {"/a/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
      {"/a/.pb", ".pb", "pb", ""},
      {"/a/dir/", "", "", ""},
      {"", "", "", ""},
  };
  // The three functions share one table because the extension and the base name are both cut from
  // the file part.
  for (const auto& c : cases) {
    EXPECT_EQ(FilePart(c.path), c.file) << c.path;
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(FileBaseName(c.path), c.base) << c.path;
  }
}

TEST(TextUtilTest, FoldingAndTrimmingTouchOnlyAsciiLettersAndSpaces) {
  // "@" and "[" are the direct neighbours of "A" and "Z" in ASCII, so they catch a range that is
  // one too wide.
  EXPECT_EQ(LowerAscii("PbCompiler_Z@[\xC9]"), "pbcompiler_z@[\xC9]");  // no folding above 127
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");  // blanks are spaces only
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(WithTrailingSlash("/opt/pb"), "/opt/pb/");
  EXPECT_EQ(WithTrailingSlash("/opt/pb/"), "/opt/pb/");
  EXPECT_EQ(WithTrailingSlash(""), "");
}

}  // namespace
