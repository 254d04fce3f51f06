;; Extended data on two entities of the example drawing; the drawing as it is then.
(regapp "KORVUNDO")
(setq circle (entnext (entnext (entnext (entnext (entnext (entnext (entnext))))))))
(entmod (append (entget circle) '((-3 ("KORVUNDO" (1000 . "hole") (1070 . 1) (1040 . 4.0))))))
(setq text (entlast))
(entmod (append (entget text) '((-3 ("KORVUNDO" (1000 . "title") (1002 . "{") (1071 . 12) (1002 . "}"))))))
(setq before (undo-lists))
(princ "\nbefore:")
(undo-report)
