; A square with a circular island hatched with a user-defined pattern (h), and helpers that show
; what the pattern functions answer and what the hatch stores.
(setvar "CMDECHO" 0)
(setvar "OSMODE" 0)
(entmake '((0 . "LWPOLYLINE") (90 . 4) (70 . 1) (10 0.0 0.0) (10 10.0 0.0) (10 10.0 10.0) (10 0.0 10.0)))
(entmake '((0 . "CIRCLE") (10 5.0 5.0 0.0) (40 . 2.0)))
(command "_.BHATCH" "_P" "_U" 30.0 0.5 "_N" '(1.0 1.0 0.0) "")
(setq h (entlast))
(defun g (code) (cdr (assoc code (entget h))))
(defun r3 (x) (if (eq (type x) 'REAL) (/ (fix (+ (* x 1000.0) (if (< x 0) -0.5 0.5))) 1000.0) x))
(defun rnd (l) (mapcar '(lambda (p) (list (car p) (r3 (cadr p)))) l))
(defun upd (keys) (rnd (mvlhtcupd (cons (list "ENAME" h) keys))))
(defun stored () (list (g 2) (g 76) (r3 (g 52)) (r3 (g 41)) (g 77) (g 78) (r3 (cadr (assoc "SPACE" (mvlhtcupd (list (list "ENAME" h))))))))
(defun show (label value) (print (list label value)))

