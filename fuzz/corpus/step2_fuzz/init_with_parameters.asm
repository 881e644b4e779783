format ELF
extrn PB_OpenWindow
extrn _strlen
public main
section '.text' executable
; ProcedureDLL Fuzz_Lib_Init(level.l)
macro MP0{
_Procedure0:
  RET
}
; ProcedureCDLL.s Greet(name.s, count.l = 2) ; says hello
macro MP2{
_Procedure2:
  PUSH dword [esp+4]
  CALL _strlen
  CALL PB_OpenWindow
  MOV eax,_S1
  RET
}
; ProcedureDLL Sum(Array values.l(1))
macro MP4{
_Procedure4:
  CALL _Procedure2
  RET 4
}
main:
  MP0
  MP2
  MP4
_PB_EOP:
section '.data' writeable
_S1: db 'Hi',0
