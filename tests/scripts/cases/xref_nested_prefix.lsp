; The drawing has a plain block of the name of the reference nested in xn_outer.dxf: the nested
; reference's block becomes xn_outer|xn_ref, and its symbols take the same prefix, so that
; mvlxrefnam of its layer names the reference, not the drawing's own block. A copy out of it
; cancelled takes back the layer made for it as well (the run goes on with (mvlxrefadd)
; failing and the layers shown after it).
(defun g (c l) (cdr (assoc c l)))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun names (table / r out)
  (setq r (tblnext table T))
  (while r
    (if (wcmatch (g 2 r) "*xn_*,HIDDEN") (setq out (cons (g 2 r) out)))
    (setq r (tblnext table)))
  (reverse out))
(entmake '((0 . "BLOCK") (2 . "xn_ref") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "CIRCLE") (10 0.0 0.0 0.0) (40 . 1.0)))
(entmake '((0 . "ENDBLK")))
(command "_.XREF" "_A" "xn_outer.dxf" '(100 0) "1" "" "")
(show "blocks" (names "BLOCK"))
(show "layers" (names "LAYER"))
(show "reference of the nested layer" (mvlxrefnam (list (list "LAY" (cadr (names "LAYER"))))))
(show "local name of it" (mvlxrlay (cadr (names "LAYER"))))
(princ "\n; the nested polyline picked, then cancelled")
(korv_answers '(105.0 0.0 0.0) "^C")
; (mvlxrefadd) fails then, and the layers are shown after it.
(princ "\n")
