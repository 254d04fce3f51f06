;; The undo cases' helpers: the drawing's entity lists with every application's extended data.
(defun undo-clean (l / out)
  ;; Entity names differ from run to run; handles name the entities instead.
  (foreach g l (if (not (eq (type (cdr g)) 'ENAME)) (setq out (cons g out))))
  (reverse out))
(defun undo-lists (/ e out)
  (setq e (entnext))
  (while e
    (setq out (cons (undo-clean (entget e '("*"))) out) e (entnext e)))
  (reverse out))
(defun undo-report ()
  (foreach l (undo-lists) (princ "\n") (prin1 l))
  (princ (strcat "\nentities: " (itoa (length (undo-lists))) "\n"))
  (princ))
(defun undo-check ()
  (princ (if (equal before (undo-lists)) "\nback as before" "\nNOT as before"))
  (undo-report))
