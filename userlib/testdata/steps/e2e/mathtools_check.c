/* Calls every exported function of the MathTools example library (built by
 * the pipeline, linked from its archive with the runtime), init first.
 * Exits with the number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_MathTools_Init(void);
extern int STDCALL PB_Add(int a, int b);
extern int PB_Multiply(int a, int b); /* CDecl */
extern int STDCALL PB_Clamped(int value, int low, int high);
extern int STDCALL PB_SumArray(const int *values, int count);
extern int STDCALL PB_Factorial(int n);
extern int STDCALL PB_Power(int base, int exponent);
extern int PB_Max3(int a, int b, int c); /* CDecl */
extern int STDCALL PB_AddCalls(void);

int main(void) {
  CALL0(PB_MathTools_Init, kStdCall);

  /* The global counter: Add counts its calls, init resets it. */
  expect_int("Add(2, 3)", CALL(PB_Add, kStdCall, 2, 3), 5);
  expect_int("Add(-7, 4)", PB_Add(-7, 4), -3);
  expect_int("AddCalls() after two", CALL0(PB_AddCalls, kStdCall), 2);
  CALL0(PB_MathTools_Init, kStdCall);
  expect_int("AddCalls() after init", PB_AddCalls(), 0);

  expect_int("Multiply(6, 7)", CALL(PB_Multiply, kCDecl, 6, 7), 42);
  expect_int("Multiply(-3, 5)", PB_Multiply(-3, 5), -15);

  /* Clamped goes through the private Clamp. */
  expect_int("Clamped(5, 1, 10)", CALL(PB_Clamped, kStdCall, 5, 1, 10), 5);
  expect_int("Clamped(-4, 1, 10)", CALL(PB_Clamped, kStdCall, -4, 1, 10), 1);
  expect_int("Clamped(99, 1, 10)", PB_Clamped(99, 1, 10), 10);

  /* The array goes in as the address of its first element. */
  static const int values[] = {4, 8, 15, 16, 23, 42};
  expect_int("SumArray(values, 6)", CALL(PB_SumArray, kStdCall, (call_arg)values, 6), 108);
  expect_int("SumArray(values, 3)", PB_SumArray(values, 3), 27);
  expect_int("SumArray(values, 0)", PB_SumArray(values, 0), 0);

  expect_int("Factorial(5)", CALL(PB_Factorial, kStdCall, 5), 120);
  expect_int("Factorial(1)", PB_Factorial(1), 1);
  expect_int("Factorial(10)", PB_Factorial(10), 3628800);

  expect_int("Power(3, 4)", CALL(PB_Power, kStdCall, 3, 4), 81);
  expect_int("Power(7, 2)", PB_Power(7, 2), 49);
  expect_int("Power(5, 0)", PB_Power(5, 0), 1);

  expect_int("Max3(1, 9, 4)", CALL(PB_Max3, kCDecl, 1, 9, 4), 9);
  expect_int("Max3(-1, -9, -4)", PB_Max3(-1, -9, -4), -1);
  expect_int("Max3(2, 3, 30)", PB_Max3(2, 3, 30), 30);

  expect_int("AddCalls() at the end", PB_AddCalls(), 0);
  if (failures == 0) printf("all MathTools checks passed\n");
  return failures;
}
