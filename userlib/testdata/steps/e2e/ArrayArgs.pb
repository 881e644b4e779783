; Array parameters in every place of the argument list: first and third
; (registers on x86-64), and seventh and eighth (the stack on x86-64).
ProcedureDLL.l SumBoth(Array first.l(1), count.l, Array second.l(1)) ; Sums the first count cells of both arrays
  Protected i.l, total.l
  For i = 0 To count - 1
    total = total + first(i) + second(i)
  Next
  ProcedureReturn total
EndProcedure

ProcedureCDLL.l Eighth(a.l, b.l, c.l, d.l, e.l, f.l, Array g.l(1), Array h.l(1)) ; a + ... + f + g(0) * h(1)
  ProcedureReturn a + b + c + d + e + f + g(0) * h(1)
EndProcedure

ProcedureDLL.l Ninth(a.l, b.l, c.l, d.l, e.l, f.l, g.l, Array h.l(1), i.l) ; h(g) - i + a
  ProcedureReturn h(g) - i + a
EndProcedure
