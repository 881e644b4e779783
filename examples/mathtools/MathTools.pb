; MathTools: integer helpers as a PureBasic user library.
; Exported: StdCall and CDecl procedures, several parameters, an optional
; parameter, an array parameter, recursion, a global and an init procedure.

Global CallCount.l

; A private helper: not exported, called by Clamped().
Procedure.l Clamp(value.l, low.l, high.l)
  If value < low
    ProcedureReturn low
  ElseIf value > high
    ProcedureReturn high
  EndIf
  ProcedureReturn value
EndProcedure

ProcedureDLL MathTools_Init() ; Resets the call counter
  CallCount = 0
EndProcedure

ProcedureDLL.l Add(a.l, b.l) ; Returns a + b
  CallCount = CallCount + 1
  ProcedureReturn a + b
EndProcedure

ProcedureCDLL.l Multiply(a.l, b.l) ; Returns a * b
  ProcedureReturn a * b
EndProcedure

ProcedureDLL.l Clamped(value.l, low.l, high.l) ; Returns value limited to low..high
  ProcedureReturn Clamp(value, low, high)
EndProcedure

ProcedureDLL.l SumArray(Array values.l(1), count.l) ; Returns the sum of the first count elements
  Protected i.l, total.l
  For i = 0 To count - 1
    total = total + values(i)
  Next
  ProcedureReturn total
EndProcedure

ProcedureDLL.l Factorial(n.l) ; Returns n! (recursive)
  If n <= 1
    ProcedureReturn 1
  EndIf
  ProcedureReturn n * Factorial(n - 1)
EndProcedure

ProcedureDLL.l Power(base.l, exponent.l = 2) ; Returns base raised to exponent (default 2)
  Protected result.l = 1
  While exponent > 0
    result = result * base
    exponent = exponent - 1
  Wend
  ProcedureReturn result
EndProcedure

ProcedureCDLL.l Max3(a.l, b.l, c.l) ; Returns the largest of three numbers
  Protected m.l = a
  If b > m : m = b : EndIf
  If c > m : m = c : EndIf
  ProcedureReturn m
EndProcedure

ProcedureDLL.l AddCalls() ; Returns how often Add() was called
  ProcedureReturn CallCount
EndProcedure
