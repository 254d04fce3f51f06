; Entities for the refused calls of the object functions: a plain line x, a simple object s.
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))
(setq x (entlast))
(entmake '((0 . "LINE") (10 0.0 1.0 0.0) (11 1.0 1.0 0.0)))
(setq s (mvlobjcollectc (list (list "ENT" (entlast)) '("SORT" "S"))))
(defun state () (princ (list (sslength (ssget "X")) (assoc -3 (entget x '("*"))) (length (cdr (assoc -3 (entget s '("*"))))))) (princ))
