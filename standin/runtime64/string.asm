; String functions of the x86-64 runtime. System V AMD64: the first
; argument in rdi, the result in rax. A string is the address of its
; zero-terminated bytes; a null address reads as the empty string.
format ELF64

public PB_Len
public PB_Asc

section '.text' executable

; Len(String$): number of bytes before the terminating zero.
PB_Len:
  xor eax, eax
  test rdi, rdi
  jz .done
.next:
  cmp byte [rdi+rax], 0
  je .done
  inc rax
  jmp .next
.done:
  ret

; Asc(String$): code of the first character, 0 for the empty string.
PB_Asc:
  xor eax, eax
  test rdi, rdi
  jz .done
  movzx eax, byte [rdi]
.done:
  ret

; No executable stack wanted by this object.
section '.note.GNU-stack'
