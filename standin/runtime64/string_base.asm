; String support every PureBasic program expects, for x86-64: the string
; work area and the empty string shared by all string variables that hold
; nothing.
format ELF64

public SYS_InitString
public PB_StringBase
public PB_NullString

section '.text' executable

; SYS_InitString: no arguments; points PB_StringBase at the empty work area
; and returns 0. Programs and user libraries call it from their init code.
SYS_InitString:
  lea rax, [sys_string_area]
  mov byte [rax], 0
  mov [PB_StringBase], rax
  xor eax, eax
  ret

section '.data' writeable

PB_StringBase dq 0
PB_NullString db 0

section '.bss' writeable

sys_string_area rb 4096

; No executable stack wanted by this object.
section '.note.GNU-stack'
