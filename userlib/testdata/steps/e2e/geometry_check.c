/* Calls every exported function of the Geometry example library, which
 * itself calls functions of the MathTools library; linked from both
 * archives with the runtime. Both init functions run first. Exits with the
 * number of failed checks. */
#include "call_check.h"

extern int STDCALL PB_MathTools_Init(void);
extern int STDCALL PB_Geometry_Init(void);
extern int STDCALL PB_RectangleArea(int width, int height);
extern int STDCALL PB_RectanglePerimeter(int width, int height);
extern int STDCALL PB_SquareArea(int side);
extern int STDCALL PB_AddCalls(void);

int main(void) {
  CALL0(PB_MathTools_Init, kStdCall);
  CALL0(PB_Geometry_Init, kStdCall);

  expect_int("RectangleArea(4, 5)", CALL(PB_RectangleArea, kStdCall, 4, 5), 20);
  expect_int("RectangleArea(-2, 8)", PB_RectangleArea(-2, 8), -16);
  /* Two calls of MathTools' Add each: its global counter sees them. */
  expect_int("RectanglePerimeter(4, 5)", CALL(PB_RectanglePerimeter, kStdCall, 4, 5), 18);
  expect_int("RectanglePerimeter(1, 1)", PB_RectanglePerimeter(1, 1), 4);
  expect_int("AddCalls() after two perimeters", PB_AddCalls(), 4);
  /* Power with its default exponent 2, filled in by the caller. */
  expect_int("SquareArea(9)", CALL(PB_SquareArea, kStdCall, 9), 81);
  expect_int("SquareArea(-3)", PB_SquareArea(-3), 9);

  if (failures == 0) printf("all Geometry checks passed\n");
  return failures;
}
