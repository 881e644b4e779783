; BetaLib: a string and a global under the same compiler names as in
; AlphaLib (the first string, the global Count).
Global Count.l

ProcedureDLL.s BetaName() ; Returns this library's name
  Count = Count + 1
  ProcedureReturn "Beta"
EndProcedure

ProcedureDLL.l BetaCount() ; Returns how often BetaName() was called
  ProcedureReturn Count
EndProcedure
