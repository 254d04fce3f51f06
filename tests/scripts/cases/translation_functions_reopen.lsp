; The drawing translation_functions.lsp saved, read again: every text with its translation record.
(setq ss (ssget "X" '((-4 . "<OR") (0 . "TEXT") (0 . "ATTDEF") (-4 . "OR>"))) i 0)
(repeat (sslength ss)
  (setq e (entget (ssname ss i) '("MAVREN_MVLTRA_*")) i (1+ i))
  (prin1 (list (cdr (assoc 0 e)) (cdr (assoc 1 e)) (cdr (assoc -3 e)))) (terpri))
(prin1 (mvltra_translate (cdr (assoc 1000 (cdr (cadr (assoc -3 (entget (ssname ss 0) '("MAVREN_MVLTRA_*"))))))))) (terpri)
