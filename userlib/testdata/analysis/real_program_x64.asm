; 
; Hand-written example of the later x86-64 layout with what real programs
; hold: two modules with a procedure of the same name, statics, a pointer,
; a map and a list global, module globals, an Interface table of procedure
; addresses, recursion, "equ" names of a procedure, define lines for data
; labels, pb_align data and a call of a name the header imports.
; 
; The header must remain intact for Re-Assembly
; 
; :System
; :Import
; 
format ELF64
; 
extrn PB_StringBase
extrn SYS_InitString
extrn exit
public main
; 
macro pb_align value { rb (value-1) - ($-_PB_DataSection + value-1) mod value }
macro pb_bssalign value { rb (value-1) - ($-_PB_BSSSection + value-1) mod value }
; 
define ll_loadtext_names l_names
define mymod.ll_firstvalue_label mymod.l_label
; 
section '.text' code readable executable
; 
PureBasicStart:
; 
main:
  SUB rsp,40
; Global *Active.Point
  MOV qword [p_Active],0
; End
  JMP _PB_EOP
_PB_EOP_NoValue:
_PB_EOP:
  XOR edi,edi
  CALL exit
; 
section '.data' writeable
_PB_DataSection:
_PB_ExecutableType: dd 0
pb_public PB_NullString
  db 0
pb_align 8
_S1: db "Done!",0
l_names:
  db "one",0
pb_align 8
mymod.l_label:
  dq 7
l_mytype_vtbl:
  dq _Procedure12
  dq _Procedure14
so_render.v_angle dd 1119092736
s_point:
  dq 0
  dq 8
section '.bss' writeable
_PB_BSSSection:
pb_bssalign 8
v_count rq 1
p_Active rq 1
m_Keywords rq 1
t_Items rq 1
so_getid.v_counter rq 1
gl.v_glUseProgram_ rq 1
mymod.v_state rb 444
PB_MemoryBase rq 1
; 
section '.text' code readable executable
; ProcedureDLL.i Fact(n)
_Procedure0:
  PUSH rbp
  PUSH rdi
PS0=16
p.v_n equ rsp+PS0-16
  CMP qword [p.v_n],1
  JG l_fact_more
  MOV rax,1
  JMP _EndProcedure1
l_fact_more:
  MOV rdi,qword [p.v_n]
  DEC rdi
  CALL _Procedure0
  IMUL rax,qword [p.v_n]
_EndProcedure1:
  POP rdi
  POP rbp
  RET
; EndProcedure
; ProcedureDLL.i GetId()
_Procedure2:
  MOV rax,qword [so_getid.v_counter]
  INC rax
  MOV qword [so_getid.v_counter],rax
  RET
; EndProcedure
; Module mymod
; Procedure.i Copy(x)
_Procedure4:
  MOV rax,rdi
  ADD rax,qword [mymod.v_state]
  RET
; EndProcedure
; ProcedureDLL.i FirstValue()
_Procedure6:
  SUB rsp,8
  MOV rax,mymod.ll_firstvalue_label
  MOV rdi,qword [rax]
  CALL _Procedure4
  ADD rsp,8
  RET
; EndProcedure
; ProcedureDLL.i LocalTable()
_Procedure8:
  MOV rax,qword [l_localtable_p]
  RET
l_localtable_p:
  dq l_localtable_p
; EndProcedure
; EndModule
; Module other
; Procedure.i Copy(x)
_Procedure10:
  LEA rax,[rdi+1]
  RET
; EndProcedure
; ProcedureDLL.i OtherCopy(x)
_Procedure16:
  SUB rsp,8
  CALL _Procedure10
  ADD rsp,8
  RET
; EndProcedure
; EndModule
; Procedure.i Area(*this)
_Procedure12:
  MOV rax,12
  RET
; EndProcedure
; ProcedureDLL.i Perimeter(*this)
_Procedure14:
  MOV rax,14
  RET
; EndProcedure
; ProcedureDLL.i VTable()
_Procedure18:
  MOV rax,l_mytype_vtbl
  RET
; EndProcedure
; ProcedureDLL.i LoadText()
_Procedure20:
  MOV rax,ll_loadtext_names
  MOV rdx,qword [p_Active]
  MOV rdx,qword [m_Keywords]
  MOV rdx,qword [t_Items]
  MOV rdx,qword [gl.v_glUseProgram_]
  MOVSS xmm0,dword [so_render.v_angle]
  MOV rdx,s_point
  MOV rdx,qword [PB_StringBase]
  MOV rdx,_S1
  RET
; EndProcedure
; ProcedureDLL Leave(code)
_Procedure22:
  SUB rsp,8
  CALL exit
  ADD rsp,8
  RET
; EndProcedure
section '.data' writeable
_SYS_StaticStringEnd:
