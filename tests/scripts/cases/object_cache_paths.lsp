; The object functions through the drawing's object cache: complex objects (whose carriers are
; erased) are found only through the cache, by GROUP 1 and with the erased and current-space
; flags; an edit of types and hierarchy is seen by the next selection; the set-up repairs the
; carriers' layers, clears stale back references and dissolves objects without members; a
; rescale sent to a set holding a text rescales the text.
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
(defun readable (e f / r)
  (if (entget e) (f e) (progn (entdel e) (setq r (f e)) (entdel e) r)))
(defun hd (e) (if e (readable e (lambda (x) (cdr (assoc 5 (entget x)))))))
(defun xd (e) (readable e (lambda (x) (cdr (assoc -3 (entget x '("*")))))))
(defun apps (e) (mapcar 'car (xd e)))
(defun hds (l) (mapcar 'hd l))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun sel (args) (hds (mvlobjssgetx args)))

; A layer other than 0 is current.
(entmake '((0 . "LAYER") (100 . "AcDbSymbolTableRecord") (100 . "AcDbLayerTableRecord") (2 . "WORK") (70 . 0)))
(setvar "CLAYER" "WORK")
(setq a (mk 0.0 0.0) b (mk 1.0 0.0) c (mk 2.0 0.0) d (mk 3.0 0.0) e (mk 4.0 0.0) f (mk 5.0 0.0))
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "CX") '("HIER" 2))))
(setq s (mvlobjcollectc (list (list "ENT" c) '("SORT" "CX"))))
(setq p (mvlobjcollectc (list (list "SS" (ssadd e (ssadd d))) '("SORT" "CX") '("HIER" 3))))
(show "handles" (hds (list o s p)))
(show "carrier layer" (readable o (lambda (x) (cdr (assoc 8 (entget x))))))

; GROUP 1 the cache (complex objects), 2 the scan (simple ones), 3 both.
(show "cache" (sel '(("SORT" "CX") ("GROUP" 1))))
(show "scan" (sel '(("SORT" "CX") ("GROUP" 2))))
(show "both" (sel '(("SORT" "CX"))))
(show "cache by owner" (sel '(("OWNER" "mvl") ("SORT" "cx") ("GROUP" 1))))
(show "cache by hierarchy" (sel '(("SORT" "CX") ("HIER" 3) ("GROUP" 1))))
; A selection set cannot hold the erased carriers: only the simple object is in it.
(show "cache as set" (mvlobjssgetx '(("SORT" "CX") ("GROUP" 1) ("RETSS" T))))
(show "both as set" (hds (list (ssname (mvlobjssgetx '(("SORT" "CX") ("RETSS" T))) 0))))
; A dissolved object only with flag 4.
(show "dissolve" (mvlobjexplode p))
(show "cache after dissolve" (sel '(("SORT" "CX") ("GROUP" 1))))
(show "erased too" (sel '(("SORT" "CX") ("GROUP" 5))))
; Flag 8: only objects of the current space.
(show "model space" (sel '(("SORT" "CX") ("GROUP" 9))))
(setvar "TILEMODE" 0)
(show "paper space" (sel '(("SORT" "CX") ("GROUP" 9))))
(setvar "TILEMODE" 1)

; The cache follows an edit of the types and of the hierarchy.
(show "edit" (mvlobjeditc (list (list "OBJ" o) '("SORTADD" "NEW") '("HIER" 7))))
(show "by new type" (sel '(("SORT" "NEW") ("GROUP" 1))))
(show "by new hierarchy" (sel '(("SORT" "CX") ("HIER" 7) ("GROUP" 1))))
(show "by old hierarchy" (sel '(("SORT" "CX") ("HIER" 2) ("GROUP" 1))))
(show "remove a type" (mvlobjeditc (list (list "OBJ" o) '("SORTDEL" "CX"))))
(show "by removed type" (sel '(("SORT" "CX") ("GROUP" 1))))
(show "by kept type" (sel '(("SORT" "NEW") ("GROUP" 1))))

; The set-up: a stale back reference on an entity that no object lists, an object whose members
; are all erased, and the carriers on a layer other than 0.
(setq stale (mk 6.0 0.0))
(entmod (append (entget stale) (list (list -3 (assoc "MAVREN_MVLOREF_13" (xd a))))))
(show "stale before" (apps stale))
(setq g (mk 7.0 0.0) h (mk 8.0 0.0))
(setq q (mvlobjcollectc (list (list "SS" (ssadd g (ssadd h))) '("SORT" "GONE"))))
(entdel g)
(entdel h)
(readable o (lambda (x) (entmod (subst '(8 . "WORK") (assoc 8 (entget x)) (entget x)))))
(show "carrier layer moved" (readable o (lambda (x) (cdr (assoc 8 (entget x))))))
(show "setup" (mvlobjsetup))
(show "stale after" (apps stale))
(show "member keeps its own" (apps a))
(show "without members" (sel '(("SORT" "GONE") ("GROUP" 1))))
(show "its own reference" (cdr (assoc "MAVREN_MVLOENT_13" (xd q))))
(show "carrier layer after" (readable o (lambda (x) (cdr (assoc 8 (entget x))))))
(show "still found" (sel '(("SORT" "NEW") ("GROUP" 1))))

; A rescale sent to a set holding a text: the default rescale of plain entities.
(entmake '((0 . "TEXT") (10 4.0 2.0 0.0) (40 . 1.5) (1 . "abc")))
(setq t1 (entlast))
(show "rescale" (mvlobjsendmsgss (list (list "ACT" "RS") (list "SS" (ssadd t1))
                                       (list "DATA" (list (list "NEWSYMSCALE" 2.0) (list "OLDSYMSCALE" 1.0))))))
(show "text height" (cdr (assoc 40 (entget t1))))
(show "text position" (cdr (assoc 10 (entget t1))))

; An undone edit of types and hierarchy: the cache answers what the object holds again at once.
(setvar "CMDECHO" 0)
(command "_.UNDO" "_MARK")
(show "edit to be undone" (mvlobjeditc (list (list "OBJ" o) '("SORTADD" "UNDONE") '("SORTDEL" "NEW") '("HIER" 9))))
(show "by the edited type" (sel '(("SORT" "UNDONE") ("HIER" 9) ("GROUP" 1))))
(command "_.UNDO" "_BACK")
(show "undone, by the edited type" (sel '(("SORT" "UNDONE") ("GROUP" 1))))
(show "undone, by the type before" (sel '(("SORT" "NEW") ("HIER" 7) ("GROUP" 1))))
(princ "\ndone")
