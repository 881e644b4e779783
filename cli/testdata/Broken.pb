ProcedureDLL.l Broken(a.l)
  ProcedureReturn a +
EndProcedure
