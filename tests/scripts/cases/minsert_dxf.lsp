; A grid of references (columns, rows and their spacings) made from its list: the list keeps
; them, and so does the saved drawing (minsert_dxf_reopen.lsp, minsert_dxf_check.py).
(entmake '((0 . "BLOCK") (2 . "CELL") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (2 . "CELL") (10 5.0 5.0 0.0) (70 . 3) (71 . 2) (44 . 4.0) (45 . 6.5)))
(setq grid (entget (entlast)))
(princ (list (assoc 2 grid) (assoc 70 grid) (assoc 71 grid) (assoc 44 grid) (assoc 45 grid)))
(princ)
