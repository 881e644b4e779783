; Declarations for a resident: constants and a structure.
#Quillon_Version = 1
#Quillon_Flags = $10

Structure QuillonPoint
  x.l
  y.l
EndStructure
