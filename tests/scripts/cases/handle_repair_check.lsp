; A drawing the handle repair's script wrote (WBLOCK of objects, WBLOCK of the whole drawing,
; DXFOUT), reopened: each line's object and its members by handle, carriers kept erased again.
(defun hd (e) (cdr (assoc 5 (entget e))))
(defun members (o) (mapcar 'hd (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" o)))))))
(defun objof (e) (cadr (assoc "OBJ" (car (mvlobjallgrp (list (list "ENT" e)))))))
(setq ls (ssget "X" '((0 . "LINE"))) i 0 r nil)
(repeat (sslength ls)
  (setq e (ssname ls i) o (objof e) r (cons (list (hd e) (if o (members o))) r) i (1+ i)))
(princ "\nlines and their objects: ")
(prin1 (reverse r))
(princ "\ncarriers erased: ")
(prin1 (null (ssget "X" '((0 . "POINT")))))
(princ)
