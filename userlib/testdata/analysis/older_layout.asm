; 
; Hand-written example of the older layout, with comment lines between the
; lines that mark the main code and its data.
; 
; The header must remain intact for Re-Assembly
; 
; :System
; :Import
; 
format ELF
; 
extrn PB_StringBase
extrn SYS_InitString
public main
; 
section '.text' executable
; 
; Global Count.l
; 
PureBasicStart:
main:
  PUSH ebx
  MOV dword [v_count],0
  JMP _PB_EOP
; 
; ProcedureDLL.l Count()
macro MP0{
_Procedure0:
  MOV eax,dword [v_count]
  INC eax
  MOV dword [v_count],eax
  JMP l_exit
l_exit:
  RET
}
MP0
; 
; Procedure Helper(one, two)
macro MP2{
_Procedure2:
  MOV eax,[esp+4]
  CMP eax,0
  JE l_exit
  MOV eax,s_pair
l_exit:
  RET 8
}
MP2
; 
; ProcedureDLL.l Table()
macro MP4{
_Procedure4:
  MOV eax,l_table
  RET
l_table:
  dd _Procedure0
  dd _Procedure2+0
}
MP4
; 
; ProcedureDLL.s Message()
macro MP6{
_Procedure6:
  PUSH dword 1
  CALL _Procedure2
  MOV eax,_S1
  RET
}
MP6
; 
_PB_EOP:
  CALL PB_End
section '.data' writeable
_PB_ExecutableType: dd 0
pb_public PB_NullString
; 
  db 0
F1: dd 0.5
_S1: db 'Done!',0
s_pair:
  dd 4
  dd _S1
section '.bss' writeable
v_count rd 1
PB_MemoryBase rd 1
