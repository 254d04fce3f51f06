; The solids of part descriptions as the saved drawing holds them.
(defun rounded (v)
  (cond ((numberp v) (/ (fix (+ (* v 1000) (if (minusp v) -0.5 0.5))) 1000.0))
        ((listp v) (mapcar 'rounded v))
        (T v)))
(setq e (entnext))
(while e
  (princ (strcat (cdr (assoc 0 (entget e))) ": "))
  (prin1 (rounded (korv_solid_props e)))
  (terpri)
  (setq e (entnext e)))
(princ)
