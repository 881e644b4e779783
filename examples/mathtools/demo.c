/* Calls every function of the MathTools user library built by Quillon.
   Build (in the project folder, where LIB/ stays after --clean too; -m64 with
   a library built by a 64-bit installation; <source> is Quillon's source tree):
     gcc -m32 -no-pie -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -o demo \
         <source>/examples/mathtools/demo.c LIB/MathTools.a <installation>/runtime/libpbruntime.a
     ./demo
   -no-pie: the library's code uses absolute addresses; -z noexecstack: fasm's
   objects do not say the stack need not be executable; no-warn-rwx-segments:
   fasm puts code and data in one section, which the linker would warn about. */
#include <stdio.h>

/* On x86-64 every procedure kind follows the one System V convention. */
#if defined(__i386__)
#define STDCALL __attribute__((stdcall))
#else
#define STDCALL
#endif

int STDCALL PB_MathTools_Init(void);
int STDCALL PB_Add(int a, int b);
int PB_Multiply(int a, int b); /* ProcedureCDLL: the caller pops */
int STDCALL PB_Clamped(int value, int low, int high);
int STDCALL PB_SumArray(const int* values, int count);
int STDCALL PB_Factorial(int n);
int STDCALL PB_Power(int base, int exponent);
int PB_Max3(int a, int b, int c);
int STDCALL PB_AddCalls(void);

static int failures = 0;

static void show(const char* call, int got, int expected) {
  printf("  %-26s = %d%s\n", call, got, got == expected ? "" : "   <-- expected a different value");
  if (got != expected) failures++;
}

int main(void) {
  static const int values[] = {3, 4, 5, 6};
  PB_MathTools_Init();
  printf("MathTools, built by Quillon, called from C:\n");
  show("Add(2, 3)", PB_Add(2, 3), 5);
  show("Add(-7, 4)", PB_Add(-7, 4), -3);
  show("Multiply(6, 7)", PB_Multiply(6, 7), 42);
  show("Clamped(15, 0, 10)", PB_Clamped(15, 0, 10), 10);
  show("Clamped(-2, 0, 10)", PB_Clamped(-2, 0, 10), 0);
  show("SumArray([3,4,5,6], 4)", PB_SumArray(values, 4), 18);
  show("Factorial(6)", PB_Factorial(6), 720);
  show("Power(3, 4)", PB_Power(3, 4), 81);
  show("Max3(4, 9, 2)", PB_Max3(4, 9, 2), 9);
  show("AddCalls()", PB_AddCalls(), 2);
  printf(failures == 0 ? "All results are right.\n" : "%d results are wrong.\n", failures);
  return failures == 0 ? 0 : 1;
}
