; Solid properties from the kernel on a drawing the host wrote (a 10 x 4 x 5 box, a 3 x 3
; region, a line), and the framework's thread types set through the host's test face.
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
(prin1 (korv_thread_types 1 3)) (terpri)
(prin1 (korv_thread_types 0 4)) (terpri)

(princ)
