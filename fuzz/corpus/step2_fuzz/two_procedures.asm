; 
; PureBasic 5.73 LTS (Linux - x86) generated code
; 
; (c) 2021 Fantaisie Software
; 
; The header must remain intact for Re-Assembly
; 
; String
; Requester
; :System
; libm
; :Import
; /usr/lib/libz.a
; 
format ELF
; 
extrn PB_CloseWindow
extrn PB_MessageRequester
extrn SYS_InitString
public main
; 
section '.text' executable
; ProcedureDLL Add(a.l, b.l)
macro MP0{
_Procedure0:
  MOV eax,dword [esp+4]
; ProcedureReturn a + b
  ADD eax,dword [esp+8]
  RET 8
}
; ProcedureDLL Add2(a.l, b.l, c.l) ; three at once
macro MP2{
_Procedure2:
  PUSH dword [esp+4]
  CALL _Procedure0
  JMP l_add2_done
l_add2_done:
  RET 12
}
; Procedure Clamp(x)
macro MP4{
_Procedure4:
  CALL PB_CloseWindow
  RET 4
}
main:
  PUSH ebx
  MP0
  MP2
  JMP _PB_EOP
; EndProcedure
_PB_EOP:
  CALL PB_End
section '.data' writeable
_S1: db 'Hi',0
