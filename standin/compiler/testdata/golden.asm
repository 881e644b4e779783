; 
; PureBasic stand-in compiler (Linux - x86) - commented assembly
; 
; The header must remain intact for Re-Assembly
; 
; String
; :System
; :Import
; 
format ELF
; 
extrn PB_Len
extrn SYS_InitString
public main
; 
section '.text' executable
;
PureBasicStart:
main:
PUSH ebp
MOV ebp,esp
PUSH ebx
PUSH esi
PUSH edi
CALL SYS_InitString
; ; Golden sample
; Global total.l
; 
; 
; 
; 
; End AddTwice(Len(Hello()))
CALL _Procedure2
PUSH eax
CALL PB_Len
PUSH eax
CALL _Procedure1
JMP _PB_EOP
XOR eax,eax
JMP _PB_EOP
; 
; Procedure.l Twice(x.l)
macro MP0{
_Procedure0:
PUSH ebp
MOV ebp,esp
; ProcedureReturn x * 2
MOV eax,dword [ebp+8]
MOV ecx,2
IMUL eax,ecx
JMP l_p0_end
; EndProcedure
XOR eax,eax
l_p0_end:
MOV esp,ebp
POP ebp
RET 4
}
MP0
; 
; ProcedureDLL.l AddTwice(value.l) ; Adds twice the value to the total
macro MP1{
_Procedure1:
PUSH ebp
MOV ebp,esp
; If value > 0
MOV eax,dword [ebp+8]
MOV ecx,0
CMP eax,ecx
SETG al
MOVZX eax,al
TEST eax,eax
JE l_p1_2
; total = total + Twice(value)
MOV eax,dword [v_total]
PUSH eax
MOV eax,dword [ebp+8]
PUSH eax
CALL _Procedure0
MOV ecx,eax
POP eax
ADD eax,ecx
MOV dword [v_total],eax
l_p1_2:
; EndIf
l_p1_1:
; ProcedureReturn total
MOV eax,dword [v_total]
JMP l_p1_end
; EndProcedure
XOR eax,eax
l_p1_end:
MOV esp,ebp
POP ebp
RET 4
}
MP1
; 
; ProcedureDLL.s Hello() ; Returns a greeting
macro MP2{
_Procedure2:
PUSH ebp
MOV ebp,esp
; ProcedureReturn "Hi"
MOV eax,_S1
JMP l_p2_end
; EndProcedure
XOR eax,eax
l_p2_end:
MOV esp,ebp
POP ebp
RET
}
MP2
; 
_PB_EOP:
LEA esp,[ebp-12]
POP edi
POP esi
POP ebx
POP ebp
RET
section '.data' writeable
_PB_ExecutableType: dd 0
_S1: db 'Hi',0
section '.bss' writeable
v_total rd 1
