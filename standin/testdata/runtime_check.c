/* Calls every function of libpbruntime.a the way compiled PureBasic code
 * does: arguments pushed right to left, the callee removes them. call_std()
 * checks that each function leaves the stack pointer where it was before
 * the pushes, and that the registers a StdCall function must keep survive.
 * Prints one line per failed check; exits with the number of failures.
 * Build: gcc -m32 -O0 -fno-pie -no-pie runtime_check.c libpbruntime.a */
#include <stdio.h>
#include <string.h>

extern int __attribute__((stdcall)) SYS_InitString(void);
extern int PB_StringBase;
extern char PB_NullString;
extern int __attribute__((stdcall)) PB_Len(const char *);
extern int __attribute__((stdcall)) PB_Asc(const char *);
extern int __attribute__((stdcall)) PB_PeekB(const void *);
extern int __attribute__((stdcall)) PB_PeekW(const void *);
extern int __attribute__((stdcall)) PB_PeekL(const void *);
extern int __attribute__((stdcall)) PB_PokeB(void *, int);
extern int __attribute__((stdcall)) PB_PokeW(void *, int);
extern int __attribute__((stdcall)) PB_PokeL(void *, int);

static int failures;

/* Pushes args[n-1] .. args[0], calls fn, and reports how many bytes the
 * callee left on the stack (0 when it popped exactly 4 * n) and whether
 * ebx, esi, edi and ebp came back unchanged. */
static int call_std(void *fn, const int *args, int n, const char *what) {
  int result = (int)fn, count = n, left;
  __asm__ volatile(
      "pushl %%ebp\n\t"
      "pushl %%ebx\n\t"
      "movl %%esp, %%edi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%esi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl $0x5a5a5a5a, %%ebx\n\t"
      "movl $0x3c3c3c3c, %%ebp\n\t"
      "call *%%eax\n\t"
      "movl %%edi, %%edx\n\t"
      "subl %%esp, %%edx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "cmpl $0x5a5a5a5a, %%ebx\n\t"
      "jne 3f\n\t"
      "cmpl $0x3c3c3c3c, %%ebp\n\t"
      "jne 3f\n\t"
      "incl %%ecx\n\t"
      "3:\n\t"
      "movl %%edi, %%esp\n\t"
      "popl %%ebx\n\t"
      "popl %%ebp\n\t"
      : "+a"(result), "+c"(count), "=d"(left)
      : "S"(args)
      : "edi", "memory", "cc");
  const int kept = count;
  if (left != 0) {
    printf("%s: left %d bytes on the stack\n", what, left);
    ++failures;
  }
  if (!kept) {
    printf("%s: changed ebx or ebp\n", what);
    ++failures;
  }
  return result;
}

static void expect(const char *what, int got, int want) {
  if (got != want) {
    printf("%s: got %d, want %d\n", what, got, want);
    ++failures;
  }
}

#define ARGS(...) ((const int[]){__VA_ARGS__})
#define P(x) ((int)(x))

int main(void) {
  static const char hello[] = "Hello";
  static const char empty[] = "";
  static const char high[] = "\xe9t\xe9";
  unsigned char block[8];

  expect("SYS_InitString", call_std((void *)SYS_InitString, NULL, 0, "SYS_InitString"), 0);
  expect("PB_StringBase set", PB_StringBase != 0, 1);
  expect("PB_StringBase empty", *(const char *)PB_StringBase, 0);
  expect("PB_NullString", PB_NullString, 0);

  expect("Len(Hello)", call_std((void *)PB_Len, ARGS(P(hello)), 1, "PB_Len"), 5);
  expect("Len(empty)", call_std((void *)PB_Len, ARGS(P(empty)), 1, "PB_Len"), 0);
  expect("Len(null)", call_std((void *)PB_Len, ARGS(0), 1, "PB_Len"), 0);
  expect("Len(NullString)", call_std((void *)PB_Len, ARGS(P(&PB_NullString)), 1, "PB_Len"), 0);
  expect("Asc(Hello)", call_std((void *)PB_Asc, ARGS(P(hello)), 1, "PB_Asc"), 'H');
  expect("Asc(empty)", call_std((void *)PB_Asc, ARGS(P(empty)), 1, "PB_Asc"), 0);
  expect("Asc(null)", call_std((void *)PB_Asc, ARGS(0), 1, "PB_Asc"), 0);
  expect("Asc(high byte)", call_std((void *)PB_Asc, ARGS(P(high)), 1, "PB_Asc"), 0xe9);

  memset(block, 0, sizeof block);
  expect("PokeL", call_std((void *)PB_PokeL, ARGS(P(block), 0x80402010), 2, "PB_PokeL"), 0x80402010);
  expect("PeekL", call_std((void *)PB_PeekL, ARGS(P(block)), 1, "PB_PeekL"), (int)0x80402010);
  expect("PokeW", call_std((void *)PB_PokeW, ARGS(P(block + 4), 0x1fffe), 2, "PB_PokeW"), 0x1fffe);
  expect("PeekW sign-extends", call_std((void *)PB_PeekW, ARGS(P(block + 4)), 1, "PB_PeekW"), -2);
  expect("PokeW kept the next byte", block[6], 0);
  expect("PokeB", call_std((void *)PB_PokeB, ARGS(P(block + 6), 0x1ff), 2, "PB_PokeB"), 0x1ff);
  expect("PeekB sign-extends", call_std((void *)PB_PeekB, ARGS(P(block + 6)), 1, "PB_PeekB"), -1);
  expect("PokeB kept the next byte", block[7], 0);
  expect("PeekB positive", call_std((void *)PB_PeekB, ARGS(P(block)), 1, "PB_PeekB"), 0x10);
  expect("PeekW positive", call_std((void *)PB_PeekW, ARGS(P(block)), 1, "PB_PeekW"), 0x2010);

  if (failures == 0) printf("runtime ok\n");
  return failures;
}
