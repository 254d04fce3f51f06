; The modules' start-up in a drawing ends with knresetdbmod: the drawing opens unmodified, U has
; nothing of the start-up to take back, and the value the load captured is used up.
; knresetdbmod then leaves an edited drawing alone (nothing captured); with T it clears the flag
; also when nothing was captured.
(defun edit () (entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0))))
(defun dbmod (what) (princ (strcat "\n" what ": DBMOD " (itoa (getvar "DBMOD")))))
(command "_.U")
(dbmod "opened, U took nothing back")
(edit)
(dbmod "edited")
(knresetdbmod)
(dbmod "reset, the start-up took the captured value")
(knresetdbmod T)
(dbmod "reset with T")
(princ)
