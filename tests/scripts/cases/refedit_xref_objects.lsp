; An in-place edit of an external reference that holds a drafting object: the object's two lines
; written out to a drawing that is attached, edited in place (one line made longer) and checked
; back in. The drawing's own application records stay, its own objects work on, and the external
; drawing keeps its object whole (its check run reads it).
(setvar "CMDECHO" 0)
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun hd (e) (cdr (assoc 5 (entget e))))
(defun members (o) (mapcar 'hd (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" o)))))))
(defun objof (e) (cadr (assoc "OBJ" (car (mvlobjallgrp (list (list "ENT" e)))))))
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
(defun apps () (mapcar '(lambda (a) (and (tblsearch "APPID" a) T)) '("MAVREN_MVLOLIS_13" "MAVREN_MVLOREF_13" "MAVREN_MVLOENT_13")))
(defun after (l / e r) (setq e (if l (entnext l) (entnext))) (while e (setq r (cons e r) e (entnext e))) (reverse r))

(setq a (mk 0.0 0.0) b (mk 1.0 0.0))
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "XO"))))
(command "_.WBLOCK" "rxo_ext.dxf" "" '(0 0) (ssadd b (ssadd a)) "")
(show "written out, the drawing's records" (apps))
(command "_.XREF" "_A" "rxo_ext.dxf" '(100 0) "" "" "")
(setq x (entlast))

(princ "\n; checked out: the lines of the reference, one object naming both")
(sssetfirst nil (ssadd x))
(command "_.REFEDIT" "_A")
(foreach e (after x) (if (= (cdr (assoc 0 (entget e))) "LINE") (setq out (cons e out))))
(show "checked out" (list (length out) (length (members (objof (car out))))))
(setq w (entget (car out)))
(entmod (subst (list 11 (car (cdr (assoc 10 w))) 20.0 0.0) (assoc 11 w) w))
(command "_.REFCLOSE" "_S")
(show "checked in" (list (getvar "REFEDITNAME") (apps)))
(setq e (cdr (assoc -2 (tblsearch "BLOCK" "rxo_ext"))) ends nil)
(while e
  (if (= (cdr (assoc 0 (entget e))) "LINE") (setq ends (cons (cdr (assoc 11 (entget e))) ends)))
  (setq e (entnext e)))
(show "the reference's lines end at" (reverse ends))

(princ "\n; the drawing's own objects work on")
(setq c (mk 5.0 0.0) d (mk 6.0 0.0))
(setq p (mvlobjcollectc (list (list "SS" (ssadd d (ssadd c))) '("SORT" "XO"))))
(show "a new object" (list (members p) (equal (objof c) p)))
(princ "\n")
