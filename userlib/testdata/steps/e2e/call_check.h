/* Calls a library function the way compiled PureBasic code does and checks
 * what the callee leaves behind. Each failed check prints one line and
 * counts in `failures`.
 *
 * x86 (gcc -m32): arguments pushed right to left, 4 bytes each; a StdCall
 * function removes its arguments (RET 4*n), a CDecl one leaves them to the
 * caller; both keep ebx, esi, edi and ebp.
 *
 * x86-64 (gcc -m64): System V for both kinds: the first six arguments in
 * rdi, rsi, rdx, rcx, r8 and r9, the rest pushed right to left, the stack
 * 16-byte aligned at the call and the arguments left to the caller; rbx,
 * rbp and r12 to r15 kept.
 *
 * Build with -O0 -fno-pie -no-pie (absolute addresses below). */
#ifndef CALL_CHECK_H_
#define CALL_CHECK_H_

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(__i386__)
#define STDCALL __attribute__((stdcall))
#else
#define STDCALL
#endif

/* An argument or a result: an integer or an address. */
typedef intptr_t call_arg;

enum Convention { kStdCall, kCDecl };

static int failures;

/* The asm below reaches these by name, so they must stay as they are. */
static void *call_fn __attribute__((used));
static const call_arg *call_args __attribute__((used));
static int call_count __attribute__((used));
static call_arg call_result __attribute__((used));
static call_arg call_left __attribute__((used));
static int call_kept __attribute__((used));

#if defined(__i386__)
static unsigned call_esp __attribute__((used));

static call_arg call_checked(void *fn, enum Convention convention, const call_arg *args, int n, const char *what) {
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
    printf("%s: %d bytes left on the stack, expected %d\n", what, (int)call_left, expected_left);
    ++failures;
  }
  if (!call_kept) {
    printf("%s: ebx, esi, edi or ebp not kept\n", what);
    ++failures;
  }
  return call_result;
}

#else
static call_arg call_regs[6] __attribute__((used));
static call_arg call_rsp __attribute__((used));
static call_arg call_at_call __attribute__((used));

static call_arg call_checked(void *fn, enum Convention convention, const call_arg *args, int n, const char *what) {
  int i;
  (void)convention;
  for (i = 0; i < 6; ++i) call_regs[i] = i < n ? args[i] : 0;
  call_fn = fn;
  call_args = args;
  call_count = n > 6 ? n - 6 : 0;
  __asm__ volatile(
      "subq $128, %%rsp\n\t" /* past the red zone */
      "pushq %%rbx\n\t"
      "pushq %%rbp\n\t"
      "pushq %%r12\n\t"
      "pushq %%r13\n\t"
      "pushq %%r14\n\t"
      "pushq %%r15\n\t"
      "movq %%rsp, call_rsp(%%rip)\n\t"
      "andq $-16, %%rsp\n\t"
      /* stack arguments, seventh at the lowest address; aligned at the call */
      "movslq call_count(%%rip), %%rcx\n\t"
      "testq $1, %%rcx\n\t"
      "jz 1f\n\t"
      "subq $8, %%rsp\n\t"
      "1:\n\t"
      "movq call_args(%%rip), %%rsi\n\t"
      "2:\n\t"
      "testq %%rcx, %%rcx\n\t"
      "jz 3f\n\t"
      "pushq 40(%%rsi,%%rcx,8)\n\t"
      "decq %%rcx\n\t"
      "jmp 2b\n\t"
      "3:\n\t"
      "movq %%rsp, call_at_call(%%rip)\n\t"
      "movabsq $0x5a5a5a5a5a5a5a5a, %%rbx\n\t"
      "movabsq $0x3c3c3c3c3c3c3c3c, %%rbp\n\t"
      "movabsq $0x1e1e1e1e1e1e1e1e, %%r12\n\t"
      "movabsq $0x0f0f0f0f0f0f0f0f, %%r13\n\t"
      "movabsq $0x7171717171717171, %%r14\n\t"
      "movabsq $0x2d2d2d2d2d2d2d2d, %%r15\n\t"
      "movq call_regs(%%rip), %%rdi\n\t"
      "movq call_regs+8(%%rip), %%rsi\n\t"
      "movq call_regs+16(%%rip), %%rdx\n\t"
      "movq call_regs+24(%%rip), %%rcx\n\t"
      "movq call_regs+32(%%rip), %%r8\n\t"
      "movq call_regs+40(%%rip), %%r9\n\t"
      "xorl %%eax, %%eax\n\t"
      "call *call_fn(%%rip)\n\t"
      "movq %%rax, call_result(%%rip)\n\t"
      "movq call_at_call(%%rip), %%rdx\n\t"
      "subq %%rsp, %%rdx\n\t"
      "movq %%rdx, call_left(%%rip)\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "movabsq $0x5a5a5a5a5a5a5a5a, %%rax\n\t"
      "cmpq %%rax, %%rbx\n\t"
      "jne 4f\n\t"
      "movabsq $0x3c3c3c3c3c3c3c3c, %%rax\n\t"
      "cmpq %%rax, %%rbp\n\t"
      "jne 4f\n\t"
      "movabsq $0x1e1e1e1e1e1e1e1e, %%rax\n\t"
      "cmpq %%rax, %%r12\n\t"
      "jne 4f\n\t"
      "movabsq $0x0f0f0f0f0f0f0f0f, %%rax\n\t"
      "cmpq %%rax, %%r13\n\t"
      "jne 4f\n\t"
      "movabsq $0x7171717171717171, %%rax\n\t"
      "cmpq %%rax, %%r14\n\t"
      "jne 4f\n\t"
      "movabsq $0x2d2d2d2d2d2d2d2d, %%rax\n\t"
      "cmpq %%rax, %%r15\n\t"
      "jne 4f\n\t"
      "incl %%ecx\n\t"
      "4:\n\t"
      "movl %%ecx, call_kept(%%rip)\n\t"
      "movq call_rsp(%%rip), %%rsp\n\t"
      "popq %%r15\n\t"
      "popq %%r14\n\t"
      "popq %%r13\n\t"
      "popq %%r12\n\t"
      "popq %%rbp\n\t"
      "popq %%rbx\n\t"
      "addq $128, %%rsp\n\t"
      :
      :
      : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc");
  /* The caller removes stack arguments: the callee returns to the stack it
   * was called with. */
  if (call_left != 0) {
    printf("%s: %ld bytes left on the stack, expected 0\n", what, (long)call_left);
    ++failures;
  }
  if (!call_kept) {
    printf("%s: rbx, rbp or r12 to r15 not kept\n", what);
    ++failures;
  }
  return call_result;
}
#endif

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

#define ARGS(...) ((const call_arg[]){__VA_ARGS__})
#define NARGS(...) ((int)(sizeof((const call_arg[]){__VA_ARGS__}) / sizeof(call_arg)))
#define CALL(fn, convention, ...) call_checked((void *)(fn), convention, ARGS(__VA_ARGS__), NARGS(__VA_ARGS__), #fn)
#define CALL0(fn, convention) call_checked((void *)(fn), convention, NULL, 0, #fn)

#endif /* CALL_CHECK_H_ */
