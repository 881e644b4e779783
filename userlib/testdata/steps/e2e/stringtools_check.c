/* Calls every exported function of the StringTools example library, the
 * generated init function first (it sets up the runtime's string area).
 * Exits with the number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_StringTools_Init(void);
extern int STDCALL PB_TextLength(const char *text);
extern const char *STDCALL PB_Greeting(void);
extern const char *STDCALL PB_Pick(const char *first, const char *second, int which);
extern int STDCALL PB_FirstCode(const char *text);
extern int PB_CountCode(const char *text, int code); /* CDecl */
extern int STDCALL PB_LastTextLength(void);

int main(void) {
  CALL0(PB_StringTools_Init, kStdCall);

  /* TextLength calls the runtime's Len and keeps the result in a global. */
  expect_int("TextLength(\"Quillon\")", CALL(PB_TextLength, kStdCall, (call_arg)"Quillon"), 7);
  expect_int("LastTextLength()", CALL0(PB_LastTextLength, kStdCall), 7);
  expect_int("TextLength(\"\")", PB_TextLength(""), 0);
  expect_int("LastTextLength() after \"\"", PB_LastTextLength(), 0);

  expect_text("Greeting()", (const char *)CALL0(PB_Greeting, kStdCall), "Hello from StringTools");
  expect_text("Greeting() again", PB_Greeting(), "Hello from StringTools");

  expect_text("Pick(a, b, 0)", (const char *)CALL(PB_Pick, kStdCall, (call_arg)"left", (call_arg)"right", 0), "left");
  expect_text("Pick(a, b, 1)", PB_Pick("left", "right", 1), "right");

  expect_int("FirstCode(\"A\")", CALL(PB_FirstCode, kStdCall, (call_arg)"ABC"), 'A');
  expect_int("FirstCode(\"z\")", PB_FirstCode("z"), 'z');

  expect_int("CountCode(\"banana\", 'a')", CALL(PB_CountCode, kCDecl, (call_arg)"banana", 'a'), 3);
  expect_int("CountCode(\"banana\", 'x')", PB_CountCode("banana", 'x'), 0);
  expect_int("CountCode(\"\", 'a')", PB_CountCode("", 'a'), 0);

  if (failures == 0) printf("all StringTools checks passed\n");
  return failures;
}
