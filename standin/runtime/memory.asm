; Memory access functions of the runtime (StdCall, result in eax). Byte and
; word reads are sign-extended like PureBasic's .b and .w types.
format ELF

public PB_PeekB
public PB_PeekW
public PB_PeekL
public PB_PokeB
public PB_PokeW
public PB_PokeL

section '.text' executable

; PeekB(*Memory)
PB_PeekB:
  mov edx, [esp+4]
  movsx eax, byte [edx]
  ret 4

; PeekW(*Memory)
PB_PeekW:
  mov edx, [esp+4]
  movsx eax, word [edx]
  ret 4

; PeekL(*Memory)
PB_PeekL:
  mov edx, [esp+4]
  mov eax, [edx]
  ret 4

; PokeB(*Memory, Number): stores the low byte; returns the number.
PB_PokeB:
  mov edx, [esp+4]
  mov eax, [esp+8]
  mov [edx], al
  ret 8

; PokeW(*Memory, Number): stores the low word; returns the number.
PB_PokeW:
  mov edx, [esp+4]
  mov eax, [esp+8]
  mov [edx], ax
  ret 8

; PokeL(*Memory, Number): stores the long; returns the number.
PB_PokeL:
  mov edx, [esp+4]
  mov eax, [esp+8]
  mov [edx], eax
  ret 8

; No executable stack wanted by this object.
section '.note.GNU-stack'
