; Two lines and the selection sets the hidden-line functions take.
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))
(setq a (entlast))
(entmake '((0 . "LINE") (10 0.0 1.0 0.0) (11 1.0 1.0 0.0)))
(setq b (entlast))
(setq front (ssadd a) back (ssadd b) vis (ssadd) hid (ssadd) empty (ssadd))
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(princ)
