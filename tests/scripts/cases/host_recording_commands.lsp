; The host's recording commands (MLINE, REGION) note the answers they take in the command log, as
; the drawing commands note theirs (XLINE: a point, then Enter, so no line); COPY copies
; through the deep clone (extended data along) and moves the copies; the double-click editors'
; module registers its class and notes what it starts.
(regapp "KORVTEST")
(entmake '((0 . "LINE") (10 1.0 0.0 0.0) (11 2.0 0.0 0.0) (-3 ("KORVTEST" (1000 . "kept")))))
(setq e (entlast))
(korv_cmdlog T)
(setvar "CMDECHO" 0)
(command "_.MLINE" e)
(command "_.REGION")
(command "_.XLINE" "1,1" "")
(foreach x (korv_cmdlog) (print (list (car x) (length (cdr x)) (equal (cadr x) e))))
(print (length (korv_cmdlog T)))
(print (korv_cmdlog))
(command "_.COPY" e "" (list 0 0) (list 0 3))
(setq c (entlast))
(print (list (not (equal c e)) (cdr (assoc 10 (entget c))) (cdr (assoc -3 (entget c '("KORVTEST"))))))
(command "_.COPY" e "" (list 1 1) "")
(print (cdr (assoc 10 (entget (entlast)))))
(print (mapcar 'car (korv_cmdlog T)))
(print (list (getvar "CIRCLERAD") (getvar "TRACEWID")))
(terpri)
