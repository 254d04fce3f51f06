; The drawing of the selection tests, made while the module of the marks is loaded: a locked
; layer, layers whose names hold wildcard characters beside locked layers their unescaped
; names would match, one line on each layer, a circle and a mark (an entity of the module's
; class) on layer 0.
(defun layer (name flags)
  (entmake (list '(0 . "LAYER") (cons 2 name) (cons 70 flags) '(62 . 7) '(6 . "Continuous"))))
(foreach l '(("Part#1" 0) ("Part11" 4) ("Web.A" 0) ("Web-A" 4) ("~Hold" 0) ("[AB]" 0) ("A" 4) ("Locked" 4))
  (layer (car l) (cadr l)))
(setq y 0)
(foreach l '("Part#1" "Part11" "Web.A" "Web-A" "~Hold" "[AB]" "A" "Locked")
  (entmake (list '(0 . "LINE") (cons 8 l) (list 10 0.0 y 0.0) (list 11 10.0 y 0.0)))
  (setq y (+ y 10)))
(entmake '((0 . "CIRCLE") (8 . "0") (10 50.0 0.0 0.0) (40 . 2.0)))
(tproxy-mark '(30.0 5.0) "0")
(princ (cdr (assoc 0 (entget (entlast)))))
