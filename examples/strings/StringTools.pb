; StringTools: string helpers as a PureBasic user library. Strings are
; passed and returned as addresses of zero-terminated text.

Global LastLength.l

ProcedureDLL.l TextLength(text$) ; Returns the length of text$ (runtime Len)
  LastLength = Len(text$)
  ProcedureReturn LastLength
EndProcedure

ProcedureDLL.s Greeting() ; Returns a fixed greeting text
  ProcedureReturn "Hello from StringTools"
EndProcedure

ProcedureDLL.s Pick(first$, second$, which.l) ; Returns first$ when which is 0, else second$
  If which = 0
    ProcedureReturn first$
  EndIf
  ProcedureReturn second$
EndProcedure

ProcedureDLL.l FirstCode(text$) ; Returns the code of the first character (runtime Asc)
  ProcedureReturn Asc(text$)
EndProcedure

ProcedureCDLL.l CountCode(text$, code.l) ; Counts the characters equal to code
  Protected *p = @text$, n.l = 0, c.l
  c = PeekB(*p)
  While c <> 0
    If c = code
      n = n + 1
    EndIf
    *p = *p + 1
    c = PeekB(*p)
  Wend
  ProcedureReturn n
EndProcedure

ProcedureDLL.l LastTextLength() ; Returns the length measured by the last TextLength() call
  ProcedureReturn LastLength
EndProcedure
