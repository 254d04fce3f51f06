; The inquiry of objects through the script face: one object's list with the default parts and
; with the status, every object of an entity (sorted, and reported for an entity of none), the
; dispatch-list functions outside a running list, and a table of refused arguments that answer
; nil (or -1 for the query) and change nothing. Entities are shown by handle.
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
; The handle of an entity, erased ones (the carriers of complex objects) too.
(defun hd (e / h)
  (if (entget e) (cdr (assoc 5 (entget e))) (progn (entdel e) (setq h (cdr (assoc 5 (entget e)))) (entdel e) h)))
; The list with entity names shown by handle.
(defun shown (v)
  (cond ((eq (type v) 'ENAME) (list 'ent (hd v)))
        ((and v (eq (type v) 'LIST)) (mapcar 'shown v))
        (T v)))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 (shown v)) (princ))
(defun state () (list (sslength (ssget "X")) (length (cdr (assoc -3 (entget o '("*")))))))

(setq a (mk 0.0 0.0) b (mk 1.0 0.0) c (mk 2.0 0.0) r (mk 3.0 0.0))
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "LOW") '("HIER" 1)
                              (list "REACTOR" (list r)))))
(setq p (mvlobjcollectc (list (list "SS" (ssadd a)) '("SORT" "HIGH") '("OWNER" "MVQ") '("HIER" 4))))
(setq s (mvlobjcollectc (list (list "ENT" c) '("SORT" "S1") '("NOSEL" T))))

(show "complex" (mvlobjinq (list (list "OBJ" o))))
(show "simple" (mvlobjinq (list (list "OBJ" s))))
(show "hierarchy and types only" (mvlobjinq (list (list "OBJ" p) '("FLAG" 17))))
(show "plain entity" (mvlobjinq (list (list "OBJ" r))))
(show "plain entity with status" (mvlobjinq (list (list "OBJ" r) '("FLAG" 128))))
(show "all of a" (mvlobjallgrp (list (list "ENT" a) '("FLAG" 49))))
(show "all of a, descending" (mapcar 'cadar (mvlobjallgrp (list (list "ENT" a) '("FLAG" 65) '("CHKENT" T)))))
(show "all of a plain entity" (mvlobjallgrp (list (list "ENT" r))))
(show "all of a plain entity with status" (mvlobjallgrp (list (list "ENT" r) '("FLAG" 128))))
(show "query without a list" (mvlobjinqlis '(("DILI" 7))))
(show "modify without a list" (mvlobjmodlis '(("DILI" 7) ("HIER" 1))))
(show "modify without id and data" (mvlobjmodlis '(("HIER" 1))))

(entdel s)
(show "erased" (mvlobjinq (list (list "OBJ" s))))
(show "erased with status" (mvlobjinq (list (list "OBJ" s) '("FLAG" 128))))
(show "all of an erased entity with status" (mvlobjallgrp (list (list "ENT" s) '("FLAG" 128))))
(entdel s)

(setq before (state))
(foreach call
  (list '(mvlobjinq) '(mvlobjinq 5) '(mvlobjinq '(("OBJ" nil))) '(mvlobjinq '(("FLAG" 1)))
        '(mvlobjinq (list (list "OBJ" o) '("FLAG" "x"))) '(mvlobjinq (list (list "OBJ" o) '("CHKENT" 5)))
        '(mvlobjallgrp) '(mvlobjallgrp '(("ENT" nil))) '(mvlobjallgrp '(("ENT" 5)))
        '(mvlobjallgrp (list (list "ENT" a) '("FLAG" "x")))
        '(mvlobjinqlis) '(mvlobjinqlis '(("HIER" 1))) '(mvlobjinqlis '(("DILI" 7) ("HIER" "x")))
        '(mvlobjinqlis '(("DILI" 7) ("SORT" 5)))
        '(mvlobjmodlis '(("DILI" 7) ("PRIOR" "x"))) '(mvlobjmodlis '(("DILI" 7) ("SORT" 5)))
        '(mvlobjmodlis '(("DILI" (1 2))))
        '(mvlobjmodlis '(("NAME" 5))))
  (princ "\n") (prin1 call) (princ " -> ") (prin1 (shown (eval call))))
(show "unchanged" (equal before (state)))
(princ "\ndone")
