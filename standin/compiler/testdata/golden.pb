; Golden sample
Global total.l

Procedure.l Twice(x.l)
  ProcedureReturn x * 2
EndProcedure

ProcedureDLL.l AddTwice(value.l) ; Adds twice the value to the total
  If value > 0
    total = total + Twice(value)
  EndIf
  ProcedureReturn total
EndProcedure

ProcedureDLL.s Hello() ; Returns a greeting
  ProcedureReturn "Hi"
EndProcedure

End AddTwice(Len(Hello()))
