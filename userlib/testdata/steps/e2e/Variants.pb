; Variants: commands with a chain of overloads, a variant adding two
; parameters at once, a name that only looks like an overload, defaults
; holding a comma and a semicolon, and an Integer result.

ProcedureDLL.l Box(t.s) ; Returns the length of t
  ProcedureReturn Len(t)
EndProcedure

ProcedureDLL.l Box2(t.s, w.l, h.l) ; Returns the length of t plus w * h
  ProcedureReturn Len(t) + w * h
EndProcedure

ProcedureDLL.l Pick(a.l) ; Returns a
  ProcedureReturn a
EndProcedure

ProcedureDLL.l Pick2(a.l, b.l)
  ProcedureReturn a + b * 10
EndProcedure

ProcedureDLL.l Pick3(a.l, b.l, c.l)
  ProcedureReturn a + b * 10 + c * 100
EndProcedure

ProcedureDLL.l Hash(a.l) ; Returns a + 1
  ProcedureReturn a + 1
EndProcedure

ProcedureDLL.l Hash32(a.l, b.l) ; Returns a * b
  ProcedureReturn a * b
EndProcedure

ProcedureDLL.l Quote(a.s = "x, y", b.l = 1) ; Returns the length of a plus b
  ProcedureReturn Len(a) + b
EndProcedure

ProcedureDLL.l Semi(a.l, s.s = "x;y") ; Returns a plus the length of s
  ProcedureReturn a + Len(s)
EndProcedure

ProcedureDLL.i Big(n.i) ; Returns n * 1000000000
  ProcedureReturn n * 1000000000
EndProcedure
