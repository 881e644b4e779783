; Constants and a structure, the kind of source a resident holds.
#Shapes_Corners = 4
#Shapes_Name$ = "Shapes"

Structure ShapesPoint
  x.l
  y.l
EndStructure
