; Cursor samples and the graphics log, through the host's own input functions.
(defun show (label value) (princ (strcat "\n" label ": ")) (prin1 value) (princ))

; A point input with a base point draws its rubber band to every sample.
(korv_answers '("MOVE" 2 2) '("move" 3 1 0) '(4 4))
(show "getpoint" (getpoint '(1 1) "\nPoint: "))
(show "rubber bands" (korv_grlog T))
(show "emptied" (korv_grlog))

; Option 32 draws it dashed (highlighted); a corner input draws the rectangle.
(korv_answers '("MOVE" 3 2) "5,5")
(initget 32)
(show "getcorner" (getcorner '(1 1) "\nCorner: "))
(show "rectangle" (korv_grlog T))

; Inputs without a base point pass samples over; tracking reports the last one.
(korv_answers '("MOVE" 6 7) "8")
(show "getint" (getint "\nNumber: "))
(show "nothing drawn" (korv_grlog))

(princ)
; The last point can be set; relative input starts from it, samples do not move it.
(setvar "LASTPOINT" '(10 20 0))
(korv_answers '("MOVE" 50 50) "@1,1")
(show "relative to LASTPOINT" (getpoint '(0 0) "\nPoint: "))
(show "LASTPOINT" (getvar "LASTPOINT"))
(korv_grlog T)
(princ)
