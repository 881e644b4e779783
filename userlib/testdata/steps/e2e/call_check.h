/* Calls a library function the way compiled PureBasic code does, arguments
 * pushed right to left, 4 bytes each, and checks what the callee leaves
 * behind: a StdCall function removes its arguments (RET 4*n), a CDecl one
 * leaves them to the caller; both keep ebx, esi, edi and ebp. Each failed
 * check prints one line and counts in `failures`.
 * Build with gcc -m32 -O0 -fno-pie -no-pie (absolute addresses below). */
#ifndef CALL_CHECK_H_
#define CALL_CHECK_H_

#include <stdio.h>
#include <string.h>

enum Convention { kStdCall, kCDecl };

static int failures;

/* The asm below reaches these by name, so they must stay as they are. */
static void *call_fn __attribute__((used));
static const int *call_args __attribute__((used));
static int call_count __attribute__((used));
static unsigned call_esp __attribute__((used));
static int call_result __attribute__((used));
static int call_left __attribute__((used));
static int call_kept __attribute__((used));

static int call_checked(void *fn, enum Convention convention, const int *args, int n, const char *what) {
  call_fn = fn;
  call_args = args;
  call_count = n;
  __asm__ volatile(
      "pushal\n\t"
      "movl %%esp, call_esp\n\t"
      "movl call_count, %%ecx\n\t"
      "movl call_args, %%esi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%esi,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl $0x5a5a5a5a, %%ebx\n\t"
      "movl $0x3c3c3c3c, %%ebp\n\t"
      "movl $0x1e1e1e1e, %%esi\n\t"
      "movl $0x0f0f0f0f, %%edi\n\t"
      "call *call_fn\n\t"
      "movl %%eax, call_result\n\t"
      "movl call_esp, %%edx\n\t"
      "subl %%esp, %%edx\n\t"
      "movl %%edx, call_left\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "cmpl $0x5a5a5a5a, %%ebx\n\t"
      "jne 3f\n\t"
      "cmpl $0x3c3c3c3c, %%ebp\n\t"
      "jne 3f\n\t"
      "cmpl $0x1e1e1e1e, %%esi\n\t"
      "jne 3f\n\t"
      "cmpl $0x0f0f0f0f, %%edi\n\t"
      "jne 3f\n\t"
      "incl %%ecx\n\t"
      "3:\n\t"
      "movl %%ecx, call_kept\n\t"
      "movl call_esp, %%esp\n\t"
      "popal\n\t"
      :
      :
      : "memory", "cc");
  int expected_left = convention == kCDecl ? 4 * n : 0;
  if (call_left != expected_left) {
    printf("%s: %d bytes left on the stack, expected %d\n", what, call_left, expected_left);
    ++failures;
  }
  if (!call_kept) {
    printf("%s: ebx, esi, edi or ebp not kept\n", what);
    ++failures;
  }
  return call_result;
}

static void expect_int(const char *what, int got, int expected) {
  if (got != expected) {
    printf("%s: got %d, expected %d\n", what, got, expected);
    ++failures;
  }
}

static void expect_text(const char *what, const char *got, const char *expected) {
  if (got == NULL || strcmp(got, expected) != 0) {
    printf("%s: got \"%s\", expected \"%s\"\n", what, got ? got : "(null)", expected);
    ++failures;
  }
}

#define ARGS(...) ((const int[]){__VA_ARGS__})
#define NARGS(...) ((int)(sizeof((const int[]){__VA_ARGS__}) / sizeof(int)))
#define CALL(fn, convention, ...) call_checked((void *)(fn), convention, ARGS(__VA_ARGS__), NARGS(__VA_ARGS__), #fn)
#define CALL0(fn, convention) call_checked((void *)(fn), convention, NULL, 0, #fn)

#endif /* CALL_CHECK_H_ */
