; DataUse.pb for the x86-64 compiler: procedures that reach the program's
; data (a table of cells, a global), their addresses as bare operands and in
; a data directive, written in 64-bit inline assembly.
Global count.l
Global found.i
Global cell.l
Dim table.l(3)

ProcedureDLL.l Fill(gap.l) ; Fills the table, counts the call and returns the sum
  Protected i.l
  For i = 0 To 3
    table(i) = i * gap
  Next
  count = count + 1
  ProcedureReturn table(0) + table(1) + table(2) + table(3)
EndProcedure

ProcedureDLL.i CountAddress() ; The address of the call counter
  ProcedureReturn @count
EndProcedure

ProcedureDLL.i Addresses() ; The address of a table that holds the counter's and the cells' addresses
  !JMP l_addresses_end
  !l_addresses:
  !dq v_count
  !dq v_table
  !l_addresses_end:
  !MOV rax,l_addresses
  !MOV qword [v_found],rax
  ProcedureReturn found
EndProcedure

ProcedureDLL.l Cell(i.l) ; The cell i of the table, read through its address
  !MOV rax,v_table
  !MOV rax,qword [rax]
  ; The argument is the first slot below the saved frame pointer.
  !MOVSXD rcx,dword [rbp-8]
  !MOV eax,dword [rax+rcx*4]
  !MOV dword [v_cell],eax
  ProcedureReturn cell
EndProcedure
