; 
; PureBasic stand-in compiler (Linux - x86) - commented assembly
; 
; The header must remain intact for Re-Assembly
; 
; String
; Memory
; :System
; :Import
; 
format ELF
; 
extrn PB_Len
extrn PB_PeekL
extrn SYS_InitString
public main
; 
section '.text' executable
; 
; Main program
; 
PureBasicStart:
; 
main:
PUSH ebp
MOV ebp,esp
PUSH ebx
PUSH esi
PUSH edi
CALL SYS_InitString
; ; Procedures that take addresses: of a global and of a procedure.
; Global count.l
; Dim table.l(3)
; 
; 
; 
; 
; 
; 
; 
; 
; ; 12 from Fill(), 1 from Calls(), 11 from the text, 11 from the cells.
; Dim cells.l(1)
; cells(0) = 5 : cells(1) = 6
MOV eax,5
PUSH eax
MOV eax,0
MOV ecx,dword [v_cells]
POP edx
MOV dword [ecx+eax*4],edx
MOV eax,6
PUSH eax
MOV eax,1
MOV ecx,dword [v_cells]
POP edx
MOV dword [ecx+eax*4],edx
; End Fill(2) + Calls(20) + Len(Quote()) + SumOf(cells(), 2)
MOV eax,2
PUSH eax
CALL _Procedure2
PUSH eax
MOV eax,20
PUSH eax
CALL _Procedure5
MOV ecx,eax
POP eax
ADD eax,ecx
PUSH eax
CALL _Procedure6
PUSH eax
CALL PB_Len
MOV ecx,eax
POP eax
ADD eax,ecx
PUSH eax
MOV eax,2
PUSH eax
MOV eax,v_cells
PUSH eax
CALL _Procedure1
MOV ecx,eax
POP eax
ADD eax,ecx
JMP _PB_EOP
XOR eax,eax
JMP _PB_EOP
; 
_PB_EOP:
LEA esp,[ebp-12]
POP edi
POP esi
POP ebx
POP ebp
RET
; 
section '.data' writeable
; 
_PB_ExecutableType: dd 0
; 
_S1: db "it's SY","STEM",0
v_table: dd t_table
v_cells: dd t_cells
; 
section '.bss' writeable
; 
t_table rd 4
t_cells rd 2
v_count rd 1
; 
section '.text' executable
; 
; Procedure.l Twice(x.l)
_Procedure0:
PUSH ebp
MOV ebp,esp
; count = count + 1
MOV eax,dword [v_count]
MOV ecx,1
ADD eax,ecx
MOV dword [v_count],eax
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
; 
; ProcedureDLL.l SumOf(Array v.l(1), n.l) ; Sums the first n elements
_Procedure1:
PUSH ebp
MOV ebp,esp
PUSH dword 0
PUSH dword 0
; Protected i.l, t.l
; For i = 0 To n - 1
MOV eax,0
MOV dword [ebp-4],eax
l_p1_1:
MOV eax,dword [ebp+12]
MOV ecx,1
SUB eax,ecx
MOV ecx,eax
MOV eax,dword [ebp-4]
CMP eax,ecx
JG l_p1_3
; t = t + v(i)
MOV eax,dword [ebp-8]
PUSH eax
MOV eax,dword [ebp-4]
MOV ecx,dword [ebp+8]
MOV ecx,dword [ecx]
MOV eax,dword [ecx+eax*4]
MOV ecx,eax
POP eax
ADD eax,ecx
MOV dword [ebp-8],eax
; Next
l_p1_2:
MOV eax,dword [ebp-4]
ADD eax,1
MOV dword [ebp-4],eax
JMP l_p1_1
l_p1_3:
; ProcedureReturn t
MOV eax,dword [ebp-8]
JMP l_p1_end
; EndProcedure
XOR eax,eax
l_p1_end:
MOV esp,ebp
POP ebp
RET 8
; 
; ProcedureDLL.l Fill(gap.l) ; Fills the table and returns its sum
_Procedure2:
PUSH ebp
MOV ebp,esp
PUSH dword 0
; Protected i.l
; For i = 0 To 3
MOV eax,0
MOV dword [ebp-4],eax
l_p2_1:
MOV eax,3
MOV ecx,eax
MOV eax,dword [ebp-4]
CMP eax,ecx
JG l_p2_3
; table(i) = i * gap
MOV eax,dword [ebp-4]
PUSH eax
MOV eax,dword [ebp+8]
MOV ecx,eax
POP eax
IMUL eax,ecx
PUSH eax
MOV eax,dword [ebp-4]
MOV ecx,dword [v_table]
POP edx
MOV dword [ecx+eax*4],edx
; Next
l_p2_2:
MOV eax,dword [ebp-4]
ADD eax,1
MOV dword [ebp-4],eax
JMP l_p2_1
l_p2_3:
; ProcedureReturn table(0) + table(1) + table(2) + table(3)
MOV eax,0
MOV ecx,dword [v_table]
MOV eax,dword [ecx+eax*4]
PUSH eax
MOV eax,1
MOV ecx,dword [v_table]
MOV eax,dword [ecx+eax*4]
MOV ecx,eax
POP eax
ADD eax,ecx
PUSH eax
MOV eax,2
MOV ecx,dword [v_table]
MOV eax,dword [ecx+eax*4]
MOV ecx,eax
POP eax
ADD eax,ecx
PUSH eax
MOV eax,3
MOV ecx,dword [v_table]
MOV eax,dword [ecx+eax*4]
MOV ecx,eax
POP eax
ADD eax,ecx
JMP l_p2_end
; EndProcedure
XOR eax,eax
l_p2_end:
MOV esp,ebp
POP ebp
RET 4
; 
; ProcedureDLL.l CountAddress() 
_Procedure3:
PUSH ebp
MOV ebp,esp
; ProcedureReturn @count
MOV eax,v_count
JMP l_p3_end
; EndProcedure
XOR eax,eax
l_p3_end:
MOV esp,ebp
POP ebp
RET
; 
; ProcedureDLL.l TwiceAddress() 
_Procedure4:
PUSH ebp
MOV ebp,esp
; ProcedureReturn @Twice()
JMP l_p4_2
l_p4_1:
dd _Procedure0
l_p4_2:
MOV eax,l_p4_1
MOV eax,dword [eax]
JMP l_p4_end
; EndProcedure
XOR eax,eax
l_p4_end:
MOV esp,ebp
POP ebp
RET
; 
; ProcedureDLL.l Calls(x.l) ; Calls Twice() and returns the call count
_Procedure5:
PUSH ebp
MOV ebp,esp
; Twice(x)
MOV eax,dword [ebp+8]
PUSH eax
CALL _Procedure0
; ProcedureReturn PeekL(@count)
MOV eax,v_count
PUSH eax
CALL PB_PeekL
JMP l_p5_end
; EndProcedure
XOR eax,eax
l_p5_end:
MOV esp,ebp
POP ebp
RET 4
; 
; ProcedureDLL.s Quote() 
_Procedure6:
PUSH ebp
MOV ebp,esp
; ProcedureReturn "it's SYSTEM"
MOV eax,_S1
JMP l_p6_end
; EndProcedure
XOR eax,eax
l_p6_end:
MOV esp,ebp
POP ebp
RET
; 
section '.data' writeable
_PB_EndOfData:
