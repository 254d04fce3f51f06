; knresetdbmod puts back the modification flag the drawing load captured (once); with T it
; clears the flag also when nothing was captured.
(defun edit () (entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0))))
(defun dbmod (what) (princ (strcat "\n" what ": DBMOD " (itoa (getvar "DBMOD")))))
(edit)
(dbmod "edited")
(knresetdbmod)
(dbmod "reset to the value the load captured")
(edit)
(knresetdbmod)
(dbmod "reset again, nothing captured")
(knresetdbmod T)
(dbmod "reset with T")
(princ)
