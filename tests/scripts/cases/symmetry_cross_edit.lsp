; mvleditsymcross: a cross made into an object, two opposite arms erased, set to a new radius:
; the two arms stay and reach radius plus the utility module's overshoot, the two missing arms
; are added (a quarter turn on from the first arm, with its properties) and join the object.
(defun rounded (x) (if (numberp x) (/ (fix (+ (* x 1e4) (if (< x 0) -0.5 0.5))) 1e4) (if (listp x) (mapcar 'rounded x) x)))
(defun line-of (e / l)
  (setq l (entget e))
  (rounded (list (cdr (assoc 8 l)) (cdr (assoc 10 l)) (cdr (assoc 11 l)) (cdr (assoc 62 l)))))
(defun members (o) (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" o))))))
(defun show (o) (foreach e (members o) (print (line-of e))))

(setq arms (mvlsymcross '(("PTCEN" (1.0 2.0 0.0)) ("RAD" 5.0) ("OVERSHOOT" 1.0))))
(entdel (nth 1 arms))
(entdel (nth 3 arms))
(setq o (mvlobjcollectc (list (list "SS" (ssadd (nth 2 arms) (ssadd (nth 0 arms)))) '("SORT" "LOW"))))
(princ "\n; radius 10 (the system overshoot for 20 is 2): the arms reach 12, the +Y and -Y arms added")
(print (mvleditsymcross 10.0 (nth 2 arms)))
(show o)
(princ "\n; a full cross by a selection set, radius 25 (overshoot 5): nothing added")
(print (mvleditsymcross 25 (ssadd (nth 0 arms))))
(show o)
(princ)
