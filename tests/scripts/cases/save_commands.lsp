; Saving from the command line: SAVEAS keeps the format on Enter and takes the file name;
; QSAVE saves to the drawing's own file; SAVE asks for the file only. The prompts name full
; paths: they stay quiet here.
(setvar "CMDECHO" 0)
(command "_.SAVEAS" "" "sv_as")
(princ (strcat "\nnow " (getvar "DWGNAME") ", DBMOD " (itoa (getvar "DBMOD"))))
(entmake '((0 . "LINE") (8 . "0") (10 0.0 0.0 0.0) (11 5.0 5.0 0.0)))
(princ (strcat "\nDBMOD " (itoa (getvar "DBMOD"))))
(command "_.QSAVE")
(princ (strcat ", after QSAVE " (itoa (getvar "DBMOD"))))
(command "_.SAVE" "sv_copy")
(princ (strcat "\nnow " (getvar "DWGNAME")))
; Another drawing's file is replaced only when the user says so: No asks for the name again.
(command "_.SAVEAS" "" "sv_as" "_N" "sv_other.dxf")
(princ (strcat "\nnow " (getvar "DWGNAME")))
(command "_.SAVEAS" "_DXF" "sv_as" "_Y")
(princ (strcat "\nnow " (getvar "DWGNAME")))
; A save that fails says so and leaves the drawing as it was.
(command "_.SAVE" "no_such_folder/x")
(princ (strcat "\nstill " (getvar "DWGNAME")))
(princ)
