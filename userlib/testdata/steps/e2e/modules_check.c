/* Calls the Modules library: each exported procedure reaches the Copy of
 * its own module, which counts in that module's global, on either target.
 * Exits with the number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_Modules_Init(void);
extern int STDCALL PB_First(int x);
extern int STDCALL PB_Second(int x);
extern int STDCALL PB_Third(int x);
extern int STDCALL PB_FirstCalls(void);
extern int STDCALL PB_SecondCalls(void);

int main(void) {
  CALL0(PB_Modules_Init, kStdCall);
  expect_int("First(2)", CALL(PB_First, kStdCall, 2), 42);
  expect_int("Second(21)", CALL(PB_Second, kStdCall, 21), 42);
  expect_int("Second(1)", PB_Second(1), 2);
  expect_int("Third(43)", CALL(PB_Third, kStdCall, 43), 42);
  /* Each module counts in a global of its own. */
  expect_int("FirstCalls()", CALL0(PB_FirstCalls, kStdCall), 1);
  expect_int("SecondCalls()", CALL0(PB_SecondCalls, kStdCall), 2);
  if (failures == 0) printf("all Modules checks passed\n");
  return failures;
}
