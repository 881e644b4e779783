; Memory access functions of the x86-64 runtime (System V AMD64: arguments
; in rdi and rsi, the result in rax). Reads are sign-extended like
; PureBasic's .b, .w and .l types.
format ELF64

public PB_PeekB
public PB_PeekW
public PB_PeekL
public PB_PokeB
public PB_PokeW
public PB_PokeL

section '.text' executable

; PeekB(*Memory)
PB_PeekB:
  movsx rax, byte [rdi]
  ret

; PeekW(*Memory)
PB_PeekW:
  movsx rax, word [rdi]
  ret

; PeekL(*Memory)
PB_PeekL:
  movsxd rax, dword [rdi]
  ret

; PokeB(*Memory, Number): stores the low byte; returns the number.
PB_PokeB:
  mov [rdi], sil
  mov rax, rsi
  ret

; PokeW(*Memory, Number): stores the low word; returns the number.
PB_PokeW:
  mov [rdi], si
  mov rax, rsi
  ret

; PokeL(*Memory, Number): stores the long; returns the number.
PB_PokeL:
  mov [rdi], esi
  mov rax, rsi
  ret

; No executable stack wanted by this object.
section '.note.GNU-stack'
