; 
; Hand-written example of the older x86 layout with what real programs
; hold: two modules with a procedure of the same name, statics, a pointer
; and a map global, module globals, an Interface table of procedure
; addresses, recursion, define lines for data labels, pb_align data and a
; call of a name the header imports.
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
extrn exit
public main
; 
macro pb_align value { rb (value-1) - ($-_PB_DataSection + value-1) mod value }
; 
define ll_loadtext_names l_names
; 
section '.text' executable
; 
PureBasicStart:
main:
  PUSH ebx
  MOV dword [p_Active],0
  JMP _PB_EOP
; 
; ProcedureDLL.l Fact(n)
macro MP0{
_Procedure0:
  MOV eax,dword [esp+4]
  CMP eax,1
  JG l_fact_more
  MOV eax,1
  RET 4
l_fact_more:
  DEC eax
  PUSH eax
  CALL _Procedure0
  IMUL eax,dword [esp+4]
  RET 4
}
MP0
; 
; ProcedureDLL.l GetId()
macro MP2{
_Procedure2:
  MOV eax,dword [so_getid.v_counter]
  INC eax
  MOV dword [so_getid.v_counter],eax
  RET
}
MP2
; Module mymod
; 
; Procedure.l Copy(x)
macro MP4{
_Procedure4:
  MOV eax,dword [esp+4]
  ADD eax,dword [mymod.v_state]
  RET 4
}
MP4
; 
; ProcedureDLL.l FirstValue()
macro MP6{
_Procedure6:
  PUSH dword 3
  CALL _Procedure4
  RET
}
MP6
; EndModule
; Module other
; 
; Procedure.l Copy(x)
macro MP8{
_Procedure8:
  MOV eax,dword [esp+4]
  INC eax
  RET 4
}
MP8
; 
; ProcedureDLL.l OtherCopy(x)
macro MP10{
_Procedure10:
  PUSH dword [esp+4]
  CALL _Procedure8
  RET 4
}
MP10
; EndModule
; 
; Procedure.l Area(*this)
macro MP12{
_Procedure12:
  MOV eax,12
  RET 4
}
MP12
; 
; ProcedureDLL.l VTable()
macro MP14{
_Procedure14:
  MOV eax,l_mytype_vtbl
  RET
}
MP14
; 
; ProcedureDLL.l LoadText()
macro MP16{
_Procedure16:
  MOV eax,ll_loadtext_names
  MOV edx,dword [p_Active]
  MOV edx,dword [m_Keywords]
  MOV edx,dword [PB_StringBase]
  RET
}
MP16
; 
; ProcedureDLL Leave(code)
macro MP18{
_Procedure18:
  PUSH dword [esp+4]
  CALL exit
  RET 4
}
MP18
; 
_PB_EOP:
  CALL exit
section '.data' writeable
_PB_DataSection:
_PB_ExecutableType: dd 0
pb_public PB_NullString
; 
  db 0
pb_align 4
l_names:
  db 'one',0
l_mytype_vtbl:
  dd _Procedure12
  dd _Procedure14
section '.bss' writeable
p_Active rd 1
m_Keywords rd 1
so_getid.v_counter rd 1
mymod.v_state rb 444
PB_MemoryBase rd 1
