; 
; Hand-written example of the later layout: the procedures follow the main
; program's data and bss in a code section opened again, each declaration
; comment directly followed by its label line.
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
; 
main:
  PUSH ebx
  MOV dword [v_count],0
; 
  JMP _PB_EOP
_PB_EOP:
  CALL PB_End
_PB_EOP_NoValue:
  RET
; 
section '.data' writeable
_PB_ExecutableType: dd 0
pb_public PB_NullString
; 
  db 0
F1: dd 0.5
_S1: db "Done!",0
_S2: db "It's SYSTEM v_count",0
s_pair:
  dd 4
  dd _S2
section '.bss' writeable
v_count rd 1
PB_MemoryBase rd 1
; 
section '.text' executable
; ProcedureDLL.f Half(angle.f) 
_Procedure0:
  FLD dword [esp+4]
  FMUL dword [F1]
  RET 4
; EndProcedure
; ProcedureDLL.l Count()
_Procedure2:
  MOV eax,dword [v_count]
  INC eax
  MOV dword [v_count],eax
  JMP l_exit
l_exit:
  RET
; EndProcedure
; Procedure Helper(one, two)
_Procedure4:
  MOV eax,[esp+4]
  ADD eax,[esp+8]
  CMP eax,0
  JE l_exit
  MOV eax,s_pair
l_exit:
  RET 8
; EndProcedure
; ProcedureDLL.l Table()
_Procedure6:
  MOV eax,l_table
  RET
l_table:
  dd _Procedure0
  dd _Procedure4+0
; EndProcedure
; ProcedureDLL.s Message()
_Procedure8:
  PUSH dword 1
  PUSH dword 2
  CALL _Procedure4
  MOV eax,_S1
  RET
; EndProcedure
section '.data' writeable
_SYS_StaticStringEnd:
