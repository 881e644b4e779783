; 
; PureBasic stand-in compiler (Linux - x64) - commented assembly
; 
; The header must remain intact for Re-Assembly
; 
; String
; :System
; :Import
; 
format ELF64
; 
extrn PB_Len
extrn SYS_InitString
public main
; 
section '.text' executable
;
PureBasicStart:
main:
PUSH rbp
MOV rbp,rsp
PUSH rbx
PUSH r12
CALL SYS_InitString
; ; Golden sample
; Global total.l
; 
; 
; 
; 
; End AddTwice(Len(Hello()))
CALL _Procedure2
PUSH rax
POP rdi
CALL PB_Len
MOVSXD rax,eax
PUSH rax
POP rdi
CALL _Procedure1
MOVSXD rax,eax
JMP _PB_EOP
XOR eax,eax
JMP _PB_EOP
; 
; Procedure.l Twice(x.l)
macro MP0{
_Procedure0:
PUSH rbp
MOV rbp,rsp
PUSH rdi
PUSH qword 0
; ProcedureReturn x * 2
MOVSXD rax,dword [rbp-8]
MOV rcx,2
IMUL rax,rcx
JMP l_p0_end
; EndProcedure
XOR eax,eax
l_p0_end:
MOV rsp,rbp
POP rbp
RET
}
MP0
; 
; ProcedureDLL.l AddTwice(value.l) ; Adds twice the value to the total
macro MP1{
_Procedure1:
PUSH rbp
MOV rbp,rsp
PUSH rdi
PUSH qword 0
; If value > 0
MOVSXD rax,dword [rbp-8]
MOV rcx,0
CMP rax,rcx
SETG al
MOVZX eax,al
TEST rax,rax
JE l_p1_2
; total = total + Twice(value)
MOVSXD rax,dword [v_total]
PUSH rax
SUB rsp,8
MOVSXD rax,dword [rbp-8]
PUSH rax
POP rdi
CALL _Procedure0
ADD rsp,8
MOVSXD rax,eax
MOV rcx,rax
POP rax
ADD rax,rcx
MOV dword [v_total],eax
l_p1_2:
; EndIf
l_p1_1:
; ProcedureReturn total
MOVSXD rax,dword [v_total]
JMP l_p1_end
; EndProcedure
XOR eax,eax
l_p1_end:
MOV rsp,rbp
POP rbp
RET
}
MP1
; 
; ProcedureDLL.s Hello() ; Returns a greeting
macro MP2{
_Procedure2:
PUSH rbp
MOV rbp,rsp
; ProcedureReturn "Hi"
MOV rax,_S1
JMP l_p2_end
; EndProcedure
XOR eax,eax
l_p2_end:
MOV rsp,rbp
POP rbp
RET
}
MP2
; 
_PB_EOP:
LEA rsp,[rbp-16]
POP r12
POP rbx
POP rbp
RET
section '.data' writeable
_PB_ExecutableType: dq 0
_S1: db 'Hi',0
section '.bss' writeable
v_total rq 1
