; The drawing saved with the attached reference, reopened: the dependent symbols and the
; reference's entities on them are kept.
(defun g (c l) (cdr (assoc c l)))
(defun records (table / r out)
  (setq r (tblnext table T))
  (while r
    (setq out (cons (list (g 2 r) (g 70 r) (g 62 r) (g 6 r)) out) r (tblnext table)))
  (reverse out))
(defun contents (name / e out)
  (setq e (g -2 (tblsearch "BLOCK" name)))
  (while e
    (setq out (cons (list (g 0 (entget e)) (g 8 (entget e)) (g 6 (entget e)) (g 2 (entget e)) (g 7 (entget e))) out)
          e (entnext e)))
  (reverse out))
(defun of-reference (rs / out)
  (foreach r rs (if (wcmatch (car r) "*|*,xd_part") (setq out (cons r out))))
  (reverse out))
(foreach table '("LAYER" "LTYPE" "STYLE" "BLOCK")
  (princ (strcat "\n" table ": "))
  (prin1 (of-reference (records table))))
(princ "\nreference: ") (prin1 (contents "xd_part"))
(princ "\nnested: ") (prin1 (contents "xd_part|INNER"))
(princ "\n")
