; The handle update and the references it does not see from the current space: a reference of the
; layout's sheet while model space is current, and one of model space while the sheet is, is
; inserted again where it was, its object keeping all its members in that space; a reference on a
; locked layer (the layer module answers 20 for it) is replaced like any other, its layer locked
; again after; an erased NEW cannot be read and answers (nil nil), binding nothing.
(defun hd (e) (if e (cdr (assoc 5 (entget e)))))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun members (o) (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" o))))))
(defun ssl (s / i l) (setq i 0) (if s (repeat (sslength s) (setq l (cons (ssname s i) l) i (1+ i)))) (reverse l))
; Where an entity lies: "sheet" or "model".
(defun space (e) (if (= (cdr (assoc 67 (entget e))) 1) "sheet" "model"))
; Where the block's references lie, by their X: (x space layer) for x 0, 10, 20, ...
(defun refs (name / all out x)
  (setq all (ssl (ssget "_X" (list '(0 . "INSERT") (cons 2 name)))) x 0.0)
  (repeat 5
    (foreach e all
      (if (equal (cadr (assoc 10 (entget e))) x 1e-9)
        (setq out (cons (list (fix x) (space e) (cdr (assoc 8 (entget e)))) out))))
    (setq x (+ x 10.0)))
  (reverse out))
(defun ref (name pt extra)
  (entmake (append (list '(0 . "INSERT") (cons 2 name) (cons 10 pt)) extra))
  (entlast))
; One case: a reference r of block BK bound to an object with a line of its space; a new
; reference replaces the first one; what the update answered, and where r's replacement and
; the object's members lie.
(defun case (label r line / o old new res made)
  (setq o (mvlobjcollectc (list (list "SS" (ssadd line (ssadd r))) '("SORT" "S"))))
  (setq old (entget first '("*")) new (ref "BK" '(0.0 0.0 0.0) nil))
  (entdel first)
  (setq res (mvlhandupdate (list (list "OLD" first) (list "OLDELIS" old) (list "NEW" new))))
  (setq made (ssl (cadr res)) first new)
  (show label (list (mapcar 'sslength res) (mapcar 'space made) (mapcar 'space (members o)))))

(entmake '((0 . "BLOCK") (2 . "BK") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "LAYER") (2 . "LOCKED") (70 . 4) (62 . 1) (6 . "CONTINUOUS")))
(setq first (ref "BK" '(0.0 0.0 0.0) nil))

(princ "\n; a reference of the sheet, model space current")
(case "sheet ref" (ref "BK" '(10.0 0.0 0.0) '((67 . 1))) (progn (entmake '((0 . "LINE") (67 . 1) (10 0.0 5.0 0.0) (11 1.0 5.0 0.0))) (entlast)))
(show "references" (refs "BK"))

(princ "\n; a reference of model space, the sheet current")
(setvar "TILEMODE" 0)
(setvar "CVPORT" 1)
(setq r (ref "BK" '(20.0 0.0 0.0) nil))
(entmake '((0 . "LINE") (10 0.0 9.0 0.0) (11 1.0 9.0 0.0)))
(case "model ref" r (entlast))
(show "references" (refs "BK"))
(setvar "TILEMODE" 1)

(princ "\n; a reference on a locked layer")
(setq r (ref "BK" '(30.0 0.0 0.0) '((8 . "LOCKED"))))
(entmake '((0 . "LINE") (10 0.0 12.0 0.0) (11 1.0 12.0 0.0)))
(case "locked ref" r (entlast))
(show "references" (refs "BK"))
(show "still locked" (cdr (assoc 70 (tblsearch "LAYER" "LOCKED"))))

(princ "\n; an erased NEW")
(setq o (mvlobjcollectc (list (list "SS" (ssadd first)) '("SORT" "E"))))
(setq old (entget first '("*")) new (ref "BK" '(40.0 0.0 0.0) nil))
(entdel new)
(show "update" (mvlhandupdate (list (list "OLD" first) (list "OLDELIS" old) (list "NEW" new))))
(show "the object keeps its reference" (equal (members o) (list first)))
(princ "\n")
