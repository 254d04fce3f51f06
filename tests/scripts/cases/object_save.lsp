; Saving a drawing with complex objects: their carrier entities (kept erased in the drawing) are
; written live with their data, erased again after the save, and the save leaves the drawing
; unchanged. A save during a write-out leaves them alone. The save at the end of the run (-o)
; holds no command's lock and writes them all the same.
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(setq a (mk 0.0 0.0) b (mk 1.0 0.0) c (mk 2.0 0.0) d (mk 3.0 0.0))
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "LOW") '("HIER" 2))))
(setq p (mvlobjcollectc (list (list "SS" (ssadd d (ssadd c))) '("SORT" "HIGH") '("OWNER" "MVQ"))))
(setq s (mvlobjcollectc (list (list "ENT" a) '("SORT" "S1"))))
(command "_.SAVEAS" "" "object_save_first.dxf")
(show "saved" (list (not (null (findfile "object_save_first.dxf"))) (getvar "DBMOD") (entget o) (entget p)))
(show "objects of a" (length (mvlobjallgrp (list (list "ENT" a)))))
(princ "\ndone")
