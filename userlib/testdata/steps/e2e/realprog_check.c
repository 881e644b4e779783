/* Calls the RealProg library: statics kept between calls, a pointer
 * global, recursion and a private procedure's static, from C, on either
 * target; Quit(7) ends the program with 7 when all checks passed.
 * Exits with the number of failed checks otherwise. */
#include "call_check.h"

extern int STDCALL PB_RealProg_Init(void);
extern int STDCALL PB_Fact(int n);
extern int STDCALL PB_NextId(void);
extern int STDCALL PB_Ticks(void);
extern call_arg STDCALL PB_SetActive(call_arg p);
extern call_arg STDCALL PB_GetActive(void);
extern void STDCALL PB_Quit(int code);

/* The pointer global under the library's own name. */
extern call_arg library_active __asm__("RealProg.p_active");

int main(void) {
  static int target;
  CALL0(PB_RealProg_Init, kStdCall);
  expect_int("Fact(1)", CALL(PB_Fact, kStdCall, 1), 1);
  expect_int("Fact(5)", CALL(PB_Fact, kStdCall, 5), 120);
  expect_int("Fact(10)", PB_Fact(10), 3628800);
  expect_int("NextId() first", CALL0(PB_NextId, kStdCall), 1);
  expect_int("NextId() second", PB_NextId(), 2);
  expect_int("NextId() third", PB_NextId(), 3);
  expect_int("Ticks() first", CALL0(PB_Ticks, kStdCall), 101);
  expect_int("Ticks() second", PB_Ticks(), 102);
  CALL(PB_SetActive, kStdCall, (call_arg)&target);
  expect_int("GetActive()", CALL0(PB_GetActive, kStdCall) == (call_arg)&target, 1);
  expect_int("the pointer global", library_active == (call_arg)&target, 1);
  if (failures != 0) return failures;
  printf("all RealProg checks passed\n");
  fflush(stdout);
  PB_Quit(7);
  return 99;
}
