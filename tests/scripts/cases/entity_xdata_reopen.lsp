; The drawing entity_xdata.lsp saved, read again: the extended data and the locked layer.
(setq line (ssname (ssget "X" '((0 . "LINE") (8 . "LOCKED"))) 0))
(prin1 (mvlrx_data line "part" nil)) (terpri)
(prin1 (mvlrx_data line "old" "13")) (terpri)
(prin1 (cdr (assoc 70 (tblsearch "LAYER" "LOCKED")))) (terpri)
(prin1 (cdr (assoc 1 (dictsearch (cdr (assoc 360 (entget line))) "DATA")))) (terpri)
