; Copying objects and the symbols' scale data through the script face: the copy of a simple
; object without asking, the choice among the objects of a member (Enter takes the shown one, a
; pick shows the next, a cancel ends), a block symbol and a symbol object rescaled by the RS
; message (ratio of the new scale to the stored one), and tables of refused arguments that change
; nothing. Entities are shown by handle.
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
; An object's types, as its inquiry lists them.
(defun types (o) (cadr (assoc "OWNERSORT" (mvlobjinq (list (list "OBJ" o) '("FLAG" 16))))))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun n () (sslength (ssget "X")))
; A copy of the entity's object (or the given object) moved by (0 dy 0).
(defun cp (ent extra dy) (mvlobjcopy (append (list (list "ENT" ent) (list "DATA" (list (list "TRANS" (list 0.0 dy 0.0)) '("MULT" 0)))) extra)))
(defun state () (list (n) (mapcar '(lambda (e) (length (cdr (assoc -3 (entget e '("*")))))) (list a b c))))
(defun rs (ss scale) (mvlobjsendmsgss (list (list "ACT" "RS") (list "SS" ss)
                                            (list "DATA" (list (list "NEWSYMSCALE" scale) (list "OLDSYMSCALE" 1.0))))))

(setq a (mk 0.0 0.0) b (mk 1.0 0.0) c (mk 2.0 0.0))
(setq s (mvlobjcollectc (list (list "ENT" c) '("SORT" "S1"))))
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "LOW"))))

(show "simple object, not asked"
      (list (mvlobjcopy (list (list "ENT" c) '("DATA" (("BASEPT" (0.0 0.0 0.0)) ("DESTPT" (0.0 10.0 0.0)) ("MULT" 0)))))
            (cdr (assoc 10 (entget (entlast))))))
(korv_answers "")
(show "member, Enter: the entity alone" (list (cp a nil 20.0) (n)))
(korv_answers "1,1" "")
(show "member, a pick, then Enter: the object" (list (cp a nil 40.0) (n)))
(korv_answers "^C")
(show "member, cancelled" (list (cp a nil 60.0) (n)))
(show "object given" (list (cp a (list (list "GROUP" o)) 80.0) (n)))
(show "copied, no running list to update" (list (cp c '(("DILI" 7)) 90.0) (n)))

; A block symbol of two lines at (100,0): its scale from the drawing (1.0 here), rescaled to 2.
(setq p (mk 100.0 0.0) q (mk 101.0 0.0))
(setq bk (mvlblksym (list (list "SS+" (ssadd q (ssadd p))) '("P" (100.0 0.0 0.0)) '("SORT" "MINE"))))
(show "block symbol" (list (cdr (assoc 0 (entget bk))) (cdr (assoc 10 (entget bk))) (cdr (assoc 41 (entget bk)))
                           (types bk)
                           (cdr (assoc -3 (entget bk '("MAVREN_MVLSCALE_13"))))))
(show "block rescaled" (list (rs (ssadd bk) 2.0) (cdr (assoc 41 (entget bk))) (cdr (assoc 10 (entget bk)))
                             (cdr (assoc -3 (entget bk '("MAVREN_MVLSCALE_13"))))))
(show "scale nil: unchanged" (list (rs (ssadd bk) nil) (cdr (assoc 41 (entget bk)))))
; A symbol object of two lines, main entity m, inserted at (200,0) at scale 1: rescaled to 3
; about its insertion point (the message reaches objects whose members are all in the set).
(setq m (mk 200.0 0.0) m2 (mk 202.0 0.0))
(setq sy (mvlobjcollectc (list (list "SS" (ssadd m2 (ssadd m))) '("SORT" "SYM"))))
(show "symbol made" (list (mvlobjscalesym (list (list "OBJ" sy) (list "ENT" m) '("INSPT" (200.0 0.0 0.0)) '("SCALE" 1.0)))
                          (cdr (assoc -3 (entget m '("MAVREN_MVLSCSYM_13"))))
                          (types sy)))
(show "symbol rescaled" (list (rs (ssadd m2 (ssadd m)) 3.0) (cdr (assoc 10 (entget m2))) (cdr (assoc 11 (entget m2)))))
; The symbol keeps the scale it now has: the same scale again changes nothing.
(show "same scale again" (list (rs (ssadd m2 (ssadd m)) 3.0) (cdr (assoc 10 (entget m2))) (cdr (assoc 11 (entget m2)))))
(entmake '((0 . "BLOCK") (2 . "SYMB") (10 0.0 0.0 0.0) (70 . 0)))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (2 . "SYMB") (10 300.0 0.0 0.0)))
(setq bk2 (mvlblksym (list (list "ENAME" (entlast)))))
(show "block symbol of a reference" (list (equal bk2 (entlast)) (types bk2)))

(setq before (state))
(foreach call
  (list '(mvlobjcopy) '(mvlobjcopy 5) '(mvlobjcopy '(("GROUP" nil))) '(mvlobjcopy '(("ENT" nil)))
        '(mvlobjcopy (list (list "ENT" c) '("DILI" "x"))) '(mvlobjcopy (list (list "ENT" c) '("DATA" 5)))
        '(mvlobjcopy (list (list "ENT" c) '("DATA" (("MULT" "x"))))))
  (princ "\n") (prin1 call) (princ " -> ") (prin1 (eval call)))
(show "unchanged" (equal before (state)))
; The types the object system registers at its start, of the owner MVL.
(command "knobjdump" "" "" "MVL" "")
(princ "\ndone")
