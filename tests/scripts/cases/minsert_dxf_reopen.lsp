; The grid of references of minsert_dxf.lsp as the saved drawing gives it back.
(setq grid (entget (ssname (ssget "X" '((0 . "INSERT"))) 0)))
(princ (list (assoc 2 grid) (assoc 70 grid) (assoc 71 grid) (assoc 44 grid) (assoc 45 grid)))
(princ)
