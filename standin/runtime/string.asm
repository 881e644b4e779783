; String functions of the runtime. StdCall: arguments on the stack, the
; callee removes them, the result in eax. A string is the address of its
; zero-terminated bytes; a null address reads as the empty string.
format ELF

public PB_Len
public PB_Asc

section '.text' executable

; Len(String$): number of bytes before the terminating zero.
PB_Len:
  mov edx, [esp+4]
  xor eax, eax
  test edx, edx
  jz .done
.next:
  cmp byte [edx+eax], 0
  je .done
  inc eax
  jmp .next
.done:
  ret 4

; Asc(String$): code of the first character, 0 for the empty string.
PB_Asc:
  mov edx, [esp+4]
  xor eax, eax
  test edx, edx
  jz .done
  movzx eax, byte [edx]
.done:
  ret 4

; No executable stack wanted by this object.
section '.note.GNU-stack'
