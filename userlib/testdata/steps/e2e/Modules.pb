; Two modules with a private procedure of the same name and a global of
; the same name each, and one more Copy outside every module: three
; functions of the library, each exported procedure calling its own
; module's Copy, which counts its calls in its own module's global.
DeclareModule first
  Declare.l First(x.l)
EndDeclareModule

Module first
  Global calls.l
  Procedure.l Copy(x.l)
    calls = calls + 1
    ProcedureReturn x + 40
  EndProcedure
  ProcedureDLL.l First(x.l) ; x + 40
    ProcedureReturn Copy(x)
  EndProcedure
  ProcedureDLL.l FirstCalls() ; how often the first Copy ran
    ProcedureReturn calls
  EndProcedure
EndModule

Module second
  Global calls.l
  Procedure.l Copy(x.l)
    calls = calls + 1
    ProcedureReturn x * 2
  EndProcedure
  ProcedureDLL.l Second(x.l) ; x * 2
    ProcedureReturn Copy(x)
  EndProcedure
  ProcedureDLL.l SecondCalls() ; how often the second Copy ran
    ProcedureReturn calls
  EndProcedure
EndModule

Procedure.l Copy(x.l)
  ProcedureReturn x - 1
EndProcedure

ProcedureDLL.l Third(x.l) ; x - 1
  ProcedureReturn Copy(x)
EndProcedure
