; Procedures that reach the program's data: a table of cells, a global,
; their addresses as bare operands and in a data directive.
Global count.l
Global found.l
Dim table.l(3)

ProcedureDLL.l Fill(gap.l) ; Fills the table, counts the call and returns the sum
  Protected i.l
  For i = 0 To 3
    table(i) = i * gap
  Next
  count = count + 1
  ProcedureReturn table(0) + table(1) + table(2) + table(3)
EndProcedure

ProcedureDLL.l CountAddress() ; The address of the call counter
  ProcedureReturn @count
EndProcedure

ProcedureDLL.l Addresses() ; The address of a table that holds the counter's and the cells' addresses
  !JMP l_addresses_end
  !l_addresses:
  !dd v_count
  !dd v_table
  !l_addresses_end:
  !MOV dword [v_found],l_addresses
  ProcedureReturn found
EndProcedure

ProcedureDLL.l Cell(i.l) ; The cell i of the table, read through its address
  !MOV eax,v_table
  !MOV eax,dword [eax]
  ; The argument lies above the saved frame pointer and the return address.
  !MOV ecx,dword [ebp+8]
  !MOV eax,dword [eax+ecx*4]
  !MOV dword [v_found],eax
  ProcedureReturn found
EndProcedure
