#include "userlib/token_replace.h"

#include <gtest/gtest.h>

namespace {

struct TokenCase {
  const char* text;
  const char* token;
  const char* replacement;
  const char* expected;
};

TEST(ReplaceTokenTest, ReplacesWholeTokensOnly) {
  const TokenCase cases[] = {
      {"CALL _Procedure12", "_Procedure1", "X", "CALL _Procedure12"},
      {"MOV eax,_Procedure1;", "_Procedure1", "X", "MOV eax,X;"},
      {"_Procedure1", "_Procedure1", "X", "X"},
      {"", "_Procedure1", "X", ""},
      {"CALL _Procedure1", "_Procedure1", "Math_Tools_Clamp", "CALL Math_Tools_Clamp"},
      {"PUSH dword [_Procedure1]", "_Procedure1", "X", "PUSH dword [X]"},
      {"CALL _Procedure1 ; note", "_Procedure1", "X", "CALL X ; note"},
      {"_Procedure1(_Procedure1,_Procedure1.", "_Procedure1", "X", "X(X,X."},
      {"MOV eax,_Procedure1\r", "_Procedure1", "X", "MOV eax,X\r"},
      {"a _Procedure1\nb", "_Procedure1", "X", "a X\nb"},
      // A label line of another procedure: ":" is no terminator.
      {"_Procedure1:", "_Procedure1", "X", "_Procedure1:"},
      {"MOV eax,_Procedure1+4", "_Procedure1", "X", "MOV eax,_Procedure1+4"},
      // What stands before the token is not looked at.
      {"CALL Y_Procedure1 ", "_Procedure1", "X", "CALL YX "},
      // Not followed by a terminator in the middle, but ending the text.
      {"_Procedure1_Procedure1", "_Procedure1", "X", "_Procedure1X"},
      {"CALL _Procedure1", "_Procedure1", "LongerReplacementText", "CALL LongerReplacementText"},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(ReplaceToken(c.text, c.token, c.replacement), c.expected)
        << "text \"" << c.text << "\" token \"" << c.token << "\"";
  }
}

TEST(ReplaceTokenTest, TerminatesWhereTheScanWouldNotMoveOn) {
  // An empty token would match before every terminator forever.
  EXPECT_EQ(ReplaceToken("CALL a, b", "", "X"), "CALL a, b");
  // A public symbol that ends with the label it replaces (a procedure named
  // after a label) is put in once, not again and again.
  EXPECT_EQ(ReplaceToken("CALL _Procedure5", "_Procedure5", "PB_Foo_Procedure5"), "CALL PB_Foo_Procedure5");
  EXPECT_EQ(ReplaceToken("_Procedure5", "_Procedure5", ""), "");
}

}  // namespace
