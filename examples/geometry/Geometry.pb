; Geometry: a user library that uses the MathTools user library, which must
; be installed first (its functions are called like built-in ones).

ProcedureDLL.l RectangleArea(width.l, height.l) ; Returns width * height (MathTools Multiply)
  ProcedureReturn Multiply(width, height)
EndProcedure

ProcedureDLL.l RectanglePerimeter(width.l, height.l) ; Returns 2 * (width + height) (MathTools Add)
  Protected half.l = Add(width, height)
  ProcedureReturn Add(half, half)
EndProcedure

ProcedureDLL.l SquareArea(side.l) ; Returns side * side (MathTools Power)
  ProcedureReturn Power(side, 2)
EndProcedure
