; A library whose main program sets globals: the build warns that they
; start empty or zero, and still succeeds.
Global Version$ = "Kit 0.1"
Global Count.l = 5, Other.l

ProcedureDLL.l KitCount() ; Returns Count, which the main program never set
  ProcedureReturn Count
EndProcedure
