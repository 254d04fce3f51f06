;; One bracketed edit: geometry and extended data changed, extended data removed, an entity
;; erased and one made with extended data.
(mvlsvc)
(entmod (subst '(40 . 6.5) (assoc 40 (entget circle))
               (append (entget circle) '((-3 ("KORVUNDO" (1000 . "changed") (1070 . 2)))))))
(entmod (append (entget text) '((-3 ("KORVUNDO")))))
(entdel (entnext))
(entmake '((0 . "LINE") (8 . "HOLES") (10 0.0 0.0 0.0) (11 5.0 5.0 0.0) (-3 ("KORVUNDO" (1000 . "new")))))
(mvlunc)
(princ "\nedited:")
(undo-report)
