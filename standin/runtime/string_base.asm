; String support every PureBasic program expects: the string work area and
; the empty string shared by all string variables that hold nothing.
format ELF

public SYS_InitString
public PB_StringBase
public PB_NullString

section '.text' executable

; SYS_InitString: no arguments; points PB_StringBase at the empty work area
; and returns 0. Programs and user libraries call it from their init code.
SYS_InitString:
  mov eax, sys_string_area
  mov byte [eax], 0
  mov [PB_StringBase], eax
  xor eax, eax
  ret

section '.data' writeable

PB_StringBase dd 0
PB_NullString db 0

section '.bss' writeable

sys_string_area rb 4096

; No executable stack wanted by this object.
section '.note.GNU-stack'
