/* x86-64: the init functions, the generated one of StringTools and the
 * library's own of MathTools, call SYS_InitString with the stack 16-byte
 * aligned. This SYS_InitString stands in for the runtime's and notes the
 * stack's offset at its entry, where a call made on an aligned stack leaves
 * the return address 8 bytes below a multiple of 16.
 * Exits with the number of failed checks. */
#include "call_check.h"

extern int PB_MathTools_Init(void);
extern int PB_StringTools_Init(void);

long seen_offset;
int seen_calls;

__asm__(
    ".text\n"
    ".globl SYS_InitString\n"
    "SYS_InitString:\n"
    "  movq %rsp, %rax\n"
    "  andq $15, %rax\n"
    "  movq %rax, seen_offset(%rip)\n"
    "  incl seen_calls(%rip)\n"
    "  xorl %eax, %eax\n"
    "  ret\n");

int main(void) {
  seen_offset = -1;
  CALL0(PB_MathTools_Init, kStdCall);
  expect_int("MathTools_Init: calls of SYS_InitString", seen_calls, 1);
  expect_int("MathTools_Init: rsp modulo 16 in SYS_InitString", (int)seen_offset, 8);
  seen_offset = -1;
  CALL0(PB_StringTools_Init, kStdCall);
  expect_int("StringTools_Init: calls of SYS_InitString", seen_calls, 2);
  expect_int("StringTools_Init: rsp modulo 16 in SYS_InitString", (int)seen_offset, 8);
  if (failures == 0) printf("all init alignment checks passed\n");
  return failures;
}
