; AlphaLib: a string and a global under the same compiler names as in
; BetaLib (the first string, the global Count).
Global Count.l

ProcedureDLL.s AlphaName() ; Returns this library's name
  Count = Count + 1
  ProcedureReturn "Alpha"
EndProcedure

ProcedureDLL.l AlphaCount() ; Returns how often AlphaName() was called
  ProcedureReturn Count
EndProcedure
