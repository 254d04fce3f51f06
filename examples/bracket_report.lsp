;; Lists the entities of the drawing with their layers and a few drawing settings.
;; korv examples/bracket.dxf -s examples/bracket_report.lsp
(defun bracket-report (/ e n)
  (setq e (entnext) n 0)
  (while e
    (setq n (1+ n))
    (princ (strcat "\n" (cdr (assoc 0 (entget e))) " on " (cdr (assoc 8 (entget e)))))
    (setq e (entnext e)))
  (princ (strcat "\nentities: " (itoa n)))
  (princ (strcat "\nTEXTSIZE: " (rtos (getvar "TEXTSIZE") 2 2)))
  (princ (strcat "\nCLAYER: " (getvar "CLAYER")))
  (princ "\n")
  (princ))
(bracket-report)
