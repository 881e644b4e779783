; What real programs hold that a library must keep working: statics kept
; between calls, a pointer global, recursion, a private procedure with a
; static of its own, and End in an exported procedure.
Global *Active
Global calls.l

Procedure.l Tick() ; private: counts in a static that starts at 100
  Static ticks.l = 100
  ticks = ticks + 1
  ProcedureReturn ticks
EndProcedure

ProcedureDLL.l Fact(n.l) ; n! by recursion
  If n <= 1
    ProcedureReturn 1
  EndIf
  ProcedureReturn n * Fact(n - 1)
EndProcedure

ProcedureDLL.l NextId() ; 1, 2, 3, ... kept in a static
  Static id.l
  id = id + 1
  calls = calls + 1
  ProcedureReturn id
EndProcedure

ProcedureDLL.l Ticks() ; the private counter, one more each call
  ProcedureReturn Tick()
EndProcedure

ProcedureDLL SetActive(*p) ; keeps an address
  *Active = *p
EndProcedure

ProcedureDLL GetActive() ; the address kept
  ProcedureReturn *Active
EndProcedure

ProcedureDLL Quit(code.l) ; ends the program with code
  End code
EndProcedure
