/* Calls every function of the x86-64 libpbruntime.a as compiled PureBasic
 * code does, in the System V AMD64 convention (the compiler checks the
 * arguments in rdi and rsi and the result in rax against these prototypes).
 * Results are 64-bit: reads are sign-extended to the full register.
 * Prints one line per failed check; exits with the number of failures.
 * Build: gcc -m64 -O0 -fno-pie -no-pie runtime_check64.c libpbruntime.a */
#include <stdio.h>
#include <string.h>

extern long long SYS_InitString(void);
extern char *PB_StringBase;
extern char PB_NullString;
extern long long PB_Len(const char *);
extern long long PB_Asc(const char *);
extern long long PB_PeekB(const void *);
extern long long PB_PeekW(const void *);
extern long long PB_PeekL(const void *);
extern long long PB_PokeB(void *, long long);
extern long long PB_PokeW(void *, long long);
extern long long PB_PokeL(void *, long long);

static int failures;

static void expect(const char *what, long long got, long long want) {
  if (got != want) {
    printf("%s: got %lld, want %lld\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  static const char hello[] = "Hello";
  static const char empty[] = "";
  static const char high[] = "\xe9t\xe9";
  unsigned char block[8];

  expect("SYS_InitString", SYS_InitString(), 0);
  expect("PB_StringBase set", PB_StringBase != 0, 1);
  expect("PB_StringBase empty", *PB_StringBase, 0);
  expect("PB_NullString", PB_NullString, 0);

  expect("Len(Hello)", PB_Len(hello), 5);
  expect("Len(empty)", PB_Len(empty), 0);
  expect("Len(null)", PB_Len(NULL), 0);
  expect("Len(NullString)", PB_Len(&PB_NullString), 0);
  expect("Asc(Hello)", PB_Asc(hello), 'H');
  expect("Asc(empty)", PB_Asc(empty), 0);
  expect("Asc(null)", PB_Asc(NULL), 0);
  expect("Asc(high byte)", PB_Asc(high), 0xe9);

  memset(block, 0, sizeof block);
  expect("PokeL", PB_PokeL(block, 0x80402010LL), 0x80402010LL);
  expect("PeekL sign-extends", PB_PeekL(block), (long long)(int)0x80402010);
  expect("PokeW", PB_PokeW(block + 4, 0x1fffe), 0x1fffe);
  expect("PeekW sign-extends", PB_PeekW(block + 4), -2);
  expect("PokeW kept the next byte", block[6], 0);
  expect("PokeB", PB_PokeB(block + 6, 0x1ff), 0x1ff);
  expect("PeekB sign-extends", PB_PeekB(block + 6), -1);
  expect("PokeB kept the next byte", block[7], 0);
  expect("PeekB positive", PB_PeekB(block), 0x10);
  expect("PeekW positive", PB_PeekW(block), 0x2010);

  if (failures == 0) printf("runtime ok\n");
  return failures;
}
