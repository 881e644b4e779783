; Procedures that take addresses: of a global and of a procedure.
Global count.l
Dim table.l(3)

Procedure.l Twice(x.l)
  count = count + 1
  ProcedureReturn x * 2
EndProcedure

ProcedureDLL.l SumOf(Array v.l(1), n.l) ; Sums the first n elements
  Protected i.l, t.l
  For i = 0 To n - 1
    t = t + v(i)
  Next
  ProcedureReturn t
EndProcedure

ProcedureDLL.l Fill(gap.l) ; Fills the table and returns its sum
  Protected i.l
  For i = 0 To 3
    table(i) = i * gap
  Next
  ProcedureReturn table(0) + table(1) + table(2) + table(3)
EndProcedure

ProcedureDLL.l CountAddress()
  ProcedureReturn @count
EndProcedure

ProcedureDLL.l TwiceAddress()
  ProcedureReturn @Twice()
EndProcedure

ProcedureDLL.l Calls(x.l) ; Calls Twice() and returns the call count
  Twice(x)
  ProcedureReturn PeekL(@count)
EndProcedure

ProcedureDLL.s Quote()
  ProcedureReturn "it's SYSTEM"
EndProcedure

; 12 from Fill(), 1 from Calls(), 11 from the text, 11 from the cells.
Dim cells.l(1)
cells(0) = 5 : cells(1) = 6
End Fill(2) + Calls(20) + Len(Quote()) + SumOf(cells(), 2)
