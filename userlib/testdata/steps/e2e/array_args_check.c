/* Calls the ArrayArgs library: arrays passed as the address of their first
 * cell wherever they stand among the arguments. Exits with the number of
 * failed checks. */
#include "call_check.h"

extern int STDCALL PB_SumBoth(const int *first, int count, const int *second);
extern int PB_Eighth(int a, int b, int c, int d, int e, int f, const int *g, const int *h); /* CDecl */
extern int STDCALL PB_Ninth(int a, int b, int c, int d, int e, int f, int g, const int *h, int i);

int main(void) {
  static const int first[] = {1, 2, 3, 4};
  static const int second[] = {10, 20, 30, 40};
  expect_int("SumBoth(first, 3, second)", CALL(PB_SumBoth, kStdCall, (call_arg)first, 3, (call_arg)second), 66);
  expect_int("SumBoth(first, 4, second)", PB_SumBoth(first, 4, second), 110);
  expect_int("Eighth(1..6, first, second)",
             CALL(PB_Eighth, kCDecl, 1, 2, 3, 4, 5, 6, (call_arg)first, (call_arg)second), 21 + 1 * 20);
  expect_int("Eighth(0..., second, first)", PB_Eighth(0, 0, 0, 0, 0, 1, second, first), 1 + 10 * 2);
  expect_int("Ninth(5, .., 2, second, 7)",
             CALL(PB_Ninth, kStdCall, 5, 0, 0, 0, 0, 0, 2, (call_arg)second, 7), 30 - 7 + 5);
  expect_int("Ninth(1, .., 3, first, 1)", PB_Ninth(1, 0, 0, 0, 0, 0, 3, first, 1), 4 - 1 + 1);
  if (failures == 0) printf("all ArrayArgs checks passed\n");
  return failures;
}
