; 
; Quillon bad-input fixture: one exported procedure
; 
format ELF
; 
public main
; 
section '.text' executable
; ProcedureDLL Add(a.l, b.l)
macro MP0{
_Procedure0:
  MOV eax,dword [esp+4]
  ADD eax,dword [esp+8]
  RET 8
}
main:
  MP0
_PB_EOP:
  RET
section '.data' writeable
_S1: db 'Hi',0
