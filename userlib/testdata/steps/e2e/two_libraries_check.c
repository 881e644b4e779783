/* Calls AlphaLib and BetaLib, two libraries whose shared data carry the
 * same compiler names (the string _S1, the global v_count), linked into one
 * program: each returns its own text and counts its own calls. Exits with
 * the number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_AlphaLib_Init(void);
extern int STDCALL PB_BetaLib_Init(void);
extern const char *STDCALL PB_AlphaName(void);
extern const char *STDCALL PB_BetaName(void);
extern int STDCALL PB_AlphaCount(void);
extern int STDCALL PB_BetaCount(void);

int main(void) {
  CALL0(PB_AlphaLib_Init, kStdCall);
  CALL0(PB_BetaLib_Init, kStdCall);

  expect_text("AlphaName()", (const char *)CALL0(PB_AlphaName, kStdCall), "Alpha");
  expect_text("BetaName()", (const char *)CALL0(PB_BetaName, kStdCall), "Beta");
  expect_text("AlphaName() again", PB_AlphaName(), "Alpha");

  expect_int("AlphaCount()", CALL0(PB_AlphaCount, kStdCall), 2);
  expect_int("BetaCount()", CALL0(PB_BetaCount, kStdCall), 1);

  if (failures == 0) printf("all two-library checks passed\n");
  return failures;
}
